// Every property of a known type in every AAF sample shows as that type
// reads it: no number shown as a boolean, no rational as one big integer, no
// fixed-size value as a bare byte count.
#include <gtest/gtest.h>

#include <regex>

#include "aaf/AAFTypedValues.hpp"
#include "aaf/Ostrel.hpp"
#include "testing/Samples.hpp"

namespace tovrin::aaf {
namespace {

TEST(AAFTypedSampleTest, KnownTypesNeverShowAsGuessesOrByteCounts) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    const std::regex rational("-?[0-9]+/-?[0-9]+");
    const std::regex whole("-?[0-9]+");
    const std::regex boolean("true|false|[0-9]+");
    const std::regex bytes("<[0-9]+ bytes>");
    const std::regex integerType("U?Int(8|16|32|64)|LengthType|PositionType");
    std::size_t typed = 0;
    for (const auto& file : samples.files) {
        SCOPED_TRACE(file.filename().string());
        const auto document = Ostrel::openURL(file);
        for (const auto& [path, object] : document->objects()) {
            for (const AAFProperty& property : object.properties) {
                const AAFTypedText text = AAFTypedValues::propertyText(*document, object, property);
                if (text.source == AAFTypeSource::guess) continue;
                ++typed;
                const std::string where = std::string(path) + " pid " + std::to_string(property.pid) + " (" +
                                          text.typeName + "): " + text.text;
                if (text.typeName == "Rational") {
                    EXPECT_TRUE(std::regex_match(text.text, rational)) << where;
                }
                if (std::regex_match(text.typeName, integerType)) {
                    EXPECT_TRUE(std::regex_match(text.text, whole)) << where;
                }
                if (text.typeName == "Boolean") {
                    EXPECT_TRUE(std::regex_match(text.text, boolean)) << where;
                }
                // Byte data, and indirect values that hold byte data, are what they show.
                static const std::regex byteData("UInt8Array|DataValue|Opaque|Indirect|Stream|.*BagOfBits");
                if (!std::regex_match(text.typeName, byteData)) {
                    EXPECT_FALSE(std::regex_match(text.text, bytes)) << where;
                }
            }
        }
    }
    EXPECT_GT(typed, 0u);
}

}  // namespace
}  // namespace tovrin::aaf
