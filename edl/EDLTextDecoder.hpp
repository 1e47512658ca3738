#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Turns the bytes of an edit decision list into text. EDLs carry no
// declaration of their encoding, so a fixed sequence is tried: UTF-16 with a
// byte-order mark, strict UTF-8, the Cyrillic code page with the most
// Cyrillic letters, MacRoman, then Latin-1. Never fails.
namespace tovrin::edl::EDLTextDecoder {

struct Result {
    std::string text;          // without a leading byte-order mark
    std::string encodingName;  // "empty", "utf16", "utf8", "dosRussian",
                               // "macCyrillic", "windowsCP1251", "macRoman",
                               // "isoLatin1"
    friend bool operator==(const Result&, const Result&) = default;
};

Result decode(std::span<const std::uint8_t> bytes);
std::string decodeText(std::span<const std::uint8_t> bytes);
// The text `decode` gives when the bytes are well-formed UTF-8, as a view
// into them (a leading byte-order mark left out); none otherwise.
std::optional<std::string_view> utf8Text(std::span<const std::uint8_t> bytes);

// The steps of `decode`, offered for tests.
Result detectAndDecode(std::span<const std::uint8_t> bytes);
// UTF-16 announced by FE FF or FF FE, the mark kept as U+FEFF; none otherwise
// or when the data is not well-formed UTF-16.
std::optional<std::string> decodeByteOrderMark(std::span<const std::uint8_t> bytes);
// Zero bytes at even or at odd offsets make up more than 0.3 of the halves.
bool looksLikeBOMlessUTF16(std::span<const std::uint8_t> bytes);
struct CyrillicCandidate {
    std::string text;
    std::string encodingName;
    std::size_t cyrillicCount = 0;
};
// The reading of code page 866, Mac Cyrillic or code page 1251 with the most
// letters in U+0400...U+04FF (earlier ones win ties); none for data that
// looks like UTF-16 or that no code page reads.
std::optional<CyrillicCandidate> bestCyrillic(std::span<const std::uint8_t> bytes);
std::size_t cyrillicCount(std::string_view text);

// For data read piece by piece, such as a file too large to want in memory
// twice: what `decode` judges the bytes by, gathered one piece at a time.
struct ByteSurvey {
    // How often each byte value occurs; those below 0x80 are left at zero
    // when every code page reads them and none as a Cyrillic letter, as they
    // then change neither which pages read the data nor their letters.
    std::array<std::size_t, 256> counts{};
    std::size_t evenZeros = 0;              // zero bytes at even offsets
    std::size_t oddZeros = 0;
    std::size_t size = 0;
    std::array<std::uint8_t, 2> head{};  // the first two bytes

    // The next piece, in order.
    void add(std::span<const std::uint8_t> bytes);
    // add, and writeCodePage of the same piece in the same pass over it: a
    // piece that is judged and decoded at once is read only once. None, with
    // nothing added or written, where the page or the counts need the
    // separate steps (add, then writeCodePage or appendCodePage).
    std::optional<std::size_t> addWriting(std::size_t page, std::span<const std::uint8_t> bytes, std::span<char> room);
};
// For data that is not UTF-8, the code page `decode` reads it with when that
// is a Cyrillic one (its number for codePageName and appendCodePage); none
// when `decode` would take another way (empty, a UTF-16 mark, UTF-16 without
// one, no Cyrillic letters).
std::optional<std::size_t> cyrillicPage(const ByteSurvey& survey);
const char* codePageName(std::size_t page);
// True when no byte reads in that code page as a line break beyond ASCII
// (U+0085, U+2028, U+2029), so its text breaks lines at ASCII bytes only.
bool breaksLinesInAsciiOnly(std::size_t page);
// Appends the reading of `bytes` in that code page to `text`. Each byte is
// read on its own, so the data may be cut anywhere between pieces.
void appendCodePage(std::size_t page, std::span<const std::uint8_t> bytes, std::string& text);
// appendCodePage into `room`, which a caller decoding piece after piece
// keeps: no sizing pass, and no clearing of the room. How many bytes of text
// it wrote; none, with nothing written, when `room` holds fewer than four
// bytes per byte or a reading of the page is longer than four bytes
// (appendCodePage then).
std::optional<std::size_t> writeCodePage(std::size_t page, std::span<const std::uint8_t> bytes, std::span<char> room);
std::string dropLeadingBOM(std::string text);

}  // namespace tovrin::edl::EDLTextDecoder
