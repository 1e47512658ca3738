/*
 * Gives the parser documents whose DTDs point at outside files, whose entities multiply or whose
 * elements nest very deeply, and checks that outside text stays out and that runaway input is
 * refused with parseFailed. One test guards the other side: ordinary internal entities must still
 * expand. Where an outside file is needed, a TemporaryFile puts a real one on disk, so that a leak
 * would show as known words in a sequence's name or id.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/TempDir.hpp"
#include "xmeml/FCPError.hpp"
#include "xmeml/tests/XmemlTestSupport.hpp"

namespace tovrin::xmeml {
namespace {

using testing::parseText;

class TemporaryFile {
public:
    TemporaryFile(const std::string& stem, const std::string& content) : path_(dir_ / stem) {
        std::ofstream(path_) << content;
    }
    std::string url() const { return "file://" + path_.string(); }

private:
    // Must stay above path_: members are initialised in this order, and path_ is built from dir_.
    tovrin::testing::TempDir dir_;
    std::filesystem::path path_;
};

// Uses EXPECT because a function that returns a value can't hold an ASSERT; with no sequence,
// at(0) then throws instead of reading past the end.
std::string nameOfOnlySequence(const std::string& text) {
    const auto document = parseText(text);
    EXPECT_EQ(document->sequences().size(), 1u);
    return document->sequences().at(0).name;
}

TEST(HostileInput, ExternalGeneralEntityIsNeverRead) {
    const TemporaryFile secret("xmeml-secret", "SECRET-CONTENT");
    const std::string text = "<?xml version=\"1.0\"?><!DOCTYPE xmeml [<!ENTITY ext SYSTEM \"" + secret.url() +
                             "\"><!ENTITY web SYSTEM \"http://127.0.0.1:9/x\">]>"
                             "<xmeml><sequence id=\"s\"><name>a&ext;b&web;c</name></sequence></xmeml>";
    // Both references yield nothing and the parse still succeeds, which leaves a, b and c side by
    // side.
    EXPECT_EQ(nameOfOnlySequence(text), "abc");
}

TEST(HostileInput, ExternalParameterEntityAndDTDAreNeverRead) {
    // The same declarations are offered by two routes, as the external subset and as a parameter
    // entity. The sequence has no id of its own, so a default from the ATTLIST would show.
    const TemporaryFile declarations("xmeml-dtd",
                                     "<!ENTITY leaked \"SECRET\"><!ATTLIST sequence id CDATA \"FROM-DTD\">");
    const std::string text = "<?xml version=\"1.0\"?><!DOCTYPE xmeml SYSTEM \"" + declarations.url() +
                             "\" [<!ENTITY % p SYSTEM \"" + declarations.url() +
                             "\"> %p;]><xmeml><sequence><name>x&leaked;</name></sequence></xmeml>";
    try {
        const auto document = parseText(text);
        ASSERT_EQ(document->sequences().size(), 1u);
        EXPECT_EQ(document->sequences()[0].name.find("SECRET"), std::string::npos);
        EXPECT_NE(document->sequences()[0].id, "FROM-DTD");
    } catch (const FCPError& error) {
        // Refusing the undeclared entity is as good as not reading it.
        EXPECT_EQ(error.kind(), FCPError::Kind::parseFailed);
    }
}

TEST(HostileInput, InternalEntitiesExpand) {
    // reel uses num before num is declared: a reference inside an entity's value is resolved when
    // the entity is used.
    const std::string text =
        "<!DOCTYPE xmeml [<!ENTITY reel \"Reel &num;\"><!ENTITY num \"1\">]>"
        "<xmeml><sequence id=\"&reel;\"><name>&reel; / take</name></sequence></xmeml>";
    const auto document = parseText(text);
    EXPECT_EQ(document->sequences()[0].name, "Reel 1 / take");
    EXPECT_EQ(document->sequences()[0].id, "Reel 1");
}

TEST(HostileInput, BillionLaughsFails) {
    // l0 is 2 bytes and each level is ten copies of the one before, so l10 would come to 2 × 10^10
    // bytes, 20 GB, from a document of under 1 kB.
    std::string declarations = "<!ENTITY l0 \"ha\">";
    for (int i = 1; i <= 10; ++i) {
        const std::string previous = "&l" + std::to_string(i - 1) + ";";
        std::string value;
        for (int j = 0; j < 10; ++j) {
            value += previous;
        }
        declarations += "<!ENTITY l" + std::to_string(i) + " \"" + value + "\">";
    }
    const std::string text =
        "<!DOCTYPE xmeml [" + declarations + "]><xmeml><sequence><name>&l10;</name></sequence></xmeml>";
    try {
        const std::string name = nameOfOnlySequence(text);
        ADD_FAILURE() << "parsed, name of " << name.size() << " bytes";
    } catch (const FCPError& error) {
        EXPECT_EQ(error.kind(), FCPError::Kind::parseFailed);
    }
}

TEST(HostileInput, ManyReferencesToALargeEntityStayBounded) {
    // 100 kB of entity text referenced 20,000 times would be 2 GB of names.
    const std::string big(100'000, 'x');
    std::string references;
    for (int i = 0; i < 20'000; ++i) {
        references += "&big;";
    }
    const std::string text = "<!DOCTYPE xmeml [<!ENTITY big \"" + big + "\">]><xmeml><sequence><name>" + references +
                             "</name></sequence></xmeml>";
    try {
        parseText(text);
        ADD_FAILURE() << "parsed";
    } catch (const FCPError& error) {
        EXPECT_EQ(error.kind(), FCPError::Kind::parseFailed);
        EXPECT_EQ(error.text(), "entity expansion exceeds 16 MB");
    }
}

// A parser that recurses per element could run out of stack here, which would end the whole test
// program instead of failing one test.
TEST(HostileInput, DeepNestingFails) {
    std::string text = "<xmeml><sequence>";
    for (int i = 0; i < 100'000; ++i) {
        text += "<a>";
    }
    text += "</sequence></xmeml>";
    try {
        parseText(text);
        ADD_FAILURE() << "parsed";
    } catch (const FCPError& error) {
        EXPECT_EQ(error.kind(), FCPError::Kind::parseFailed);
    }
}

}  // namespace
}  // namespace tovrin::xmeml
