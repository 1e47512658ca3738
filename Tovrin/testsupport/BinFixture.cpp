/*
 * Builds small bins in memory for the tests and writes them to disk. A bin starts as a list of
 * objects, and an object's position in it, counted from 1, is the number other objects refer to it
 * by; forward references, shared children and cycles are therefore just numbers. binBytes frames
 * such a list as a file, and writeFile stores the bytes. The two ready lists at the end depend on
 * their order: inserting an object shifts the number of each one after it, and the references and
 * root constants must follow.
 */
#include "Tovrin/testsupport/BinFixture.hpp"

#include <fstream>
#include <stdexcept>

#include "avb/AVBCodecs.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin::test {

using avb::AVBValue;

FixtureObject object(std::string classId, avb::AVBPropertyMap properties) {
    return FixtureObject{std::move(classId), std::move(properties), {}, false};
}

// The raw flag, not a filled payload, makes binBytes skip the codec, so an empty payload is still
// written as it is, with a length of 0.
FixtureObject rawObject(std::string classId, std::vector<std::uint8_t> payload) {
    return FixtureObject{std::move(classId), {}, std::move(payload), true};
}

avb::AVBPropertyMap props(std::vector<std::pair<std::string, avb::AVBValue>> entries) {
    avb::AVBPropertyMap map;
    // The key strings belong to `entries`, which is gone when the function returns, so the map
    // gets copied keys; the values can be moved out.
    for (auto& [key, value] : entries) map.set(avb::AVBKey::copy(key), std::move(value));
    return map;
}

// The fixtures' own texts are plain ASCII, which Mac Roman stores byte for byte.
AVBValue text(const std::string& value) {
    return AVBValue::string(value, avb::AVBStringForm::macRoman);
}

namespace {

// Overwrites four bytes in place, lowest byte first: 12 becomes 0C 00 00 00. The vector must
// already reach at + 4, as nothing grows here.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> binBytes(const std::vector<FixtureObject>& objects, std::uint32_t root) {
    // The header of a new bin: offset 22 holds the length n of the save text,
    // the object count and root index follow it, the objects start at 100 + n.
    const auto empty = avb::Kelmar::newBin(avb::AVBByteOrder::little)->serialize();
    // The length is a little-endian 16-bit number. Bytes 2C 01 give n = 300, which puts the object
    // count at 324, the root at 328 and the first object at 400.
    const std::size_t n = static_cast<std::size_t>(empty[22]) | (static_cast<std::size_t>(empty[23]) << 8);
    // Only the header is kept from the new bin; its count and root are then replaced to match the
    // given list.
    std::vector<std::uint8_t> out(empty.begin(), empty.begin() + static_cast<std::ptrdiff_t>(100 + n));
    put32(out, 24 + n, static_cast<std::uint32_t>(objects.size()));
    put32(out, 28 + n, root);
    for (const auto& o : objects) {
        // The loop below reads exactly four characters, so another length has to stop here. The
        // exception names the code at fault.
        if (o.classId.size() != 4) throw std::invalid_argument("class code " + o.classId);
        // The class code is stored back to front, as a little-endian 32-bit value: "CMPO" goes out
        // as O, P, M, C.
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(o.classId[static_cast<std::size_t>(i)]));
        std::vector<std::uint8_t> payload = o.payload;
        if (!o.raw) {
            // The byte order must match the header's, which newBin made little-endian above.
            auto encoded = avb::AVBCodecs::encode(o.classId, o.properties, avb::AVBByteOrder::little, avb::AVBData());
            payload.assign(encoded.bytes().begin(), encoded.bytes().end());
        }
        // The length counts the payload alone, without the eight bytes of class code and length
        // before it.
        append32(out, static_cast<std::uint32_t>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // one check covers both.
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::vector<FixtureObject> reelObjects() {
    // `component` is an object number, while `index` is the row's own number, starting at 1 in the
    // calls below.
    auto row = [](std::int32_t index, std::uint32_t component) {
        // Flags 0x005: the row stores "index" and "component".
        return props({{"component", AVBValue::ref(component)},
                      {"flags", AVBValue::int_(0x005)},
                      {"index", AVBValue::int_(index)}});
    };
    // From the root, #12 leads to the composition #9, then by its attributes #5 to the list #4 and
    // the markers #1 to #3. No object refers to #11, so following references from the root does
    // not reach it.
    return {
        object("TMBC"),                                                                                         // 1
        object("TMBC"),                                                                                         // 2
        object("TMBC"),                                                                                         // 3
        object("TMCS", props({{"items", AVBValue::refs({1, 2, 3})}})),                                          // 4
        object("ATTR", props({{"_TMP_CRM", AVBValue::ref(4)}})),                                                // 5
        object("SCLP", props({{"media_kind_id", AVBValue::int_(1)}})),                                          // 6
        object("SEQU", props({{"components", AVBValue::refs({6, 8})}, {"media_kind_id", AVBValue::int_(1)}})),  // 7
        object("SCLP", props({{"media_kind_id", AVBValue::int_(2)}})),                                          // 8
        object("CMPO", props({{"attributes", AVBValue::ref(5)},
                              {"mob_type_id", AVBValue::int_(2)},
                              {"name", text("Reel 3 cut")},
                              {"tracks", AVBValue::list({row(1, 7), row(2, 8)})},
                              {"usage_code", AVBValue::int_(0)}})),  // 9
        object("ATTR", props({{"_BACK", AVBValue::ref(12)}})),       // 10
        object("ATTR"),                                              // 11
        object("ABIN", props({{"attributes", AVBValue::ref(10)},
                              {"items", AVBValue::list({props({{"mob", AVBValue::ref(9)}})})}})),  // 12
    };
}

std::vector<FixtureObject> editObjects() {
    // `attributes` is the number of an ATTR object, placed just before its marker in the list
    // below: marker #4 names #3, #6 names #5 and #8 names #7.
    auto marker = [](std::int32_t offset, std::uint32_t attributes) {
        return object("TMBC",
                      props({{"attributes", AVBValue::ref(attributes)}, {"comp_offset", AVBValue::int_(offset)}}));
    };
    auto attributes = [](const std::string& comment, const std::string& color, const std::string& id) {
        return object(
            "ATTR",
            props({{"_ATN_CRM_COM", text(comment)}, {"_ATN_CRM_COLOR", text(color)}, {"_ATN_CRM_ID", text(id)}}));
    };
    // Flags 0x004: the row stores only "component".
    auto row = [](std::uint32_t component) {
        // Compared with 0x005 in reelObjects, bit 0x001 is clear, so these rows carry no "index".
        return props({{"component", AVBValue::ref(component)}, {"flags", AVBValue::int_(0x004)}});
    };
    // The numbers agree with each other: 90000 frames at 25 per second are 3600 seconds, or one
    // hour, and the length 150 is the 100-frame filler plus the 50-frame clip. The marker offsets
    // 5, 20 and 40 all stay below 100.
    return {
        object("TCCP", props({{"flags", AVBValue::int_(0)},
                              {"fps", AVBValue::int_(25)},
                              {"length", AVBValue::int_(150)},
                              {"media_kind_id", AVBValue::int_(3)},
                              {"start", AVBValue::int_(90000)}})),                                       // 1
        object("FILL", props({{"length", AVBValue::int_(100)}, {"media_kind_id", AVBValue::int_(1)}})),  // 2
        attributes("first", "Red", "ID-1"),                                                              // 3
        marker(5, 3),                                                                                    // 4
        attributes("second", "Green", "ID-2"),                                                           // 5
        marker(20, 5),                                                                                   // 6
        attributes("third", "Blue", "ID-3"),                                                             // 7
        marker(40, 7),                                                                                   // 8
        object("TMCS", props({{"items", AVBValue::refs({4, 6, 8})}})),                                   // 9
        object("SCLP", props({{"length", AVBValue::int_(50)},
                              {"media_kind_id", AVBValue::int_(1)},
                              {"start_time", AVBValue::int_(0)}})),                                              // 10
        object("SEQU", props({{"components", AVBValue::refs({2, 10})}, {"media_kind_id", AVBValue::int_(1)}})),  // 11
        object("CMPO", props({{"attributes", AVBValue::ref(14)},
                              {"mob_type_id", AVBValue::int_(1)},
                              {"name", text("Edit")},
                              {"tracks", AVBValue::list({row(1), row(11)})},
                              {"usage_code", AVBValue::int_(0)}})),                                 // 12
        object("ABIN", props({{"items", AVBValue::list({props({{"mob", AVBValue::ref(12)}})})}})),  // 13
        object("ATTR", props({{"_TMP_CRM", AVBValue::ref(9)}})),                                    // 14
    };
}

}  // namespace tovrin::test
