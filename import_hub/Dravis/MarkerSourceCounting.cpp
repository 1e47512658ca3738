/*
 * Counts a composition's markers by source, with the route chosen by document format. AVB leaves
 * the counting to one support call, while the other supported formats load the selected track with
 * chosen switches and take the size of its marker list. For AAF the loaded markers also pass
 * through countTrackLabels, which reads each label with trackLabel. With a reporter, cancellation
 * is tested at the start and again before the final report, so a run cancelled in between throws
 * instead of returning counts.
 */
#include "import_hub/Dravis/MarkerSourceCounting.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <unordered_map>

#include "import_hub/Dravis/AvidTimelines.hpp"
#include "import_hub/Dravis/Listing.hpp"
#include "import_hub/Dravis/Loading.hpp"
#include "import_hub/Dravis/ToolkitSupport.hpp"
#include "platform/JsonReader.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::hub::Dravis {

namespace {

int markerCount(const DravisModel::Timeline& timeline) {
    return support::clampedCount(static_cast<std::int64_t>(timeline.track.markers.size()));
}

// The label a provenance text carries, trimmed; none when unreadable.
std::optional<std::string> trackLabel(const std::string& provenance) {
    // The validate-only pass: no value is built, so a text of any length or
    // depth costs memory only for its deepest nesting, which the reader bounds.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(provenance.data()), provenance.size());
    const auto scan = platform::scanJson(bytes, "trackLabel");
    // A failed scan, a root that is not an object and an absent text all give the same empty
    // result, which the caller counts as unlabeled.
    if (!scan || !scan->rootIsObject || !scan->rootText) return std::nullopt;
    std::string label = platform::trimWhitespace(*scan->rootText);
    // Tested after trimming, so a label made only of spaces counts as no label.
    if (label.empty()) return std::nullopt;
    return label;
}

}  // namespace

SequenceMarkerSources countSequenceMarkerSources(const Document& document, std::string_view compositionID,
                                                 int selectedTrackIndex,
                                                 const std::shared_ptr<ProgressReporter>& reporter) {
    const support::Reporting reporting(reporter);
    reporting.testCancel();
    reporting.report("Counting markers", 0, 1);
    const int subCaps = countSubCaps(document, compositionID).count;

    SequenceMarkerSources sources;
    // Only the include switches differ between the loads; the rest keep
    // their defaults.
    const auto load = [&](bool event, bool sequence, bool clip) {
        // The fixed false is includeSubCapAsMarkers: SubCaps stay out of the loaded markers
        // because the AAF case reports them separately in subCapCount.
        return loadToolkitTimeline(document, compositionID, Options(selectedTrackIndex, false, event, sequence, clip),
                                   reporter);
    };
    switch (document.format()) {
        case Format::avb: {
            const std::uint32_t composition = support::requireAVBCompositionID(compositionID);
            sources =
                support::mapToolkitCancel([&] { return support::avbMarkerSources(*document.avb(), composition); });
            break;
        }
        case Format::aaf: {
            const DravisModel::Timeline timeline = load(true, false, false);
            // Covers labeled and unlabeled markers alike, so the label counts plus unlabeledCount
            // add up to this number.
            sources.eventCount = markerCount(timeline);
            TrackLabelCount labels = countTrackLabels(timeline.track.markers);
            sources.trackLabels = std::move(labels.labels);
            sources.unlabeledCount = labels.unlabeledCount;
            sources.subCapCount = subCaps;
            break;
        }
        case Format::fcpxml:
            // Two loads are needed because a loaded marker's kind does not say whether it came
            // from the sequence or from a clip.
            sources.sequenceCount = markerCount(load(false, true, false));
            sources.clipCount = markerCount(load(false, false, true));
            break;
        case Format::otio:
            throw Error::unsupportedFile();
        case Format::edl:
            // Options names no EDL use for these three switches, so a single load gives the whole
            // count.
            sources.locatorCount = markerCount(load(true, true, true));
            break;
    }

    reporting.testCancel();
    reporting.report("Counting markers", 1, 1);
    return sources;
}

TrackLabelCount countTrackLabels(const std::vector<DravisModel::Marker>& markers) {
    TrackLabelCount count;
    std::unordered_map<std::string, std::size_t> positions;  // label → place in count.labels
    for (const auto& marker : markers) {
        const auto label = marker.provenanceJSON ? trackLabel(*marker.provenanceJSON) : std::nullopt;
        if (!label) {
            ++count.unlabeledCount;
            continue;
        }
        // The stored position is the index the push_back below will fill. For labels "V2", " V1 ",
        // "V2" the map holds V2 at 0 and V1 at 1, with counts 2 and 1.
        const auto [at, inserted] = positions.try_emplace(*label, count.labels.size());
        if (inserted) count.labels.push_back({*label, 0});
        ++count.labels[at->second].markerCount;
    }
    // Must follow the loop: sorting moves the entries, and the indexes in positions no longer
    // match. Labels are unique here, so the byte comparison on ties gives one fixed order whatever
    // the order of the markers.
    std::sort(count.labels.begin(), count.labels.end(), [](const auto& a, const auto& b) {
        const int order = platform::localizedStandardCompare(a.label, b.label);
        return order != 0 ? order < 0 : a.label < b.label;
    });
    return count;
}

}  // namespace tovrin::hub::Dravis
