#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBValue.hpp"

namespace tovrin::avb {

// What the stored field of one key holds where that is less than the key's
// value kind: whole numbers within a range (a byte, 16 bits, an unsigned
// 32-bit field under a `uint`), a four-character code, or a UUID. A value
// outside it would not come back as it was set: writers keep the low bits,
// clamp, pad or write zeros.
struct AVBFieldRule {
    enum class Kind : std::uint8_t { wholeNumber, fourCharacters, uuid };

    Kind kind = Kind::wholeNumber;
    std::int64_t min = 0;
    std::int64_t max = 0;

    static constexpr AVBFieldRule range(std::int64_t min, std::int64_t max) noexcept {
        return {Kind::wholeNumber, min, max};
    }
    static constexpr AVBFieldRule fourCharacters() noexcept { return {Kind::fourCharacters, 0, 0}; }
    static constexpr AVBFieldRule uuid() noexcept { return {Kind::uuid, 0, 0}; }

    // An `int` or `uint` within the range; a text of at most four characters
    // below U+0080; a UUID's text. A value of another kind is never held.
    bool holds(const AVBValue& value) const;
    // What a property of this field needs, said after its key: "needs a whole
    // number from 0 to 255" (a minus sign before negative bounds), "needs a
    // UUID such as …", "needs at most four characters such as AVHD".
    std::string needs() const;

    friend bool operator==(const AVBFieldRule&, const AVBFieldRule&) = default;
};

// While one is alive on a thread, the field writers of every encoder run on
// that thread report the rule of the field they write for one key of one map
// (the map by its address: an object's properties, or one row of its lists),
// so that the rule comes from the very writer that stores the field and
// cannot drift from it. Only the innermost probe of a thread hears them.
class AVBFieldProbe {
public:
    AVBFieldProbe(const AVBPropertyMap& owner, std::string_view key) noexcept
        : owner_(&owner), key_(key), outer_(open_) {
        open_ = this;
    }
    ~AVBFieldProbe() { open_ = outer_; }
    AVBFieldProbe(const AVBFieldProbe&) = delete;
    AVBFieldProbe& operator=(const AVBFieldProbe&) = delete;

    // The rule of the probed key's field, once a writer has reported it.
    const std::optional<AVBFieldRule>& rule() const noexcept { return rule_; }

    // Called by the field writers; nearly always no probe is open.
    static void note(const AVBPropertyMap& owner, std::string_view key, const AVBFieldRule& rule) noexcept {
        if (AVBFieldProbe* probe = open_) [[unlikely]]
            if (probe->owner_ == &owner && probe->key_ == key) probe->rule_ = rule;
    }

private:
    const AVBPropertyMap* owner_;
    std::string_view key_;
    std::optional<AVBFieldRule> rule_;
    AVBFieldProbe* outer_;
    static inline constinit thread_local AVBFieldProbe* open_ = nullptr;
};

}  // namespace tovrin::avb
