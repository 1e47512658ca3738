/*
 * Most functions turn UTF-8 into ICU's UTF-16 string, apply one Unicode rule there and turn the
 * result back; collation reads the UTF-8 directly, and trimming works on decoded code points.
 * Collators and the break iterator are held per thread and made on first use, while a code page
 * converter lives for one call. Where ICU cannot supply an object or reports an error, comparing,
 * counting, cutting and normalising fall back to a plainer answer (byte order, code points, the
 * unchanged text), and code page decoding gives none.
 */
#include "platform/Unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "platform/TextEncoding.hpp"

namespace tovrin::platform {

namespace {

// Bad sequences become U+FFFD in this step, so invalid input does not survive a round trip through
// toUtf8.
icu::UnicodeString fromUtf8(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU's collators and break iterators are not safe to share between threads;
// one per thread, made on first use, costs little.
std::unique_ptr<icu::Collator> makeCollator(bool numeric) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
    if (numeric) made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // Secondary strength leaves case out but still tells accents apart once the base letters tie:
    // "Edit" equals "EDIT", while "e" and "é" differ.
    made->setStrength(icu::Collator::SECONDARY);
    return made;
}

// A failed creation is kept as null too, so the thread does not try again and its later
// comparisons use the byte order.
icu::Collator* standardCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = makeCollator(true);
    return collator.get();
}

icu::Collator* caseInsensitiveCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = makeCollator(false);
    return collator.get();
}

// -1, 0 or 1 by the collator; none when it is missing or fails.
std::optional<int> collate(icu::Collator* collator, std::string_view a, std::string_view b) {
    if (collator == nullptr) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return std::nullopt;
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

// Bytes compare as unsigned values, so for valid UTF-8 this is code point order.
int byteOrder(std::string_view a, std::string_view b) {
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

// The iterator stays bound to the text it was last given, which is a local of the caller, so each
// user must call setText before moving it.
icu::BreakIterator* characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::BreakIterator>();
        return made;
    }();
    return iterator.get();
}

bool isTrimmed(char32_t cp) {
    // U+200B, the zero width space, lacks the White_Space property and is kept.
    return u_isUWhiteSpace(static_cast<UChar32>(cp)) || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85;
}

}  // namespace

std::string toNFC(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    // The instance is shared and owned by ICU, so it must not be deleted.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    icu::UnicodeString normal = nfc->normalize(fromUtf8(utf8), status);
    if (U_FAILURE(status)) return std::string(utf8);
    return toUtf8(normal);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Equal bytes need no normalising. Two different invalid texts can also be equal here: "\xFF"
    // and "\xFE" both become U+FFFD.
    return a == b || toNFC(a) == toNFC(b);
}

std::string toUpper(std::string_view utf8) {
    return toUtf8(fromUtf8(utf8).toUpper(icu::Locale::getRoot()));
}

std::string toLower(std::string_view utf8) {
    return toUtf8(fromUtf8(utf8).toLower(icu::Locale::getRoot()));
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    const std::optional<int> order = collate(standardCollator(), a, b);
    // Both a tie and a missing collator go on to the bytes, so only identical texts give 0: "Edit"
    // against "edit" ties, then 0x45 < 0x65 gives -1.
    if (order && *order != 0) return *order;
    // Texts equal but for case or form still get a fixed order.
    return byteOrder(a, b);
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    if (const std::optional<int> order = collate(caseInsensitiveCollator(), a, b)) return *order;
    // Lower-casing both sides keeps "Edit" and "EDIT" equal without a collator.
    return byteOrder(platform::toLower(a), platform::toLower(b));
}

std::size_t graphemeCount(std::string_view utf8) {
    icu::BreakIterator* breaks = characterBreaks();
    icu::UnicodeString text = fromUtf8(utf8);
    if (breaks == nullptr) return static_cast<std::size_t>(text.countChar32());
    breaks->setText(text);
    std::size_t count = 0;
    // Position 0 is not counted; each boundary after it ends one cluster. "e" followed by U+0301
    // gives 1 here but 2 in the code point fallback, and empty text gives 0.
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::string graphemePrefix(std::string_view utf8, std::size_t count) {
    icu::UnicodeString text = fromUtf8(utf8);
    icu::BreakIterator* breaks = characterBreaks();
    std::int32_t end = 0;
    if (breaks == nullptr) {
        // The cap keeps a huge count from turning negative in the cast, and moveIndex32 itself
        // stops at the end of the text.
        end = text.moveIndex32(0, static_cast<std::int32_t>(std::min<std::size_t>(count, INT32_MAX)));
    } else {
        breaks->setText(text);
        breaks->first();
        for (std::size_t taken = 0; taken < count; ++taken) {
            std::int32_t next = breaks->next();
            // DONE is -1 and must not reach `end`, which keeps the last real boundary, a UTF-16
            // offset. For "a", "e" + U+0301, "b" and a count of 2 the boundaries are 1 and 3, so
            // three units are kept.
            if (next == icu::BreakIterator::DONE) break;
            end = next;
        }
    }
    return toUtf8(text.tempSubString(0, end));
}

std::string trimWhitespace(std::string_view utf8) {
    auto points = decodeUtf8(utf8);
    // Invalid UTF-8 comes back byte for byte, neither trimmed nor replaced.
    if (!points) return std::string(utf8);
    std::size_t begin = 0, end = points->size();
    while (begin < end && isTrimmed((*points)[begin])) ++begin;
    while (end > begin && isTrimmed((*points)[end - 1])) --end;
    return encodeUtf8(std::u32string_view(*points).substr(begin, end - begin));
}

bool isAlphabetic(char32_t codePoint) {
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_ALPHABETIC);
}

bool isSpaceSeparator(char32_t codePoint) {
    // Tabs and line feeds are control characters (Cc), so they are no separators here although
    // trimWhitespace removes them.
    return u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

bool hasNumericType(char32_t codePoint) {
    return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::optional<std::string> decodeCodePage(std::span<const std::uint8_t> bytes, const char* converterName) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(converterName, &status), &ucnv_close);
    if (U_FAILURE(status) || !converter) return std::nullopt;
    // Stop at the first byte without a mapping instead of substituting one.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // The bound keeps the cast and `length + 1` below within int32_t.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;

    icu::UnicodeString text;
    auto length = static_cast<int32_t>(bytes.size());
    // A single-byte code page never makes more UTF-16 units than bytes.
    UChar* buffer = text.getBuffer(length + 1);
    if (buffer == nullptr) return std::nullopt;
    // The extra unit is room for the terminating zero. A converter that needed more than the
    // buffer holds would report an overflow and so give none.
    int32_t written = ucnv_toUChars(converter.get(), buffer, length + 1, reinterpret_cast<const char*>(bytes.data()),
                                    length, &status);
    // The string cannot be used until its buffer is released, so this comes before the status
    // check; after an error `written` may exceed what the buffer holds, hence 0.
    text.releaseBuffer(U_SUCCESS(status) ? written : 0);
    if (U_FAILURE(status)) return std::nullopt;
    return toUtf8(text);
}

}  // namespace tovrin::platform
