// The same timeline saved by Media Composer as an AAF file and as a bin is
// one timeline seen twice: every composition and track of the pair flattens
// into the same companion timeline through either toolkit, but for what the
// two files really hold differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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

// What the companion project says of a track: its name, and each segment's
// kind, name, length, source start, media path and muting, and each marker's
// frame, length, name, colour and track.
template <class Timeline>
std::vector<std::string> trackLines(const Timeline& timeline, bool withPaths = true) {
    std::vector<std::string> lines{"track " + timeline.track.name + " " + timeline.track.kind};
    for (const auto& segment : timeline.track.segments) {
        std::string line = std::string(rawValue(segment.kind)) + " " + segment.name + " " +
                           std::to_string(segment.durationFrames) + "@" + std::to_string(segment.sourceStartFrames);
        if (withPaths && segment.mediaPath) line += " " + *segment.mediaPath;
        if (!segment.enabled) line += " (muted)";
        lines.push_back(std::move(line));
    }
    for (const auto& marker : timeline.track.markers) {
        lines.push_back("marker " + std::to_string(marker.frameIn) + "+" + std::to_string(marker.length) + " " +
                        marker.name + " " + marker.color + " " +
                        (marker.provenance ? marker.provenance->trackLabel : std::string("-")));
    }
    return lines;
}

// The lines where the two differ, in order: "AAF: " or "bin: " and the line.
std::string differences(const std::vector<std::string>& fromAAF, const std::vector<std::string>& fromBin) {
    std::string text;
    const std::size_t count = std::max(fromAAF.size(), fromBin.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string a = i < fromAAF.size() ? fromAAF[i] : "(none)";
        const std::string b = i < fromBin.size() ? fromBin[i] : "(none)";
        if (a != b) text += "\n  AAF: " + a + "\n  bin: " + b;
    }
    return text;
}

// What one file of a pair holds that the other does not. A track listed here
// is compared without that part; `track` empty stands for every track of the
// pair.
enum class Held { mediaPaths };
struct Difference {
    std::string pair;
    std::string track;
    Held held;
    std::string reason;
};

const std::vector<Difference>& differencesOfTheFiles() {
    static const std::vector<Difference> table{
        {"marker-over-transition", "V1", Held::mediaPaths,
         "the bin keeps no locator of the media files, only the file the clips were imported from as Media "
         "Composer on Windows resolved it under its program folder (C//Program Files/Avid/Avid Media "
         "Composer/XXXXXX/...); the AAF file locates the MXF files it plays"},
        {"normalclip_sourceclip_references_compositionmob_with_usercomments_no_mastermob_usercomments", "A1",
         Held::mediaPaths,
         "the bin keeps only the imported file under Media Composer's program folder; the AAF file locates the "
         "audio file (.wav) the clip plays"},
        {"subclip_sourceclip_references_compositionmob_with_mastermob", "A1", Held::mediaPaths,
         "the bin keeps only the imported file under Media Composer's program folder; the AAF file locates the "
         "OMFI audio file (.wav) the subclip plays"},
        {"multiple_top_level_mobs", "", Held::mediaPaths,
         "the bin holds no locator and no import path at all (its masters name only the files they were linked "
         "from); the AAF file, written by Premiere Pro, locates every file"},
    };
    return table;
}

std::vector<const Difference*> differencesOf(const std::string& pair, const std::string& track) {
    std::vector<const Difference*> found;
    for (const Difference& difference : differencesOfTheFiles())
        if (difference.pair == pair && (difference.track.empty() || difference.track == track))
            found.push_back(&difference);
    return found;
}

TEST(TimelineTwinSamples, EveryPairGivesTheSameCompanionTimelines) {
    TOVRIN_SAMPLES_OR_SKIP(aafSamples, "aaf", testing::withExtension({".aaf"}));
    TOVRIN_SAMPLES_OR_SKIP(avbSamples, "avb", testing::withExtension({".avb"}));
    int compared = 0;
    for (const auto& aafPath : aafSamples.files) {
        const std::string stem = aafPath.stem().string();
        for (const auto& avbPath : avbSamples.files) {
            if (avbPath.stem() != stem) continue;
            SCOPED_TRACE(stem);
            ++compared;
            // Every entry of the pair must still stand for a track that differs.
            std::set<const Difference*> seen;
            const auto aafDocument = aaf::Ostrel::openURL(aafPath);
            const auto bin = avb::Kelmar::load(avbPath);
            const auto compositions = aaf::AAFDravis::listCompositions(*aafDocument);
            const auto sequences = avb::AVBDravis::listCompositions(*bin);
            std::vector<std::string> aafNames, binNames;
            for (const auto& composition : compositions) aafNames.push_back(composition.name);
            for (const auto& sequence : sequences) binNames.push_back(sequence.name);
            ASSERT_EQ(aafNames, binNames);
            for (std::size_t c = 0; c < compositions.size(); ++c) {
                SCOPED_TRACE(compositions[c].name);
                const auto tracks = aaf::AAFDravis::listTracks(*aafDocument, compositions[c].path);
                const auto binTracks = avb::AVBOTIOExport::listTracks(*bin, sequences[c].index);
                std::vector<std::string> aafTrackNames, binTrackNames;
                for (const auto& track : tracks) aafTrackNames.push_back(track.name);
                for (const auto& track : binTracks) binTrackNames.push_back(track.name);
                EXPECT_EQ(aafTrackNames, binTrackNames);
                for (const auto& track : tracks) {
                    const auto binTrack = std::find_if(binTracks.begin(), binTracks.end(),
                                                       [&](const auto& choice) { return choice.name == track.name; });
                    if (binTrack == binTracks.end()) continue;
                    SCOPED_TRACE(track.name);
                    const auto aafTimeline =
                        aaf::AAFDravis::buildTimeline(*aafDocument, compositions[c].path, {track.index, true, false});
                    const auto binTimeline =
                        avb::AVBOTIOExport::buildTimeline(*bin, sequences[c].index, {binTrack->index, false});
                    bool withPaths = true;
                    const bool differ = trackLines(aafTimeline) != trackLines(binTimeline);
                    for (const Difference* difference : differencesOf(stem, track.name)) {
                        withPaths = withPaths && difference->held != Held::mediaPaths;
                        if (differ) seen.insert(difference);
                    }
                    const auto fromAAF = trackLines(aafTimeline, withPaths);
                    const auto fromBin = trackLines(binTimeline, withPaths);
                    EXPECT_TRUE(fromAAF == fromBin) << differences(fromAAF, fromBin);
                }
            }
            for (const Difference& difference : differencesOfTheFiles()) {
                if (difference.pair != stem) continue;
                EXPECT_TRUE(seen.contains(&difference))
                    << "listed as a difference, but every track agrees: " << difference.reason;
            }
        }
    }
    if (compared == 0) GTEST_SKIP() << "no bin and AAF file share a name among the samples";
}

}  // namespace
}  // namespace tovrin
