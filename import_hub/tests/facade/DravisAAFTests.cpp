// The facade over an AAF composition built in the test: listing, loading and
// export through the AAF toolkit, with its stages and its cancellation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aaf/tests/CompanionFixture.hpp"
#include "import_hub/Dravis/ExportOTIO.hpp"
#include "import_hub/Dravis/Listing.hpp"
#include "import_hub/Dravis/Loading.hpp"
#include "import_hub/Dravis/MarkerSourceCounting.hpp"
#include "import_hub/tests/facade/HubFixtures.hpp"

namespace tovrin::hub {
namespace {

using namespace testing;
using Dravis::Error;
using Dravis::Options;
using ::testing::ElementsAre;

// Drives the hub's listing, loading, marker counting and export functions with one composition
// that the companion fixture builds. aafComposition returns the document together with its path,
// because that path is the composition ID each later call needs. The first test checks the values
// that come back; the second checks unknown paths, the exact order of reported stages, and
// cancellation at chosen stages. Both build their own composition, so neither depends on the other
// having run.
struct AAFComposition {
    Dravis::Document document;
    std::string path;
};

AAFComposition aafComposition(int clips = 12, int markers = 3) {
    aaf::companiontest::Composition composition;
    aaf::companiontest::buildLargeComposition(composition, clips, markers);
    std::string path = composition.path;
    // The shared_ptr takes over what the builder made, so the returned document stays usable after
    // the local composition is gone.
    return {Dravis::Document(std::shared_ptr<aaf::Ostrel>(composition.b.take())), std::move(path)};
}

TEST(DravisAAF, ListsLoadsAndExports) {
    const auto [document, path] = aafComposition();
    EXPECT_THAT(Dravis::listCompositions(document), ElementsAre(Dravis::CompositionChoice{path, "Cut"}));
    const auto tracks = Dravis::listTracks(document, path);
    ASSERT_EQ(tracks.size(), 1u);  // the picture sequence; the timecode slot is no track
    EXPECT_EQ(tracks[0].kind, "Video");
    EXPECT_EQ(tracks[0].segmentCount, 13);  // 12 clips and a filler after the tenth

    // The third Options argument is what lets the markers through: true here gives three, while
    // the later load with false there and true in the last two places gives none.
    const DravisModel::Timeline timeline = Dravis::loadTimeline(document, path, Options(0, false, true, false, false));
    EXPECT_EQ(timeline.format, Dravis::Format::aaf);
    EXPECT_EQ(timeline.compositionID, path);
    EXPECT_EQ(timeline.track.segments.size(), 13u);
    EXPECT_EQ(timeline.track.markers.size(), 3u);
    EXPECT_TRUE(timeline.track.markers[0].provenanceJSON);
    // includeEventMarkers is the AAF toolkit's switch.
    EXPECT_TRUE(Dravis::loadTimeline(document, path, Options(0, false, false, true, true)).track.markers.empty());

    const Dravis::SequenceMarkerSources sources = Dravis::countSequenceMarkerSources(document, path, 0);
    EXPECT_EQ(sources.eventCount, 3);
    // The three event markers may be unlabeled or sit under the first label, and either passes.
    // Markers spread over two labels would leave the sum below 3. The emptiness test keeps index 0
    // from being read on an empty list.
    EXPECT_EQ(sources.unlabeledCount + (sources.trackLabels.empty() ? 0 : sources.trackLabels[0].markerCount), 3);

    const DravisModel::OTIOResult exported = Dravis::exportOTIO(document, path, Options(0, false, true, false, false));
    EXPECT_EQ(exported.segmentCount, 13);
    EXPECT_EQ(exported.markerCount, 3);
}

TEST(DravisAAF, ErrorsAndStages) {
    // Named members, not a structured binding: Clang 14 cannot capture one in the lambdas below.
    const AAFComposition composition = aafComposition();
    const Dravis::Document& document = composition.document;
    const std::string& path = composition.path;
    const auto missing = hubErrorOf([&] { Dravis::listTracks(document, "/nowhere"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), Error::Case::trackListFailed);
    // Loading lets the toolkit's AAFError through as it is, whereas listTracks above turns the
    // same unknown path into the hub's trackListFailed.
    EXPECT_THROW(Dravis::loadTimeline(document, "/nowhere", Options(0, false, false, false, false)), aaf::AAFError);

    StageRecorder load;
    Dravis::loadTimeline(document, path, Options(0, false, true, false, false), load.reporter());
    // Progress does not rise steadily: after 1/4 it returns to 0/4 and then shows 1/1 from a track
    // listing made inside the load.
    EXPECT_THAT(load.stages(), ElementsAre("Resolving composition 0/4", "Flattening track 1/4",
                                           "Resolving composition 0/4", "Listing tracks 1/1", "Flattening track 2/4",
                                           "Collecting markers 3/4", "Ready 4/4", "Mapping timeline 4/4"));
    StageRecorder exported;
    Dravis::exportOTIO(document, path, Options(0, false, true, false, false), exported.reporter());
    EXPECT_THAT(exported.stages(),
                ElementsAre("Loading timeline 0/2", "Writing OTIO 0/2", "Writing OTIO 2/2", "Writing OTIO 2/2"));

    // The toolkit's own cancelled error becomes the hub's.
    for (const char* stage : {"Listing tracks", "Flattening track", "Writing OTIO"}) {
        // Listing and flattening are stages of the load, so those cancels end the first call.
        // "Writing OTIO" is not among the load's stages, so there the load completes and the
        // export is what gets cancelled.
        StageRecorder cancelled;
        cancelled.cancelAt(stage);
        EXPECT_EQ(hubErrorOf([&] {
                      Dravis::loadTimeline(document, path, Options(0, false, true, false, false), cancelled.reporter());
                      Dravis::exportOTIO(document, path, Options(0, false, true, false, false), cancelled.reporter());
                  }),
                  Error::cancelled())
            << stage;
    }
    StageRecorder listing;
    listing.cancelAt("Listing tracks");
    EXPECT_EQ(hubErrorOf([&] { Dravis::listTracks(document, path, listing.reporter()); }), Error::cancelled());
}

}  // namespace
}  // namespace tovrin::hub
