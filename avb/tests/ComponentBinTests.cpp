// Timeline objects inside whole bins: a composition walked from its track to
// its clips, and every timeline object of the sample bins decoding and
// re-encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "ComponentTestSupport.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/Kelmar.hpp"
#include "avb/codecs/AVBCodecFamilies.hpp"
#include "avb/tests/KelmarTestAccess.hpp"

namespace tovrin::avb {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

// Writes the leading fields shared by the component payloads below. The calls follow payload
// order, so this has to run before a class adds its own levels.
void componentLevel(Fixture& f, std::string_view name, std::uint32_t attributes = 0) {
    f.level(3).ref("left_bob", 0).ref("right_bob", 0).i16("media_kind_id", 1).rate(2997, -2);
    f.string("name", name).string("effect_id", "").ref("attributes", attributes).ref("session_attrs", 0);
    f.ref("precomputed", 0);
}

// Builds the root through the real encoder, with one item that refers to the given mob. Both bin
// builders pass 2, the object added right after the root; in caseBin that is simply the first
// case, whatever its class.
AVBBytes binRoot(AVBByteOrder order, std::uint32_t mob) {
    AVBPropertyMap item;
    item.set("mob", AVBValue::ref(mob));
    item.set("x", AVBValue::int_(10));
    item.set("y", AVBValue::int_(20));
    AVBPropertyMap bin;
    bin.set("items", AVBValue::list({item}));
    return AVBCodecs::encodeBin("ABIN", bin, order);
}

// 1 ABIN → 2 CMPO (track 1 → 3) → 3 SEQU [4, 5, 6] → 4 SCLP, 5 FILL, 6 TKFX
// (track → 7) → 7 SCLP; 8 PRCL, 9 APOS and 10 FXPS hang off nothing.
test::BinBuilder timelineBin(AVBByteOrder order) {
    test::BinBuilder bin;
    bin.order = order;
    // Gives each object a fresh Fixture in the bin's own byte order. A payload in the other order
    // would not decode under the bin's header.
    auto payload = [&](const std::function<void(Fixture&)>& build) {
        Fixture f(order);
        build(f);
        return f.bytes();
    };
    // Takes hi before lo, although the payload stores lo first. The walk test reads 0x3333 as the
    // hi half of object 4 and 0x6666 as the lo half of object 7, so swapped halves would show.
    auto sourceClip = [&](std::uint32_t hi, std::uint32_t lo) {
        return payload([&](Fixture& f) {
            componentLevel(f, "");
            f.level(1).i32("length", 100);
            f.level(3).u32("mob_id_lo", lo).u32("mob_id_hi", hi).i16("track_id", 1).i32("start_time", 0);
            f.raw({0x01, 0x01}).mobID().end();
        });
    };
    // Objects are numbered from 1 in the order they are added, and the references below are plain
    // numbers. Inserting an object or moving one means renumbering the references to those after
    // it.
    bin.add("ABIN", binRoot(order, 2));
    bin.add("CMPO", payload([](Fixture& f) {
                componentLevel(f, "Timeline");
                f.level(8).byte("mc_mode", 0).i32("length", 300).i32("num_scalars", 0).count32(1);
                // The flags tell which track fields follow: 0x0005 goes with an index and a
                // component, while the effect's 0x0004 further down goes with a component alone.
                // Flags and fields have to change together.
                f.u16("flags", 0x0005).i16("index", 1).ref("component", 3);
                f.level(2).u32("mob_id_lo", 0x1111).u32("mob_id_hi", 0x2222).u32("last_modified", 1709647629);
                f.byte("mob_type_id", 1).i32("usage_code", 0).ref("descriptor", 0);
                f.ext(0x01, 0x47).u32("creation_time", 1709640000).raw({0x01, 0x02}).mobID(0x55).end();
            }));
    bin.add("SEQU", payload([](Fixture& f) {
                componentLevel(f, "V1");
                f.level(3).refs("components", {4, 5, 6}).end();
            }));
    bin.add("SCLP", sourceClip(0x3333, 0x4444));
    bin.add("FILL", payload([](Fixture& f) {
                componentLevel(f, "");
                f.level(1).i32("length", 50).raw({0x02, 0x01, 0x03});
            }));
    bin.add("TKFX", payload([](Fixture& f) {
                componentLevel(f, "Dissolve");
                f.level(8).byte("mc_mode", 0).i32("length", 150).i32("num_scalars", 0).count32(1);
                // The effect has a track of its own, leading to a clip that the sequence does not
                // list. The walk test follows it to check track rows on a class other than CMPO.
                f.u16("flags", 0x0004).ref("component", 7);
                f.level(6).i32("a", 0).i32("b", 0).i16("c", 0).i32("d", 0).i32("e", 0).i16("f", 0).i16("g", 0);
                // The keyframes field refers to object 10, so the FXPS has to remain the tenth
                // object added.
                f.byte("h", 0).boolean("i", false).ref("keyframes", 10).boolean("j", false).boolean("k", false).end();
            }));
    bin.add("SCLP", sourceClip(0x5555, 0x6666));
    bin.add("PRCL", payload([](Fixture& f) {
                componentLevel(f, "");
                f.level(1).i32("length", 10);
                f.level(1).i32("interp_kind", 1).i16("value_type", 2).count32(1).i32("a", 0).i32("b", 1).i32("c", 25);
                f.float64("value", 0.5).count16(0).end();
            }));
    // This class and FXPS do not start with the shared component fields, so componentLevel is not
    // called for them.
    bin.add("APOS", payload([](Fixture& f) { f.level(1).u32("mob_id_lo", 1).u32("mob_id_hi", 2).end(); }));
    bin.add("FXPS", payload([](Fixture& f) { f.level(0x12).i32("a", 0).i32("b", 0).count32(0).i32("c", 0).end(); }));
    return bin;
}

// The root bin, then one object per canonical case of the given families.
test::BinBuilder caseBin(AVBByteOrder order, const std::vector<const std::vector<test::CodecCase>*>& families) {
    test::BinBuilder bin;
    bin.order = order;
    bin.add("ABIN", binRoot(order, 2));
    for (const auto* cases : families) {
        for (const auto& c : *cases) {
            // A new Fixture for each case keeps one payload from running into the next.
            Fixture f(order);
            c.build(f);
            bin.add(c.classId, f.bytes());
        }
    }
    return bin;
}

// Built once and handed out by reference; the inner lists hold pointers, so the families can be
// joined without copying their cases. The names end up in the seed file names, and differ from the
// hyphenated family names that timelineClassIds compares with.
const std::vector<std::pair<std::string, std::vector<const std::vector<test::CodecCase>*>>>& familyCases() {
    static const std::vector<std::pair<std::string, std::vector<const std::vector<test::CodecCase>*>>> families = {
        {"component", {&test::componentCodecCases()}},
        {"track_group", {&test::trackGroupCodecCases()}},
        {"effect_parameter", {&test::effectParameterCodecCases()}},
        {"position", {&test::positionCodecCases()}},
    };
    return families;
}

// Flattens the families into one list, so that a single bin carries the cases of all four.
test::BinBuilder everyClassBin(AVBByteOrder order) {
    std::vector<const std::vector<test::CodecCase>*> all;
    for (const auto& [name, cases] : familyCases()) all.insert(all.end(), cases.begin(), cases.end());
    return caseBin(order, all);
}

TEST(TimelineBinTest, EveryClassDecodesInsideABinAndReencodesByteForByte) {
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        SCOPED_TRACE(test::orderName(order));
        const AVBBytes bytes = everyClassBin(order).build();
        auto doc = Kelmar::parse(bytes);
        // Keeps the loops below from passing on a bin that came out nearly empty.
        ASSERT_GT(doc->chunks().size(), 40u);
        for (const auto& chunk : doc->chunks()) {
            const AVBChunk& decoded = doc->chunk(chunk.index);
            EXPECT_FALSE(decoded.decodeFailed)
                << "#" << chunk.index << " " << chunk.classId << ": " << test::describe(decoded.properties);
        }
        // Marking the objects dirty makes serialize encode them from their decoded properties.
        // Without it the stored payloads could be copied through, and equal bytes would say
        // nothing about the encoders.
        for (auto& chunk : KelmarTestAccess::chunks(*doc)) chunk.isDirty = true;
        // Hex text keeps a failure readable, which raw bytes would not.
        EXPECT_EQ(test::toHex(doc->serialize()), test::toHex(bytes));
    }
}

TEST(TimelineBinTest, CompositionWalksToItsClipsAndReencodesByteForByte) {
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        SCOPED_TRACE(test::orderName(order));
        const AVBBytes bytes = timelineBin(order).build();
        auto doc = Kelmar::parse(bytes);
        for (const auto& chunk : doc->chunks()) {
            const AVBChunk& decoded = doc->chunk(chunk.index);
            EXPECT_FALSE(decoded.decodeFailed)
                << "#" << chunk.index << " " << chunk.classId << ": " << test::describe(decoded.properties);
        }
        // Composition → its track's component (the sequence) → the sequence's clips.
        const AVBPropertyMap& composition = doc->chunk(2).properties;
        EXPECT_EQ(*composition.find("mob_type_id"), AVBValue::int_(1));
        const auto trackComponent = refValue(doc->trackRow(2, 0), "component");
        // The reference is dereferenced below, so a missing or wrong one has to end the test here.
        // The same holds for the null check on the component list and for the effect's track.
        ASSERT_EQ(trackComponent, 3u);
        const auto* components = refsValue(doc->chunk(*trackComponent).properties, "components");
        ASSERT_NE(components, nullptr);
        ASSERT_EQ(*components, (std::vector<std::uint32_t>{4, 5, 6}));
        EXPECT_EQ(doc->chunk(4).classId, "SCLP");
        EXPECT_EQ(*doc->chunk(4).properties.find("mob_id_hi"), AVBValue::uint(0x3333));
        const auto effectTrack = refValue(doc->trackRow(6, 0), "component");
        ASSERT_EQ(effectTrack, 7u);
        EXPECT_EQ(*doc->chunk(7).properties.find("mob_id_lo"), AVBValue::uint(0x6666));

        // Unedited, and with every object re-encoded, the file comes out the same.
        EXPECT_EQ(test::toHex(doc->serialize()), test::toHex(bytes));
        // Set after the plain serialize has been checked. Done earlier, the first comparison would
        // also run through the encoders and no longer cover the unedited case.
        for (auto& chunk : KelmarTestAccess::chunks(*doc)) chunk.isDirty = true;
        EXPECT_EQ(test::toHex(doc->serialize()), test::toHex(bytes));
    }
}

// Writes the bins as seeds of the bin parser's fuzz target when
// TOVRIN_WRITE_FUZZ_SEEDS names the seed folder.
TEST(TimelineBinTest, WritesFuzzSeedsOnRequest) {
    const char* folder = std::getenv("TOVRIN_WRITE_FUZZ_SEEDS");
    if (!folder) GTEST_SKIP() << "TOVRIN_WRITE_FUZZ_SEEDS is not set";
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        const std::string suffix = order == AVBByteOrder::little ? "_le" : "_be";
        // Small bins run faster under the fuzzer: the chain, then one per family.
        std::vector<std::pair<std::string, AVBBytes>> seeds = {{"timeline_chain", timelineBin(order).build()}};
        // With the chain this makes five seeds per byte order, ten files in all, named for example
        // timeline_chain_le and timeline_position_be.
        for (const auto& [name, cases] : familyCases())
            seeds.emplace_back("timeline_" + name, caseBin(order, cases).build());
        for (const auto& [name, bytes] : seeds) {
            const fs::path path = fs::path(folder) / (name + suffix);
            // Opening a stream does not create folders, so the seed folder has to exist already;
            // otherwise the check below fails and names the path.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            ASSERT_TRUE(out.good()) << path;
        }
    }
}

// TOVRIN_SAMPLES must be set before this is called, because a path can't be built from a null
// pointer. A missing avb folder gives an empty list, which the caller reports as a failure. The
// extension is compared exactly, so .AVB is passed over.
std::vector<fs::path> sampleBins() {
    std::vector<fs::path> bins;
    const fs::path folder = fs::path(std::getenv("TOVRIN_SAMPLES")) / "avb";
    if (!fs::is_directory(folder)) return bins;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".avb") bins.push_back(entry.path());
    // Directory iteration has no fixed order; sorting makes runs and their messages comparable.
    std::sort(bins.begin(), bins.end());
    return bins;
}

// The class codes of the timeline families.
std::set<std::string, std::less<>> timelineClassIds() {
    // The transparent comparator lets the tests look up a chunk's class code without first turning
    // it into a std::string.
    std::set<std::string, std::less<>> ids;
    for (const auto& family : codecs::codecFamilies()) {
        // Families are chosen by name, so one that is renamed would drop out of the sample tests
        // without an error here. The final check in the next test notices that for CMPO, SEQU and
        // SCLP.
        if (family.name == "component" || family.name == "track-group" || family.name == "effect-parameter" ||
            family.name == "position")
            for (auto id : family.classIds) ids.emplace(id);
    }
    return ids;
}

// Every timeline object of every sample bin decodes, and its decoded map
// encodes to a payload that decodes to the same map again.
TEST(TimelineBinTest, SampleBinsDecodeEveryTimelineObject) {
    if (!std::getenv("TOVRIN_SAMPLES")) GTEST_SKIP() << "TOVRIN_SAMPLES is not set";
    const auto bins = sampleBins();
    ASSERT_FALSE(bins.empty()) << "no .avb files under $TOVRIN_SAMPLES/avb";
    const auto ids = timelineClassIds();
    std::map<std::string, int> seen;
    for (const auto& path : bins) {
        SCOPED_TRACE(path.string());
        auto doc = Kelmar::load(path);
        const AVBByteOrder order = doc->header().byteOrder;
        // Object numbers start at 1, so the loop runs up to and including the count.
        for (std::uint32_t k = 1; k <= doc->chunks().size(); ++k) {
            const AVBChunk& chunk = doc->chunk(k);
            if (!ids.contains(chunk.classId)) continue;
            SCOPED_TRACE("object #" + std::to_string(k) + " (" + chunk.classId + ")");
            ++seen[chunk.classId.text()];
            // The message is built only when the check fails, which is when _decode_error is
            // looked up. For an object that decoded, the lookup does not run.
            ASSERT_FALSE(chunk.decodeFailed) << chunk.properties.find("_decode_error")->displayText();
            // Declared outside the macro, because ASSERT_NO_THROW puts its statement in a block of
            // its own and the result is needed afterwards.
            AVBData encoded;
            ASSERT_NO_THROW(encoded = AVBCodecs::encode(chunk.classId, chunk.properties, order, doc->payload(chunk)));
            // Compares decoded maps, not bytes, so a payload that is laid out differently but
            // means the same passes. The stricter byte comparison is left to the next test.
            EXPECT_EQ(AVBCodecs::decode(chunk.classId, encoded, order), chunk.properties);
        }
    }
    // Looking up a class that never occurred inserts a zero, so it fails this check instead of
    // going unnoticed.
    for (const char* id : {"CMPO", "SEQU", "SCLP"}) EXPECT_GT(seen[id], 0) << id << " never seen in the samples";
}

// The bins of the otio-pr1338 folder were written by Media Composer; every
// timeline object in them (17 of these classes, about 2,500 objects) encodes
// back to its stored payload byte for byte, so nothing the codecs keep differs
// from what that writer stores.
TEST(TimelineBinTest, MediaComposerTimelineObjectsReencodeByteForByte) {
    if (!std::getenv("TOVRIN_SAMPLES")) GTEST_SKIP() << "TOVRIN_SAMPLES is not set";
    const fs::path folder = fs::path(std::getenv("TOVRIN_SAMPLES")) / "avb" / "otio-pr1338";
    // The folder is optional here and its absence skips the test, whereas an empty sample set
    // fails the one before.
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no otio-pr1338 folder";
    const auto ids = timelineClassIds();
    std::size_t objects = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".avb") continue;
        SCOPED_TRACE(entry.path().filename().string());
        auto doc = Kelmar::load(entry.path());
        for (std::uint32_t k = 1; k <= doc->chunks().size(); ++k) {
            const AVBChunk& chunk = doc->chunk(k);
            // Objects that failed to decode are passed over, since the previous test searches this
            // folder too and reports them.
            if (!ids.contains(chunk.classId) || chunk.decodeFailed) continue;
            ++objects;
            const AVBData encoded =
                AVBCodecs::encode(chunk.classId, chunk.properties, doc->header().byteOrder, doc->payload(chunk));
            const AVBData storedData = doc->payload(chunk);
            const auto stored = storedData.bytes();
            const auto written = encoded.bytes();
            // The comparison stops at the first difference or at the shorter end, so both
            // iterators have to be at their ends. With 10 stored bytes and 12 written ones that
            // begin alike, the stored side is finished but the written side is not, and the
            // message gives offset 10.
            const auto diff = std::mismatch(stored.begin(), stored.end(), written.begin(), written.end());
            EXPECT_TRUE(diff.first == stored.end() && diff.second == written.end())
                << "object #" << k << " (" << chunk.classId << ") differs at payload offset "
                << (diff.first - stored.begin()) << " (sizes " << stored.size() << " and " << written.size() << ")";
        }
    }
    // A folder without matching objects would otherwise pass without comparing anything.
    EXPECT_GT(objects, 0u);
}

}  // namespace
}  // namespace tovrin::avb
