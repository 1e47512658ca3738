#include <gtest/gtest.h>

#include <string>

#include "xmeml/FCPError.hpp"
#include "xmeml/tests/XmemlTestSupport.hpp"

namespace tovrin::xmeml {
namespace {

using testing::parseBody;

// Each nested file's name takes in the large text again: one level per read
// made a 4 MB document take minutes.
TEST(HostileInputRegression, NestedFileNamesFailInsteadOfRereadingText) {
    const int depth = 120;
    std::string body = "<sequence id=\"s\"><name>s</name></sequence>";
    for (int i = 0; i < depth; ++i) {
        body += "<file id=\"f" + std::to_string(i) + "\"><name>";
    }
    body += std::string(4'000'000, 'x');
    for (int i = 0; i < depth; ++i) {
        body += "</name></file>";
    }
    try {
        parseBody(body);
        ADD_FAILURE() << "parsed";
    } catch (const FCPError& error) {
        EXPECT_EQ(error.kind(), FCPError::Kind::parseFailed);
        EXPECT_EQ(error.text(), "nested elements repeat more than 4 times the document's text");
    }
}

}  // namespace
}  // namespace tovrin::xmeml
