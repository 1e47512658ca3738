/*
 * Checks how marker attributes and the record of a marker's origin become JSON. Attribute texts
 * turn into numbers only under certain names and only if the whole text is a 64-bit integer. The
 * envelope around them is written as compact text with sorted keys, leaves out its absent fields
 * and holds the vendor's description as a nested text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "otio/MarkerProvenance.hpp"

namespace tovrin::otio {
namespace {

TEST(MarkerProvenance, IntegerAttributes) {
    // A text that is no plain integer is kept as it is, never cut down or set to 0.
    // 9223372036854775808 is one above the highest 64-bit value and so stays a text too.
    const std::vector<std::pair<std::string, Json>> lengths{
        {"12", 12},
        {"+12", 12},
        {"-3", -3},
        {"9223372036854775807", 9223372036854775807},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", "9223372036854775808"},
        {" 12", " 12"},
        {"12a", "12a"},
        {"-", "-"},
        {"", ""},
        {"1.5", "1.5"},
    };
    for (const auto& [text, value] : lengths) EXPECT_EQ(attributeValue("_ATN_CRM_LENGTH", text), value) << text;
    EXPECT_EQ(attributeValue("_ATN_CRM_LONG_CREATE_DATE", "7"), 7);
    // With true as second argument, digits past the 64-bit range are held at the nearest bound;
    // text that is not a number still gives none.
    EXPECT_EQ(parseDecimalInteger("99999999999999999999", true), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parseDecimalInteger("-99999999999999999999", true), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parseDecimalInteger("-9x", true), std::nullopt);
    EXPECT_EQ(attributeValue("_ATN_CRM_TC", "12"), "12");
    // The name decides, not the text: the same "3" is a number as a length and stays text as a
    // comment.
    EXPECT_EQ(attributeList({{"_ATN_CRM_LENGTH", "3"}, {"_ATN_CRM_COM", "3"}}),
              (Json{{"_ATN_CRM_COM", "3"}, {"_ATN_CRM_LENGTH", 3}}));
}

TEST(MarkerProvenance, OuterObject) {
    MarkerProvenanceEnvelope envelope{"V1", "avid", std::nullopt, "Blue", std::nullopt, std::nullopt};
    // The inner quotes are escaped because the AAF object is a text within the text.
    EXPECT_EQ(markerProvenanceText(envelope, "AAF", Json{{"Position", 3}}),
              R"({"originalColor":"Blue","source":"avid","trackLabel":"V1",)"
              R"("vendorNamespaces":{"AAF":"{\"Position\":3}"}})");
    envelope = {"V2", "avid", "ID", std::nullopt, "ed", "1/2"};
    EXPECT_EQ(markerProvenanceText(envelope, "AAF", Json::object()),
              R"({"date":"1\/2","externalId":"ID","source":"avid","trackLabel":"V2","user":"ed",)"
              R"("vendorNamespaces":{"AAF":"{}"}})");
    // A description that cannot be written is "{}"; text that is not UTF-8
    // is mended, never dropped.
    EXPECT_EQ(markerProvenanceText({"V\xFF", "avid", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "AAF",
                                   Json{{"x", std::nan("")}}),
              "{\"source\":\"avid\",\"trackLabel\":\"V\xEF\xBF\xBD\",\"vendorNamespaces\":{\"AAF\":\"{}\"}}");
    EXPECT_EQ(descriptiveMetadataDefinition()["Identification"], "01030201-1000-0000-060e-2b3404010101");
}

}  // namespace
}  // namespace tovrin::otio
