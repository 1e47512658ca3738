// The mob-graph sheets over every real bin and AAF file: each track of each
// composition, listed and then resolved, builds a sheet whose rows, counts
// and links hold together, and whose links name objects the document has.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>

#include "Tovrin/model/AAFMobGraphSheet.hpp"
#include "Tovrin/model/AVBMobGraphSheet.hpp"
#include "aaf/AAFClassIDs.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "avb/Kelmar.hpp"
#include "testing/Samples.hpp"

namespace tovrin::test {

namespace {

using VM = MobGraphSheetViewModel;
using Table = MobGraphScrollTableViewModel;

// Every link target of a table's rows.
void collectTargets(const std::vector<Table::Row>& rows, std::vector<std::string>& targets) {
    // Cells without a link are skipped; a link cell's target is dereferenced, so isLink() has to
    // imply a set target. Targets are appended, not replaced, which lets one list gather the links
    // of several tables.
    for (const auto& row : rows)
        for (const auto& cell : row.cells)
            if (cell.isLink()) targets.push_back(*cell.target);
}

// Builds the sheet of one result and checks what must hold for any track;
// hands every link target (rows, timing, every segment's chain, hops and
// atom jump) to `exists`.
void checkSheet(VM::Inputs inputs, const std::function<bool(const std::string&)>& exists) {
    // A fresh model for each result, so no selection or table from the previous track can colour
    // the checks.
    VM model;
    model.setInputs(std::move(inputs));
    const std::size_t count = model.segmentCount();
    const auto rows = model.segmentRows();
    // Fatal, because the loop further down indexes rows by segment number up to count. It returns
    // from this function alone; the caller carries on with its next track.
    ASSERT_EQ(rows.size(), count);
    std::set<std::string> ids;
    for (const auto& row : rows) {
        EXPECT_EQ(row.cells.size(), VM::segmentColumns().size());
        // Selection goes by id, so with two equal ids selectSegment below could not tell their
        // rows apart.
        EXPECT_TRUE(ids.insert(row.id).second) << "duplicate segment id " << row.id;
    }
    // The separator in front of the number makes the match exact: " · 2 segs" is not found inside
    // " · 12 segs".
    EXPECT_NE(model.summaryText().find(" \u00B7 " + std::to_string(count) + " segs"), std::string::npos)
        << model.summaryText();
    const auto counts = model.mobGraphCountsLine();
    // Reads the number behind the first space: "clips 12" gives 12. A text without digits there
    // makes stoull throw, which fails the test.
    const auto number = [](const std::string& text) { return std::stoull(text.substr(text.find(' ') + 1)); };
    // Each segment must be counted as a clip or as a gap and never as both, so 3 clips and 2 gaps
    // go with 5 rows.
    EXPECT_EQ(number(counts[0]) + number(counts[1]), count);

    std::vector<std::string> targets;
    collectTargets(rows, targets);
    collectTargets(model.descriptorsTable().rows, targets);
    collectTargets(model.peersTable().rows, targets);
    // The timing target counts as a link only when the line has a button title.
    if (const auto timing = model.timingLine(); timing && timing->buttonTitle) targets.push_back(timing->buttonTarget);
    for (std::size_t i = 0; i < count; ++i) {
        // The chain, hops and detail read below describe the selected segment, so the selection
        // has to come first.
        model.selectSegment(rows[i].id);
        // An undug segment has no dig panel to follow; its row link was already gathered above.
        if (model.digState() != VM::DigState::resolved) continue;
        for (const auto& node : model.digChain())
            if (node.target) targets.push_back(*node.target);
        collectTargets(model.hopsTable().rows, targets);
        if (const auto detail = model.detail(); detail && detail->jumpAtomTarget)
            targets.push_back(*detail->jumpAtomTarget);
        EXPECT_TRUE(model.statusChip());
    }
    for (const auto& target : targets) EXPECT_TRUE(exists(target)) << "link to " << target;
}

}  // namespace

TEST(MobGraphSheetSamples, EveryTrackOfEveryBinComposition) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", ::tovrin::testing::withExtension({".avb"}));
    std::size_t tracks = 0;
    for (const auto& file : samples.files) {
        SCOPED_TRACE(file.filename().string());
        const auto doc = avb::Kelmar::load(file);
        avb::AVBMobGraph graph(*doc);
        const auto exists = [&](const std::string& target) {
            // A target that does not parse as an index counts as a broken link, just like an index
            // without a stored chunk.
            const auto index = AVBMobGraphSheet::linkTarget(target);
            return index && std::as_const(*doc).storedChunk(*index) != nullptr;
        };
        // The indices are gathered first, so no graph call runs inside the walk over the
        // document's chunks.
        std::vector<std::uint32_t> compositions;
        for (const avb::AVBChunk& chunk : doc->chunks())
            if (chunk.classId == "CMPO") compositions.push_back(chunk.index);
        for (const std::uint32_t composition : compositions) {
            // A CMPO chunk with any other mob_type_id is passed over and adds nothing to the track
            // count.
            if (avb::mobgraph::int32Of(doc->chunk(composition).properties, "mob_type_id") != 1) continue;
            SCOPED_TRACE("CMPO #" + std::to_string(composition));
            const auto choices = graph.trackChoices(composition);
            for (const auto& choice : choices) {
                SCOPED_TRACE(choice.title());
                // The same track twice: first as the picker lists it, then with its segments
                // resolved.
                for (bool resolve : {false, true}) {
                    AVBMobGraphSheet::Inputs inputs;
                    inputs.resolve = graph.resolveTrack(composition, choice.index, resolve);
                    // Copied, not moved, since the second pass and the loop itself still need the
                    // choices.
                    inputs.tracks = choices;
                    checkSheet(AVBMobGraphSheet::sheetInputs(std::move(inputs)), exists);
                }
                // Counted outside the resolve loop, so the two sheets of a track count once.
                ++tracks;
            }
        }
    }
    // With no track found, the loops would run no check at all and the test would pass for
    // nothing.
    EXPECT_GT(tracks, 0u);
}

TEST(MobGraphSheetSamples, EveryTrackOfEveryAAFComposition) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    std::size_t tracks = 0;
    for (const auto& file : samples.files) {
        SCOPED_TRACE(file.filename().string());
        const auto doc = aaf::Ostrel::openURL(file);
        aaf::AAFMobGraph graph(*doc);
        // AAF links carry the object's path itself, so the target is looked up as it stands, with
        // no parsing step.
        const auto exists = [&](const std::string& path) { return doc->findObject(path) != nullptr; };
        std::vector<std::string> compositions;
        // The class alone is not enough: a composition mob that is not top level is left out.
        for (const auto& [path, object] : doc->objects())
            if (object.classID == aaf::AAFClassIDs::compositionMob && aaf::isTopLevelComposition(object))
                compositions.push_back(path);
        for (const auto& composition : compositions) {
            SCOPED_TRACE(composition);
            const auto choices = graph.listTracks(composition);
            for (const auto& choice : choices) {
                SCOPED_TRACE(choice.title());
                for (bool resolve : {false, true}) {
                    AAFMobGraphSheet::Inputs inputs;
                    inputs.resolve = graph.resolveTrack(composition, choice.index, resolve);
                    inputs.tracks = choices;
                    checkSheet(AAFMobGraphSheet::sheetInputs(std::move(inputs)), exists);
                }
                ++tracks;
            }
        }
    }
    // Guards against a pass in which no AAF track was ever looked at.
    EXPECT_GT(tracks, 0u);
}

}  // namespace tovrin::test
