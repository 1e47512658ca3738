#pragma once

#include <string>
#include <string_view>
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

    EDLTransition() : value_(Cut{}) {}
    EDLTransition(Value value) : value_(std::move(value)) {}
    static EDLTransition wipe(std::string code) { return Value(Wipe{std::move(code)}); }
    static EDLTransition other(std::string code) { return Value(Other{std::move(code)}); }
    static EDLTransition cut() { return Value(Cut{}); }
    static EDLTransition dissolve() { return Value(Dissolve{}); }
    static EDLTransition key() { return Value(Key{}); }

    // Case-insensitive: "c" is a cut, "w001" a wipe with the code "001", "KB"
    // a key; any other code is kept as written.
    static EDLTransition parse(std::string_view code);

    Case kind() const noexcept { return static_cast<Case>(value_.index()); }
    const Value& value() const noexcept { return value_; }
    // The code of a wipe or of an other transition; none for the rest.
    const std::string* code() const noexcept;

    friend bool operator==(const EDLTransition&, const EDLTransition&) = default;

private:
    Value value_;
};

}  // namespace tovrin::edl
