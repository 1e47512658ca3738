#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "edl/EDLTextDecoder.hpp"
#include "platform/Unicode.hpp"

using namespace tovrin::edl;

namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

TEST(EDLTextDecoder, ChoosesTheEncodingInOrder) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        std::string text;
        std::string encoding;
    };
    const Case cases[] = {
        {"no bytes", {}, "", "empty"},
        {"UTF-16 LE with mark", bytes({0xFF, 0xFE, 0x41, 0x00}), "A", "utf16"},
        {"UTF-16 BE with mark", bytes({0xFE, 0xFF, 0x00, 0x41}), "A", "utf16"},
        {"UTF-16 LE Cyrillic", bytes({0xFF, 0xFE, 0x1F, 0x04, 0x0A, 0x00}), "\xD0\x9F\n", "utf16"},
        // A mark followed by an odd byte count is not UTF-16; FF reads as
        // я and FE as ю in code page 1251, the most Cyrillic letters.
        {"broken UTF-16 leads on", bytes({0xFF, 0xFE, 0x41}),
         "\xD1\x8F\xD1\x8E"
         "A",
         "windowsCP1251"},
        {"UTF-8 mark dropped", bytes({0xEF, 0xBB, 0xBF, 'T', 'I'}), "TI", "utf8"},
        {"only the first mark dropped", bytes({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF}), "\xEF\xBB\xBF", "utf8"},
        {"ASCII", bytesOf("001  AX V C"), "001  AX V C", "utf8"},
        {"well-formed UTF-8", bytesOf("Caf\xC3\xA9 \xD0\x9F"), "Caf\xC3\xA9 \xD0\x9F", "utf8"},
        // E9 is a Cyrillic letter in all three code pages: the tie keeps 866.
        {"Latin-1 accent read as Cyrillic", bytes({'C', 'a', 'f', 0xE9}), "Caf\xD1\x89", "dosRussian"},
        // B7 is Ј only in Mac Cyrillic; FF is € there (the platform's table),
        // я in 1251 and a no-break space in 866: 1251 ties and loses.
        {"Mac Cyrillic", bytes({0xB7, 0xFF}), "\xD0\x88\xE2\x82\xAC", "macCyrillic"},
        {"code page 1251", bytes({0xC2, 0xE0}), "\xD0\x92\xD0\xB0", "windowsCP1251"},
        // 0x98 is no letter in 1251 (a control in some converters' tables,
        // undefined in others) but Ш in 866: each page reads one letter here,
        // and the tie keeps 866.
        {"1251 passed over", bytes({0x98, 0xC2}), "\xD0\xA8\xE2\x94\xAC", "dosRussian"},
        {"MacRoman", bytes({0xB0}), "\xE2\x88\x9E", "macRoman"},
        {"UTF-16-like ASCII stays UTF-8", bytes({0x54, 0, 0x49, 0, 0x54, 0, 0x4C, 0}), std::string("T\0I\0T\0L\0", 8),
         "utf8"},
        // Looks like UTF-16 without a mark, so no Cyrillic reading.
        {"UTF-16-like non-UTF-8", bytes({0xDF, 0, 0xDF, 0, 0xDF, 0, 0xDF, 0}),
         std::string("\xEF\xAC\x82\0\xEF\xAC\x82\0\xEF\xAC\x82\0\xEF\xAC\x82\0", 16), "macRoman"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = EDLTextDecoder::decode(c.input);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.encodingName, c.encoding);
        EXPECT_EQ(EDLTextDecoder::decodeText(c.input), c.text);
    }
}

// The survey of data read piece by piece picks the code page `decode` does,
// wherever the pieces are cut and wherever the high bytes fall in a word.
TEST(EDLTextDecoder, SurveyInPiecesChoosesAsDecode) {
    const std::vector<std::uint8_t> inputs[] = {
        bytes({0xFF, 0xFE, 0x41}), bytes({'C', 'a', 'f', 0xE9}), bytes({0xB7, 0xFF}), bytes({0xC2, 0xE0}),
        bytes({0x98, 0xC2}),       bytes({0xB0}),               bytes({0xDF, 0, 0xDF, 0, 0xDF, 0, 0xDF, 0}),
        bytes({0xFE, 0xFF, 0x00, 0x41}),
    };
    const std::string_view ascii = "001  AX V C\r\n* ";
    for (const auto& input : inputs) {
        for (std::size_t lead : {std::size_t{0}, std::size_t{5}, ascii.size()}) {
            std::vector<std::uint8_t> data(ascii.begin(), ascii.begin() + static_cast<std::ptrdiff_t>(lead));
            data.insert(data.end(), input.begin(), input.end());
            data.insert(data.end(), input.begin(), input.end());
            data.insert(data.end(), ascii.begin(), ascii.end());
            const std::string expected = EDLTextDecoder::decode(data).encodingName;
            for (std::size_t cut = 0; cut <= data.size(); ++cut) {
                SCOPED_TRACE(testing::Message() << expected << " lead " << lead << " cut " << cut);
                EDLTextDecoder::ByteSurvey survey;
                survey.add(std::span(data).first(cut));
                survey.add(std::span(data).subspan(cut));
                const auto page = EDLTextDecoder::cyrillicPage(survey);
                if (page) {
                    EXPECT_EQ(EDLTextDecoder::codePageName(*page), expected);
                } else {
                    // Data opening with a UTF-16 mark is left to `decode` whole.
                    const bool mark = data.size() >= 2 && (data[0] == 0xFF || data[0] == 0xFE) &&
                                      (data[1] == 0xFF || data[1] == 0xFE) && data[0] != data[1];
                    EXPECT_TRUE(mark || expected == "macRoman") << expected;
                }
            }
        }
    }
}

// Data of ASCII with high and zero bytes strewn in (one byte in five high,
// one in two, then every byte), of every length up to a few blocks of
// sixteen, cut into two pieces everywhere: the survey counts every high byte
// and every zero by the parity of its offset, and writing a code page's text
// into kept room, alone or while surveying, gives what appending it does.
TEST(EDLTextDecoder, PiecewiseSurveyAndDecodingAgreeWithAPlainCount) {
    std::uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    for (const unsigned highShare : {5u, 2u, 1u}) {
        for (std::size_t size = 0; size <= 70; ++size) {
            for (int round = 0; round < 3; ++round) {
                std::vector<std::uint8_t> data(size);
                for (auto& b : data) {
                    const auto r = next();
                    b = static_cast<std::uint8_t>(r % highShare == 0 ? 0x80 + r % 0x80
                                                  : r % 23 == 0      ? 0
                                                                     : 'a' + r % 26);
                }
                std::array<std::size_t, 256> high{};
                std::size_t zeros[2] = {0, 0};
                for (std::size_t i = 0; i < size; ++i) {
                    if (data[i] >= 0x80) ++high[data[i]];
                    if (data[i] == 0) ++zeros[i % 2];
                }
                for (std::size_t cut = 0; cut <= size; ++cut) {
                    SCOPED_TRACE(testing::Message() << "one in " << highShare << " high, size " << size << " round "
                                                    << round << " cut " << cut);
                    EDLTextDecoder::ByteSurvey survey;
                    survey.add(std::span(data).first(cut));
                    survey.add(std::span(data).subspan(cut));
                    for (std::size_t b = 0x80; b < 0x100; ++b) ASSERT_EQ(survey.counts[b], high[b]) << b;
                    EXPECT_EQ(survey.evenZeros, zeros[0]);
                    EXPECT_EQ(survey.oddZeros, zeros[1]);
                    EXPECT_EQ(survey.size, size);
                    // The second piece surveyed and decoded in one pass counts
                    // and reads as the two steps do.
                    const auto rest = std::span(data).subspan(cut);
                    for (std::size_t page = 0; page < 3; ++page) {
                        EDLTextDecoder::ByteSurvey fused;
                        fused.add(std::span(data).first(cut));
                        std::string room(4 * rest.size() + 3, '?');
                        if (!rest.empty()) {
                            EXPECT_FALSE(fused.addWriting(page, rest, std::span(room).first(4 * rest.size() - 1)));
                            EXPECT_EQ(fused.size, cut) << "surveyed without its text";
                        }
                        const auto written = fused.addWriting(page, rest, std::span(room).first(4 * rest.size()));
                        if (!written) continue;  // the page's readings are too long to write in place
                        EXPECT_EQ(fused.counts, survey.counts) << "page " << page;
                        EXPECT_EQ(fused.evenZeros, zeros[0]);
                        EXPECT_EQ(fused.oddZeros, zeros[1]);
                        EXPECT_EQ(fused.size, size);
                        EXPECT_EQ(fused.head, survey.head);
                        std::string appended;
                        EDLTextDecoder::appendCodePage(page, rest, appended);
                        EXPECT_EQ(room.substr(0, *written), appended) << "page " << page;
                        EXPECT_EQ(room.substr(4 * rest.size()), "???") << "wrote past its room";
                    }
                }
                for (std::size_t page = 0; page < 3; ++page) {
                    std::string appended = "kept";
                    EDLTextDecoder::appendCodePage(page, data, appended);
                    std::string room(4 * size + 3, '?');
                    const auto written = EDLTextDecoder::writeCodePage(page, data, std::span(room).first(4 * size));
                    if (!written) continue;  // the platform reads the page in longer readings
                    EXPECT_EQ("kept" + room.substr(0, *written), appended) << "page " << page << " size " << size;
                    EXPECT_EQ(room.substr(4 * size), "???") << "wrote past its room";
                    if (size > 0) {
                        EXPECT_FALSE(EDLTextDecoder::writeCodePage(page, data, std::span(room).first(4 * size - 1)));
                    }
                }
            }
        }
    }
}

TEST(EDLTextDecoder, SurveyAndDecodingInOnePassTellPlainBytesAtTheirEdges) {
    // The bytes at the edges of plain ASCII, alone in a long ASCII run at
    // each offset, and two of them where a pass over the run takes bytes
    // in groups.
    const std::vector<std::uint8_t> edges = bytes({0x00, 0x01, 0x7E, 0x7F, 0x80, 0x81, 0xC0, 0xFE, 0xFF});
    std::vector<std::uint8_t> run(100);
    for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<std::uint8_t>('A' + i % 26);
    for (const std::uint8_t edge : edges) {
        for (std::size_t at = 0; at < run.size(); ++at) {
            for (const std::size_t other : {at, at + 31, at + 33}) {
                std::vector<std::uint8_t> data = run;
                data[at] = edge;
                if (other < data.size()) data[other] = edge;
                SCOPED_TRACE(testing::Message() << "byte " << int{edge} << " at " << at << " and " << other);
                EDLTextDecoder::ByteSurvey apart;
                apart.add(data);
                for (std::size_t page = 0; page < 3; ++page) {
                    EDLTextDecoder::ByteSurvey fused;
                    std::string room(4 * data.size(), '?');
                    const auto written = fused.addWriting(page, data, room);
                    if (!written) continue;  // the page's readings are too long to write in place
                    std::string appended;
                    EDLTextDecoder::appendCodePage(page, data, appended);
                    EXPECT_EQ(room.substr(0, *written), appended) << "page " << page;
                    EXPECT_EQ(fused.counts, apart.counts) << "page " << page;
                    EXPECT_EQ(fused.evenZeros, apart.evenZeros);
                    EXPECT_EQ(fused.oddZeros, apart.oddZeros);
                }
            }
        }
    }
}

TEST(EDLTextDecoder, CyrillicCodePageWithCommentsAndCRLF) {
    // "* КАДР 1" in code page 1251 after an ASCII event line.
    std::vector<std::uint8_t> input = bytesOf("001  AX V C 01:00:00:00 01:00:01:00 01:00:00:00 01:00:01:00\r\n* ");
    for (int b : {0xCA, 0xC0, 0xC4, 0xD0, 0x20, 0x31}) input.push_back(static_cast<std::uint8_t>(b));
    const auto result = EDLTextDecoder::decode(input);
    EXPECT_EQ(result.encodingName, "windowsCP1251");
    EXPECT_TRUE(result.text.ends_with("\r\n* \xD0\x9A\xD0\x90\xD0\x94\xD0\xA0 1")) << result.text;
}

TEST(EDLTextDecoder, BOMlessUTF16Test) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        bool expected;
    };
    std::vector<std::uint8_t> threeOfTen(20, 'a');
    threeOfTen[0] = threeOfTen[2] = threeOfTen[4] = 0;
    std::vector<std::uint8_t> fourOfTen = threeOfTen;
    fourOfTen[6] = 0;
    const Case cases[] = {
        {"zeros at odd offsets", bytes({0x54, 0, 0x49, 0, 0x54, 0, 0x4C, 0}), true},
        {"zeros at even offsets", bytes({0, 0x54, 0, 0x49, 0, 0x54, 0, 0x4C}), true},
        {"odd byte count", bytes({0x54, 0, 0x49, 0, 0x54, 0, 0x4C}), false},
        {"fewer than eight", bytes({0x54, 0, 0x49, 0, 0x54, 0}), false},
        {"exactly 0.3 is not enough", threeOfTen, false},
        {"0.4", fourOfTen, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EDLTextDecoder::looksLikeBOMlessUTF16(c.input), c.expected);
    }
}

TEST(EDLTextDecoder, CyrillicCountAndCandidates) {
    EXPECT_EQ(EDLTextDecoder::cyrillicCount("\xD0\x80 \xD3\xBF \xD4\x80 A"), 2u);  // U+0400, U+04FF, not U+0500
    EXPECT_EQ(EDLTextDecoder::cyrillicCount(""), 0u);

    const auto best = EDLTextDecoder::bestCyrillic(bytes({'A'}));
    ASSERT_TRUE(best);  // a candidate with no Cyrillic letter is still the best
    EXPECT_EQ(best->encodingName, "dosRussian");
    EXPECT_EQ(best->cyrillicCount, 0u);
    EXPECT_FALSE(EDLTextDecoder::bestCyrillic(bytes({0xDF, 0, 0xDF, 0, 0xDF, 0, 0xDF, 0})));

    EXPECT_EQ(EDLTextDecoder::dropLeadingBOM("\xEF\xBB\xBFx"), "x");
    EXPECT_EQ(EDLTextDecoder::dropLeadingBOM("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
    EXPECT_FALSE(EDLTextDecoder::decodeByteOrderMark(bytes({0xFF})));
    EXPECT_FALSE(EDLTextDecoder::decodeByteOrderMark(bytes({0xFF, 0xFE, 0x00, 0xD8})));  // lone surrogate
}

// The code pages are read through per-byte tables; the text and the choice
// must be what the platform's converters give for the whole data.
TEST(EDLTextDecoder, CyrillicReadingMatchesTheConverters) {
    struct Page {
        const char* converter;
        const char* name;
    };
    const Page pages[] = {
        {"ibm-866", "dosRussian"}, {"macos-7_3-10.2", "macCyrillic"}, {"windows-1251", "windowsCP1251"}};
    std::vector<std::uint8_t> everyByte;
    for (int b = 1; b < 256; ++b) everyByte.push_back(static_cast<std::uint8_t>(b));
    std::vector<std::uint8_t> without98 = everyByte;
    std::erase(without98, 0x98);
    const std::vector<std::vector<std::uint8_t>> inputs{
        everyByte, without98, bytes({0xCA, 0xEB, 0xE8, 0xEF, ' ', 0x8A, 0xAB, 0xA8, 0xAF, '\r', '\n'}),
        bytes({0x80, 0x81, 0x82, 0xF0, 0xF1}), bytes({'A', 0xB7, 0xFF})};
    for (const auto& input : inputs) {
        std::optional<EDLTextDecoder::CyrillicCandidate> expected;
        for (const Page& page : pages) {
            auto text = tovrin::platform::decodeCodePage(input, page.converter);
            if (!text) continue;
            const std::size_t count = EDLTextDecoder::cyrillicCount(*text);
            if (!expected || count > expected->cyrillicCount) expected = {std::move(*text), page.name, count};
        }
        const auto actual = EDLTextDecoder::bestCyrillic(input);
        ASSERT_EQ(actual.has_value(), expected.has_value());
        if (!actual) continue;
        EXPECT_EQ(actual->text, expected->text);
        EXPECT_EQ(actual->encodingName, expected->encodingName);
        EXPECT_EQ(actual->cyrillicCount, expected->cyrillicCount);
    }
    // A page's text is split at ASCII breaks alone only when no byte reads
    // in it as a break beyond ASCII.
    for (std::size_t index = 0; index < std::size(pages); ++index) {
        ASSERT_STREQ(EDLTextDecoder::codePageName(index), pages[index].name);
        bool asciiBreaksOnly = true;
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            const auto text = tovrin::platform::decodeCodePage(std::span(&byte, 1), pages[index].converter);
            for (const std::string_view lineBreak : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
                if (text && text->find(lineBreak) != std::string::npos) asciiBreaksOnly = false;
            }
        }
        EXPECT_EQ(EDLTextDecoder::breaksLinesInAsciiOnly(index), asciiBreaksOnly) << pages[index].name;
    }
}

TEST(EDLTextDecoder, Utf8IsReadInPlace) {
    const auto marked = bytesOf(
        "\xEF\xBB\xBF"
        "001 A V C");
    const auto view = EDLTextDecoder::utf8Text(marked);
    ASSERT_TRUE(view);
    EXPECT_EQ(*view, "001 A V C");
    EXPECT_EQ(view->data(), reinterpret_cast<const char*>(marked.data()) + 3);
    EXPECT_FALSE(EDLTextDecoder::utf8Text(bytes({'A', 0xE9})));
    EXPECT_FALSE(EDLTextDecoder::utf8Text({}));
}
