#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovrin::avb {

// How a counted string was stored; the form goes with the text so that an
// edited object writes its strings back the way they came.
enum class AVBStringForm : std::uint8_t {
    null,
    macRoman,
    utf8,
    utf8Prefixed,
    utf8Inverted,
    macRomanInverted,
};

// How a text without characters was stored, where the format allows more than
// one way: a count of 0, or the null count 0xFFFF. Kept beside a decoded empty
// text so that an unedited object writes back its own bytes; a text the user
// sets has `normal` and is written in its form's usual way.
enum class AVBEmptyText : std::uint8_t { normal, zeroCount, nullCount };

// The two fixed encodings of counted text.
enum class AVBTextEncoding { macRoman, utf8 };

struct AVBDecodedString {
    std::string text;
    AVBStringForm form = AVBStringForm::macRoman;
    friend bool operator==(const AVBDecodedString&, const AVBDecodedString&) = default;
};

// Stored bytes with no byte of 0x80 or above: the bytes between the NULs at
// either end, which are the text, and their form.
struct AVBPlainText {
    std::span<const std::uint8_t> text;
    AVBStringForm form;
};

namespace AVBStringForms {

// "null", "macRoman", "utf8", "utf8Prefixed", "utf8Inverted", "macRomanInverted".
std::string_view rawValue(AVBStringForm form);
// Exactly the six raw values (case-sensitive); none for any other text.
std::optional<AVBStringForm> fromRawValue(std::string_view raw);

// Detects the form of stored bytes (never fails: every byte sequence gives a text).
AVBDecodedString decode(std::span<const std::uint8_t> stored, bool allowInverted);

// The text of stored bytes with no high byte, as `decode` reads them. Nearly
// every name is such, so a reader makes its text straight from the bytes;
// none when a high byte leaves the form to `decode`.
std::optional<AVBPlainText> plainText(std::span<const std::uint8_t> stored);

}  // namespace AVBStringForms

// Removes every U+0000 at the start and at the end; those inside stay.
std::string trimNulCharacters(std::string_view text);

// UTF-8 text of stored bytes: drops a leading 00 00 pair (else leading NULs)
// and trailing NULs; invalid UTF-8 gives the empty text.
std::string decodeUTF8String(std::span<const std::uint8_t> stored);

}  // namespace tovrin::avb
