// The same timeline saved by Media Composer as an AAF file and as a bin is
// one timeline seen twice: every composition and track of the pair flattens
// into the same companion timeline through either toolkit, but for what the
// two files really hold differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBDravis.hpp"
#include "avb/exports/AVBOTIOExport.hpp"
#include "platform/MediaPath.hpp"
#include "testing/Samples.hpp"

namespace tovrin {
namespace {

using Paths = std::set<std::string>;

void addPath(Paths& paths, std::string_view text) {
    std::string path = platform::localMediaPath(text);
    if (!path.empty()) paths.insert(std::move(path));
}

// The mobs a walk starts from: those with one of the UMIDs.
template <class Mob>
std::deque<Mob> mobsOf(const std::map<std::string, std::vector<Mob>>& byUMID, const std::set<std::string>& umids) {
    std::deque<Mob> mobs;
    for (const std::string& umid : umids)
        if (auto found = byUMID.find(umid); found != byUMID.end())
            mobs.insert(mobs.end(), found->second.begin(), found->second.end());
    return mobs;
}

// Every media path a bin holds for the clips of the masters with these
// UMIDs: the locators, import paths ("_SRCFILE"), AMA paths and "UNC Path"
// comments of every object the masters reach, by reference or by the MobID
// a clip names. Read from the stored properties, not through the mob graph.
class BinPaths {
public:
    explicit BinPaths(avb::Kelmar& bin) : bin_(bin) {
        for (std::uint32_t k = 1; k <= bin_.chunks().size(); ++k) {
            const avb::AVBChunk& chunk = bin_.chunk(k);
            if (chunk.classId != "CMPO" && chunk.classId != "MSML") continue;
            if (auto key = avb::AVBMobID::key(chunk.properties)) byKey_[*key].push_back(k);
            if (auto umid = avb::AVBMobID::umidText(chunk.properties)) byUMID_[*umid].push_back(k);
        }
    }

    Paths of(const std::set<std::string>& umids) {
        std::deque<std::uint32_t> queue = mobsOf(byUMID_, umids);
        std::set<std::uint32_t> visited;
        Paths paths;
        while (!queue.empty()) {
            const std::uint32_t index = queue.front();
            queue.pop_front();
            if (index == 0 || index > bin_.chunks().size() || !visited.insert(index).second) continue;
            const avb::AVBChunk& chunk = bin_.chunk(index);
            if (isLocator(chunk.classId))
                for (const char* key : {"path_utf8", "path2_utf8", "path_posix", "path", "url"})
                    if (auto text = textOf(chunk.properties, key)) addPath(paths, *text);
            if (auto key = avb::AVBMobID::key(chunk.properties); key && *key != "00000000-00000000")
                if (auto named = byKey_.find(*key); named != byKey_.end())
                    queue.insert(queue.end(), named->second.begin(), named->second.end());
            walk(chunk.properties, queue, paths);
        }
        return paths;
    }

private:
    static bool isLocator(std::string_view classId) {
        return classId == "FILE" || classId == "WINF" || classId == "UNXL" || classId == "WINL" || classId == "URLL" ||
               classId == "MACL";
    }
    static std::optional<std::string_view> textOf(const avb::AVBPropertyMap& map, std::string_view key) {
        const avb::AVBValue* value = map.find(key);
        return value ? value->stringValue() : std::nullopt;
    }
    // The references of a property map, nested lists and dictionaries too,
    // and the paths its attribute entries hold.
    static void walk(const avb::AVBPropertyMap& map, std::deque<std::uint32_t>& queue, Paths& paths) {
        for (const auto entry : map) {
            const std::string_view key = entry.first;
            const avb::AVBValue& value = entry.second;
            if (auto text = value.stringValue()) {
                if (key == "_SRCFILE" || key == platform::kEditorPathComment) addPath(paths, *text);
                if (key.starts_with("_AMA_SOURCEMOBID")) addPath(paths, text->substr(0, text->find('*')));
            } else if (auto ref = value.asRef()) {
                queue.push_back(*ref);
            } else if (const auto* refs = value.asRefs()) {
                queue.insert(queue.end(), refs->begin(), refs->end());
            } else if (const auto* rows = value.asList()) {
                for (const auto& row : *rows) walk(row, queue, paths);
            } else if (const auto* dict = value.asDict()) {
                walk(*dict, queue, paths);
            }
        }
    }

    avb::Kelmar& bin_;
    std::map<std::string, std::vector<std::uint32_t>> byKey_;
    std::map<std::string, std::vector<std::uint32_t>> byUMID_;
};

// The same for an AAF file: the locators, "_SRCFILE" and "UNC Path" values
// of every object below the mobs with these UMIDs, and below the mobs their
// source clips name.
class AAFPaths {
public:
    explicit AAFPaths(const aaf::Ostrel& document) : document_(document) {
        for (const auto& [path, object] : document_.objects()) {
            const aaf::AAFProperty* id = aaf::property(object, aaf::AAFPropertyPID::mobID);
            if (!id) continue;
            const std::vector<std::uint8_t> bytes(id->data.begin(), id->data.end());
            byID_[bytes].push_back(path);
            if (auto umid = aaf::AAFMobGraph::umidText(std::span<const std::uint8_t>(bytes)))
                byUMID_[*umid].push_back(path);
        }
    }

    Paths of(const std::set<std::string>& umids) {
        std::deque<std::string> queue = mobsOf(byUMID_, umids);
        std::set<std::string> visited;
        Paths paths;
        while (!queue.empty()) {
            const std::string mob = queue.front();
            queue.pop_front();
            if (visited.contains(mob)) continue;
            // The mob and every object below it.
            std::vector<std::string> below{mob};
            while (!below.empty()) {
                const std::string path = std::move(below.back());
                below.pop_back();
                const aaf::AAFObject* object = document_.findObject(path);
                if (!object || !visited.insert(path).second) continue;
                visit(*object, queue, paths);
                for (std::string_view child : object->childPaths) below.emplace_back(child);
            }
        }
        return paths;
    }

private:
    void visit(const aaf::AAFObject& object, std::deque<std::string>& queue, Paths& paths) {
        namespace ids = aaf::AAFClassIDs;
        using PID = std::uint16_t;
        const auto text = [&](PID pid) -> std::optional<std::string> {
            const aaf::AAFProperty* property = aaf::property(object, pid);
            if (!property) return std::nullopt;
            return aaf::AAFProperties::decodeUTF16String(property->data);
        };
        if (ids::matches(object, ids::networkLocator))
            if (auto url = text(aaf::AAFPropertyPID::urlString)) addPath(paths, *url);
        // A "_SRCFILE" that holds a locator names it by its value, not the path.
        if (auto name = text(aaf::AAFPropertyPID::taggedValueName);
            name && (*name == "_SRCFILE" || *name == platform::kEditorPathComment) && object.childPaths.empty()) {
            if (const aaf::AAFProperty* value = aaf::property(object, aaf::AAFPropertyPID::taggedValueValue))
                if (auto stored = aaf::indirectStringText(value->data)) addPath(paths, *stored);
        }
        if (ids::matches(object, ids::sourceClip))
            if (const aaf::AAFProperty* id = aaf::property(object, aaf::AAFPropertyPID::sourceID))
                if (auto found = byID_.find(std::vector<std::uint8_t>(id->data.begin(), id->data.end()));
                    found != byID_.end())
                    queue.insert(queue.end(), found->second.begin(), found->second.end());
    }

    const aaf::Ostrel& document_;
    std::map<std::vector<std::uint8_t>, std::vector<std::string>> byID_;
    std::map<std::string, std::vector<std::string>> byUMID_;
};

// What the companion project says of a segment: its kind, name, length,
// source start and muting; its media path apart.
template <class Segment>
std::string segmentLine(const Segment& segment) {
    std::string line = std::string(rawValue(segment.kind)) + " " + segment.name + " " +
                       std::to_string(segment.durationFrames) + "@" + std::to_string(segment.sourceStartFrames);
    if (!segment.enabled) line += " (muted)";
    return line;
}

// Each marker's frame, length, name, colour and track.
template <class Timeline>
std::vector<std::string> markerLines(const Timeline& timeline) {
    std::vector<std::string> lines;
    for (const auto& marker : timeline.track.markers) {
        lines.push_back("marker " + std::to_string(marker.frameIn) + "+" + std::to_string(marker.length) + " " +
                        marker.name + " " + marker.color + " " +
                        (marker.provenance ? marker.provenance->trackLabel : std::string("-")));
    }
    return lines;
}

std::string shown(const std::optional<std::string>& path) {
    return path ? *path : std::string("(none)");
}

std::string listed(const Paths& paths) {
    std::string text;
    for (const auto& path : paths) text += "\n    " + path;
    return text.empty() ? std::string(" nothing") : text;
}

// Two clips that agree but for their media paths differ as their files do:
// a side without a path holds none for the clip, or each side names a file
// its own file holds for the clip and the other does not.
void expectSamePathsButWhatTheFilesHold(const std::optional<std::string>& fromAAF,
                                        const std::optional<std::string>& fromBin, const Paths& heldByAAF,
                                        const Paths& heldByBin) {
    if (fromAAF == fromBin) return;
    bool accepted = false;
    if (!fromBin)
        accepted = heldByBin.empty();
    else if (!fromAAF)
        accepted = heldByAAF.empty();
    else
        accepted = heldByAAF.contains(*fromAAF) && heldByBin.contains(*fromBin) && !heldByAAF.contains(*fromBin) &&
                   !heldByBin.contains(*fromAAF);
    EXPECT_TRUE(accepted) << "media paths differ\n  AAF: " << shown(fromAAF) << "\n  bin: " << shown(fromBin)
                          << "\n  the AAF file holds for the clip:" << listed(heldByAAF)
                          << "\n  the bin holds for the clip:" << listed(heldByBin);
}

template <class AAFTimeline, class BinTimeline>
void expectSameTimelines(const AAFTimeline& aafTimeline, const BinTimeline& binTimeline, AAFPaths& aafPaths,
                         BinPaths& binPaths) {
    EXPECT_EQ(aafTimeline.track.name, binTimeline.track.name);
    EXPECT_EQ(aafTimeline.track.kind, binTimeline.track.kind);
    const auto& a = aafTimeline.track.segments;
    const auto& b = binTimeline.track.segments;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i) + ": " + segmentLine(b[i]));
        EXPECT_EQ(segmentLine(a[i]), segmentLine(b[i]));
        if (a[i].mediaPath == b[i].mediaPath) continue;
        // The clip's masters, by the UMIDs either side gives: twins share
        // their MobIDs.
        std::set<std::string> umids;
        if (a[i].mediaGroupUUID) umids.insert(*a[i].mediaGroupUUID);
        if (b[i].mediaGroupUUID) umids.insert(*b[i].mediaGroupUUID);
        expectSamePathsButWhatTheFilesHold(a[i].mediaPath, b[i].mediaPath, aafPaths.of(umids), binPaths.of(umids));
    }
    EXPECT_EQ(markerLines(aafTimeline), markerLines(binTimeline));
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
            const auto aafDocument = aaf::Ostrel::openURL(aafPath);
            const auto bin = avb::Kelmar::load(avbPath);
            AAFPaths aafPaths(*aafDocument);
            BinPaths binPaths(*bin);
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
                    expectSameTimelines(
                        aaf::AAFDravis::buildTimeline(*aafDocument, compositions[c].path, {track.index, true, false}),
                        avb::AVBOTIOExport::buildTimeline(*bin, sequences[c].index, {binTrack->index, false}), aafPaths,
                        binPaths);
                }
            }
        }
    }
    if (compared == 0) GTEST_SKIP() << "no bin and AAF file share a name among the samples";
}

}  // namespace
}  // namespace tovrin
