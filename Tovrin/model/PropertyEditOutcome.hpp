#pragma once

#include <QString>

namespace tovrin {

// What became of a value committed to a property: set (one step on the
// history), the value the property already held (nothing recorded, nothing
// said), or refused, with the reason the status line and the banner gave.
struct PropertyEditOutcome {
    enum class Kind { set, unchanged, refused };

    Kind kind = Kind::unchanged;
    QString reason;

    static PropertyEditOutcome set() { return {Kind::set, {}}; }
    static PropertyEditOutcome unchanged() { return {Kind::unchanged, {}}; }
    static PropertyEditOutcome refused(QString reason) { return {Kind::refused, std::move(reason)}; }
    bool isRefused() const noexcept { return kind == Kind::refused; }
};

}  // namespace tovrin
