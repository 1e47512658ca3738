#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "avb/AVBCodecs.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/AVBWriter.hpp"

namespace tovrin::avb {
namespace {

// Distinct keys in descending order, each stored with the two-zero-byte
// prefix: every key has a form of its own to remember, and each lands before
// all the keys seen so far. Decoding must stay near-linear (the CTest timeout
// catches a quadratic).
TEST(HostileAttributes, ManyKeysWithFormsInDescendingOrderDecodeQuickly) {
    constexpr std::uint32_t kEntries = 300'000;
    AVBWriter w(AVBByteOrder::big);
    w.writeUInt8(0x02);
    w.writeUInt8(0x01);
    w.writeUInt32(kEntries);
    for (std::uint32_t i = 0; i < kEntries; ++i) {
        const std::string digits = std::to_string(1'000'000 + kEntries - i);
        w.writeUInt32(1);  // int
        w.writeUInt16(static_cast<std::uint16_t>(digits.size() + 2));
        w.writeUInt8(0);
        w.writeUInt8(0);
        for (char c : digits) w.writeUInt8(static_cast<std::uint8_t>(c));
        w.writeUInt32(i);
    }
    w.writeUInt8(0x03);

    const AVBPropertyMap map = AVBCodecs::decodeAttributes(AVBData(w.take()), AVBByteOrder::big);
    EXPECT_EQ(map.size(), kEntries + 2);  // the entries, their forms and their stored order
    const AVBPropertyMap* forms = dictValue(map, "__key_forms");
    ASSERT_NE(forms, nullptr);
    EXPECT_EQ(forms->size(), kEntries);
    EXPECT_EQ(textValue(*forms, "1000001"), "utf8Prefixed");
    EXPECT_EQ(intValue(map, "1000001"), static_cast<std::int32_t>(kEntries - 1));
}

}  // namespace
}  // namespace tovrin::avb
