/*
 * Covers the two steps a document goes through on loading: a signature test on the start of the
 * data, then the full parse. The signature test looks for "<xmeml" in any case within a window of
 * 4096 bytes, after a byte order mark if there is one, and repairs bad UTF-8 on the way. Data that
 * fails it is refused as notFCPXML; data that passes can still be refused with parseFailed. The
 * tests run on bytes in memory and on scratch files, which must give the same answers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace std::string_literals;

#include "platform/PlatformError.hpp"
#include "platform/TextEncoding.hpp"
#include "testing/TempDir.hpp"
#include "xmeml/FCPError.hpp"
#include "xmeml/Prellow.hpp"
#include "xmeml/tests/XmemlTestSupport.hpp"

namespace tovrin::xmeml {
namespace {

using testing::bytes;
using testing::countingRandom;
using testing::xmemlDocument;

const std::string bom = "\xEF\xBB\xBF";
// One sequence is the least that loads; LoadData below shows that a document without one is
// refused.
const std::string minimal = xmemlDocument("<sequence id=\"s\"/>");

// A document whose "<xmeml" starts `offset` bytes in, behind a comment.
std::string rootAt(std::size_t offset) {
    // The comment marks take 7 bytes, so rootAt(4090) holds 4083 letters between them. An offset
    // below 7 would make the unsigned subtraction wrap around.
    const std::string opening = "<!--", closing = "-->";
    return opening + std::string(offset - opening.size() - closing.size(), 'c') + closing +
           "<xmeml><sequence id=\"s\"/></xmeml>";
}

class ScratchFile {
public:
    explicit ScratchFile(const std::string& content) : path_(dir_ / "scratch.xml") {
        // Binary mode keeps the bytes as given, which the cases with marks, bad UTF-8 and exact
        // offsets depend on.
        std::ofstream(path_, std::ios::binary) << content;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    tovrin::testing::TempDir dir_;
    std::filesystem::path path_;
};

TEST(Prellow, Signature) {
    struct Case {
        const char* label;
        std::string text;
        bool expected;
    };
    // The s suffix keeps the zero bytes; as a plain C string the text would end after "<".
    const std::string utf16 = "<\0x\0m\0e\0m\0l\0>\0"s;
    // The window cases turn on the 6 bytes of "<xmeml": from offset 4090 they end at byte 4096,
    // from 4091 the last letter falls outside. A mark's 3 bytes don't count towards the window, so
    // the same offsets hold behind it.
    const Case cases[] = {
        {"declaration and doctype", "<?xml version=\"1.0\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"4\">", true},
        {"doctype in lower case", "<!doctype XMEML>", true},
        {"upper-case root", "<XMEML>", true},
        {"root with a version", "<xmeml version=\"5\">", true},
        {"any element name that begins with xmeml", "<xmemlish/>", true},
        {"invalid UTF-8 before the root", "\xFF\xFE\xC3<xmeml>", true},
        {"a cut sequence right before the root", "\xE2\x82<xmeml>", true},
        {"fcpxml", "<?xml version=\"1.0\"?><!DOCTYPE fcpxml><fcpxml version=\"1.8\"/>", false},
        {"UTF-16", "\xFF\xFE" + utf16, false},
        {"empty", "", false},
        {"root just inside the window", rootAt(4090), true},
        {"root cut by the window", rootAt(4091), false},
        {"after a mark, root just inside the window", bom + rootAt(4090), true},
        {"after a mark, root cut by the window", bom + rootAt(4091), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Prellow::isXMEMLData(platform::bytesOf(c.text)), c.expected);
        const ScratchFile file(c.text);
        EXPECT_EQ(Prellow::isXMEMLFile(file.path()), c.expected) << "the file test sees the same window";
    }
}

TEST(Prellow, PrefixTextRepairsBadBytes) {
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one. The mark is dropped and the bad byte becomes U+FFFD, 3 bytes long.
    EXPECT_EQ(Prellow::prefixText(platform::bytesOf(bom + "a\xFF"
                                                          "b")),
              "a\xEF\xBF\xBD"
              "b");
    // A multi-byte character cut by the end of the window.
    const std::string cut = std::string(4095, 'a') + "\xC3\xA9";
    // Byte 4096 is the first half of the character and its second half lies outside, so the lone
    // half becomes one U+FFFD: 4095 + 3 bytes.
    const std::string text = Prellow::prefixText(platform::bytesOf(cut));
    EXPECT_EQ(text.size(), 4095u + 3u);
    EXPECT_EQ(text.substr(4095), "\xEF\xBF\xBD");
}

TEST(Prellow, LoadData) {
    const auto document = Prellow::loadData(bytes(bom + minimal), countingRandom());
    EXPECT_EQ(document->sequences().at(0).id, "s");
    EXPECT_EQ(document->sourceURL(), std::nullopt);

    struct Case {
        const char* label;
        std::string text;
        FCPError expected;
    };
    // The first two fail the signature test, the second although its XML is well formed. The
    // upper-case root passes that test, which ignores case, and is then refused by the parser,
    // which doesn't.
    const Case cases[] = {
        {"fcpxml", "<fcpxml version=\"1.8\"><sequence/></fcpxml>", FCPError::notFCPXML()},
        {"root beyond the window", rootAt(5000), FCPError::notFCPXML()},
        {"upper-case root", "<XMEML><sequence/></XMEML>", FCPError::parseFailed("missing xmeml root")},
        {"no sequence", xmemlDocument(""), FCPError::parseFailed("no sequence elements")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            Prellow::loadData(bytes(c.text), countingRandom());
            ADD_FAILURE() << "loaded";
        } catch (const FCPError& error) {
            EXPECT_EQ(error, c.expected) << error.what();
        }
    }
    EXPECT_STREQ(FCPError::notFCPXML().what(), "Not an FCP7 / Premiere xmeml document");
}

TEST(Prellow, LoadFile) {
    const ScratchFile file(minimal);
    const auto document = Prellow::loadFile(file.path(), countingRandom());
    EXPECT_EQ(document->sourceURL(), std::optional<std::filesystem::path>(file.path()));

    // A file that can't be opened is a plain no to the signature test but an exception from
    // loadFile, and a PlatformError rather than an FCPError.
    const std::filesystem::path missing = file.path().string() + ".missing";
    EXPECT_FALSE(Prellow::isXMEMLFile(missing));
    EXPECT_THROW(Prellow::loadFile(missing), platform::PlatformError);

    const ScratchFile other("<fcpxml/>");
    EXPECT_THROW(Prellow::loadFile(other.path()), FCPError);
}

}  // namespace
}  // namespace tovrin::xmeml
