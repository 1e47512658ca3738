#pragma once
// Compositions for the companion timeline and its exports: a picture track of
// clips and gaps whose clips resolve through master and file source mobs to
// media files, a Timecode track, an event slot of comment markers and SubCap
// captions. Header-only, so the benchmarks and the fuzz seeds build the same
// documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/tests/MobGraphFixture.hpp"
#include "platform/Random.hpp"
#include "testing/Bytes.hpp"
#include "testing/SourceTree.hpp"

namespace tovrin::aaf::companiontest {

using mobgraphtest::Bytes;
using mobgraphtest::DocumentBuilder;
using mobgraphtest::mobID;

inline Bytes withIdentifier(const AAFAuid& id) {
    Bytes bytes{0xEE, 0xEE};
    bytes.insert(bytes.end(), id.bytes.begin(), id.bytes.end());
    return bytes;
}

struct Composition {
    DocumentBuilder b;
    std::string path;
    std::uint32_t nextMob = 100;
    std::uint32_t nextSlot = 1;
    std::optional<std::string> eventSequence;
    std::pair<std::int64_t, std::int64_t> eventRate{25, 1};  // of the event slot the first marker makes

    explicit Composition(std::string_view name = "Cut") { path = b.composition(name, mobID(1)); }

    // A picture (or sound) slot at `rate`, holding an empty Sequence.
    std::string sequenceTrack(std::int64_t rateNumerator = 25, std::int64_t rateDenominator = 1,
                              const AAFAuid& kind = AAFClassIDs::pictureDataDef) {
        const std::string slot = b.slot(path, nextSlot++, rateNumerator, rateDenominator);
        return b.segment(slot, AAFClassIDs::sequence, kind, std::nullopt);
    }

    // A clip of `length` frames from `start` on a file at `url` (a master mob
    // and a file source mob of its own, with the media rate when given); an
    // empty `url` gives the source mob no locator.
    std::string clip(const std::string& sequence, std::int64_t length, std::int64_t start, std::string_view url,
                     std::optional<std::pair<std::int64_t, std::int64_t>> mediaRate = std::nullopt,
                     std::optional<std::string_view> name = std::nullopt) {
        const Bytes sourceID = mobID(nextMob++);
        const Bytes masterID = mobID(nextMob++);
        b.fileSource(std::nullopt, sourceID, url.empty() ? std::nullopt : std::optional(url), mediaRate, 100000);
        b.masterOf(name ? *name : std::string_view("Clip"), masterID, sourceID, 100000);
        return b.sourceClip(sequence, length, masterID, start, 1);
    }

    // A Timecode track starting at `start`, its Drop stored as `drop` (none
    // when empty).
    void timecode(std::int64_t start, const Bytes& drop, std::int64_t rateNumerator = 25,
                  std::int64_t rateDenominator = 1) {
        const std::string slot = b.slot(path, nextSlot++, rateNumerator, rateDenominator);
        const std::string tc = b.segment(slot, AAFClassIDs::timecode, mobgraphtest::timecodeKind(), 1000000);
        b.setInt64(tc, AAFPropertyPID::timecodeStart, start);
        if (!drop.empty()) b.set(tc, AAFPropertyPID::drop, drop);
    }

    // A comment marker at `position` in the event slot, with its attributes.
    std::string marker(std::int64_t position, std::initializer_list<std::pair<std::string_view, std::string_view>> crm,
                       const AAFAuid& classID = AAFClassIDs::commentMarker) {
        if (!eventSequence) {
            const std::string slot = b.slot(path, 1000, eventRate.first, eventRate.second, AAFClassIDs::eventMobSlot);
            eventSequence = b.segment(slot, AAFClassIDs::sequence, AAFAuid{}, std::nullopt);
        }
        const std::string marker = b.component(*eventSequence, classID, AAFAuid{}, std::nullopt);
        b.setInt64(marker, AAFPropertyPID::eventPosition, position);
        for (const auto& [name, value] : crm) {
            const std::string element = b.element(marker, AAFPropertyPID::commentMarkerAttributes, "Attributes", {});
            b.setText(element, AAFPropertyPID::taggedValueName, name);
            b.set(element, AAFPropertyPID::taggedValueValue, mobgraphtest::indirectText(value));
        }
        return marker;
    }

    // A SubCap caption of `length` frames holding `text`, next in `sequence`.
    std::string caption(const std::string& sequence, std::int64_t length, std::string_view text) {
        const std::string group =
            b.component(sequence, AAFClassIDs::operationGroup, AAFClassIDs::pictureDataDef, length);
        b.set(group, AAFPropertyPID::operationDefinition, withIdentifier(AAFClassIDs::subCapEffect));
        const std::string parameter =
            b.element(group, AAFPropertyPID::parameters, "Parameters", AAFClassIDs::constantValue);
        b.set(parameter, AAFPropertyPID::parameterDefinition, withIdentifier(AAFClassIDs::subCapTextParameter));
        b.set(parameter, AAFPropertyPID::constantValue, mobgraphtest::indirect(mobgraphtest::utf16(text)));
        return group;
    }
};

// The benchmarks' composition: `clips` clips on one picture track, every
// tenth followed by a gap, each on a file of its own, and `markers` comment
// markers spread over the track.
inline void buildLargeComposition(Composition& c, int clips, int markers) {
    const std::string sequence = c.sequenceTrack();
    c.timecode(90000, Bytes{0});
    std::int64_t end = 0;
    for (int i = 0; i < clips; ++i) {
        const std::string url = "file:///Volumes/Media/clip" + std::to_string(i) + ".mxf";
        c.clip(sequence, 50, i * 7 % 1000, url);
        end += 50;
        if (i % 10 == 9) {
            c.b.filler(sequence, 5);
            end += 5;
        }
    }
    for (int i = 0; i < markers; ++i) {
        const std::string position = std::to_string(i);
        c.marker(end * i / std::max(markers, 1), {{"_ATN_CRM_COM", "note " + position},
                                                  {"_ATN_CRM_COLOR", i % 2 ? "Red" : "Green"},
                                                  {"_ATN_CRM_USER", "editor"},
                                                  {"_ATN_CRM_ID", "ID" + position}});
    }
}

}  // namespace tovrin::aaf::companiontest

namespace tovrin::aaf::companiontest {

// A deterministic random source: every UUID it makes differs from the last,
// and two sources made alike give the same sequence.
inline platform::RandomSource countingRandom(std::uint64_t after = 0) {
    auto counter = std::make_shared<std::uint64_t>(after);
    return [counter](std::span<std::uint8_t> out) {
        ++*counter;
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = i < 8 ? static_cast<std::uint8_t>(*counter >> (8 * i)) : 0;
        }
    };
}

}  // namespace tovrin::aaf::companiontest

namespace tovrin::aaf::companiontest {

// The golden file of that name, in "golden" beside this header.
inline std::filesystem::path goldenPath(std::string_view name) {
    return tovrin::testing::sourcePath("aaf/tests/golden") / name;
}

// Compares with a golden file; TOVRIN_UPDATE_GOLDEN=1 writes it instead.
inline void expectGolden(std::string_view name, const std::string& actual) {
    const std::filesystem::path golden = goldenPath(name);
    if (std::getenv("TOVRIN_UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << actual;
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << golden << "; run with TOVRIN_UPDATE_GOLDEN=1 to write it";
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_BYTES_EQ(tovrin::testing::asBytes(expected.str()), tovrin::testing::asBytes(actual));
}

}  // namespace tovrin::aaf::companiontest
