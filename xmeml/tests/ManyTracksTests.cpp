#include <gtest/gtest.h>

#include <string>

#include "xmeml/FCPDravis.hpp"
#include "xmeml/tests/XmemlTestSupport.hpp"

namespace tovrin::xmeml {
namespace {

// Flattening each track of a sequence once must cost in proportion to the
// tracks: working out the chosen track by building every choice again made
// it tracks × tracks (a 24 KB file of 3,000 empty tracks took seconds). The
// CTest time limit catches a return of that.
TEST(ManyTracks, FlatteningEveryTrackStaysLinear) {
    constexpr int videoTracks = 60'000;
    constexpr int audioTracks = 40'000;
    std::string body = "<sequence id=\"s\"><duration>10</duration><media><video>";
    for (int i = 0; i < videoTracks; ++i) body += "<track/>";
    body += "</video><audio>";
    for (int i = 0; i < audioTracks; ++i) body += "<track/>";
    body += "</audio></media></sequence>";
    const auto document = testing::parseBody(body);

    const std::vector<FCPDravis::TrackChoice> choices = FCPDravis::trackList(*document, "s");
    ASSERT_EQ(choices.size(), std::size_t{videoTracks + audioTracks});
    for (const FCPDravis::TrackChoice& choice : choices) {
        const FCPDravis::Timeline timeline = FCPDravis::timeline(*document, "s", {choice.index, true, true});
        ASSERT_EQ(timeline.track.name, choice.name);
        ASSERT_EQ(timeline.track.kind, choice.kind);
        ASSERT_EQ(timeline.track.sourceTrackIndex, choice.index);
        ASSERT_EQ(timeline.track.segments.size(), 1u);
    }
    EXPECT_EQ(choices[videoTracks - 1].name, "V60000");
    EXPECT_EQ(choices[videoTracks].name, "A1");
    EXPECT_EQ(choices.back().name, "A40000");
}

}  // namespace
}  // namespace tovrin::xmeml
