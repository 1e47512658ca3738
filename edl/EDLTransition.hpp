#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tovrin::edl {

// The transition code of an event line: C, D, W<code>, K<...> or anything else.
class EDLTransition {
public:
    struct Wipe {
        std::string code;  // upper-cased, without the leading "W" ("001")
        friend bool operator==(const Wipe&, const Wipe&) = default;
    };
    struct Other {
        std::string code;  // as written
        friend bool operator==(const Other&, const Other&) = default;
    };
    struct Cut {
        friend bool operator==(const Cut&, const Cut&) = default;
    };
    struct Dissolve {
        friend bool operator==(const Dissolve&, const Dissolve&) = default;
    };
    struct Key {
        friend bool operator==(const Key&, const Key&) = default;
    };
    // In declaration order; the variant's index is the case.
    enum class Case { wipe, other, cut, dissolve, key };
    using Value = std::variant<Wipe, Other, Cut, Dissolve, Key>;

    EDLTransition() noexcept = default;
    EDLTransition(Value value);
    EDLTransition(const EDLTransition& other);
    // The transition moved from is left a cut, never a wipe without its code.
    EDLTransition(EDLTransition&& other) noexcept
        : coded_(std::move(other.coded_)), kind_(std::exchange(other.kind_, Case::cut)) {}
    EDLTransition& operator=(const EDLTransition& other);
    EDLTransition& operator=(EDLTransition&& other) noexcept {
        if (this != &other) {
            coded_ = std::move(other.coded_);
            kind_ = std::exchange(other.kind_, Case::cut);
        }
        return *this;
    }
    static EDLTransition wipe(std::string code) { return Value(Wipe{std::move(code)}); }
    static EDLTransition other(std::string code) { return Value(Other{std::move(code)}); }
    static EDLTransition cut() { return {}; }
    static EDLTransition dissolve() { return Case::dissolve; }
    static EDLTransition key() { return Case::key; }

    // Case-insensitive: "c" is a cut, "w001" a wipe with the code "001", "KB"
    // a key; any other code is kept as written.
    static EDLTransition parse(std::string_view code);

    Case kind() const noexcept { return kind_; }
    const Value& value() const noexcept;
    // The code of a wipe or of an other transition; none for the rest.
    const std::string* code() const noexcept;

    friend bool operator==(const EDLTransition& a, const EDLTransition& b) {
        return a.kind_ == b.kind_ && (!a.coded_ || *a.coded_ == *b.coded_);
    }

private:
    // A transition without a code, made with no allocation.
    EDLTransition(Case kind) noexcept : kind_(kind) {}

    // Nearly every event is a cut, dissolve or key, which needs its case
    // alone: only a wipe or an other transition keeps its value, apart. An
    // event is then 24 bytes smaller than with the value in place, in a list
    // of events that is written once and read twice.
    std::unique_ptr<const Value> coded_;  // a wipe's or an other's; else null
    Case kind_ = Case::cut;
};

}  // namespace tovrin::edl
