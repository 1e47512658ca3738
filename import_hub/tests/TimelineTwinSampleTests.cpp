// The same timeline saved by Media Composer as an AAF file and as a bin gives
// the same clips through either toolkit where effects change their speed: a
// clip's length on the timeline and the first media frame it shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBDravis.hpp"
#include "avb/exports/AVBOTIOExport.hpp"
#include "testing/Samples.hpp"

namespace tovrin {
namespace {

template <class Timeline>
std::vector<std::string> clipsOf(const Timeline& timeline) {
    std::vector<std::string> clips;
    for (const auto& segment : timeline.track.segments) {
        clips.push_back(std::string(rawValue(segment.kind)) + " " + std::to_string(segment.durationFrames) + "@" +
                        std::to_string(segment.sourceStartFrames));
    }
    return clips;
}

TEST(TimelineTwinSamples, EffectsOfSpeed) {
    TOVRIN_SAMPLES_OR_SKIP(aafSamples, "aaf", testing::withExtension({".aaf"}));
    TOVRIN_SAMPLES_OR_SKIP(avbSamples, "avb", testing::withExtension({".avb"}));
    int compared = 0;
    for (const auto& aafPath : aafSamples.files) {
        const std::string stem = aafPath.stem().string();
        if (stem.find("speed") == std::string::npos && stem.find("warp") == std::string::npos &&
            stem.find("effect") == std::string::npos)
            continue;
        for (const auto& avbPath : avbSamples.files) {
            if (avbPath.stem() != stem) continue;
            SCOPED_TRACE(stem);
            const auto aafDocument = aaf::Ostrel::openURL(aafPath);
            const auto compositions = aaf::AAFDravis::listCompositions(*aafDocument);
            const auto bin = avb::Kelmar::load(avbPath);
            const auto sequences = avb::AVBDravis::listCompositions(*bin);
            ASSERT_EQ(compositions.size(), 1u);
            ASSERT_EQ(sequences.size(), 1u);
            const auto tracks = aaf::AAFDravis::listTracks(*aafDocument, compositions[0].path);
            ASSERT_EQ(tracks.size(), avb::AVBOTIOExport::listTracks(*bin, sequences[0].index).size());
            for (const auto& track : tracks) {
                SCOPED_TRACE(track.name);
                const auto fromAAF =
                    aaf::AAFDravis::buildTimeline(*aafDocument, compositions[0].path, {track.index, false, false});
                const auto fromBin = avb::AVBOTIOExport::buildTimeline(*bin, sequences[0].index, {track.index, false});
                EXPECT_EQ(clipsOf(fromAAF), clipsOf(fromBin));
            }
            ++compared;
        }
    }
    if (compared == 0) GTEST_SKIP() << "no twins whose names speak of speed or effects among the samples";
}

}  // namespace
}  // namespace tovrin
