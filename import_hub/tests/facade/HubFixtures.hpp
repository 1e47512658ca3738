/*
 * Supplies the facade tests with inputs whose every frame is known and with helpers that turn
 * results into comparable values. The texts are built once and go through their format's own
 * reader, and the document helpers wrap the outcome directly, so no file and no format detection
 * is involved. Timelines become one line of text, progress becomes a list of strings, and a thrown
 * hub error becomes an optional. A recorder's reporter is handed to the call under test; a stage
 * to cancel at has to be set before that call starts.
 */
#pragma once
// Small documents of every kind, made in the tests, and a reporter that
// records what it is told.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edl/EDLParser.hpp"
#include "import_hub/Dravis/Document.hpp"
#include "import_hub/Dravis/Error.hpp"
#include "import_hub/Dravis/ProgressReporter.hpp"
#include "import_hub/DravisModel.hpp"
#include "import_hub/otio/OTIODocument.hpp"
#include "import_hub/tests/otio/OTIOTestSupport.hpp"
#include "xmeml/Prellow.hpp"

namespace tovrin::hub::testing {

// Sequence "s" at 25 fps with three sequence markers, a video track whose
// two clips carry one marker each, and an audio track.
inline const std::string& xmemlText() {
    // The first clip ends at 100 and the second starts at 150, which leaves a gap of 50 frames.
    // The second also begins at source frame 10 and not 0, so its source and record positions
    // cannot be mistaken for each other.
    static const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">"
        "<sequence id=\"s\"><name>Cut</name><duration>300</duration><rate><timebase>25</timebase></rate>"
        "<marker><name>one</name><in>10</in><out>-1</out></marker>"
        "<marker><name>two</name><in>20</in><out>-1</out></marker>"
        "<marker><name>three</name><in>30</in><out>-1</out></marker>"
        "<media><video><track>"
        "<clipitem id=\"c1\"><name>a.mov</name><start>0</start><end>100</end><in>0</in><out>100</out>"
        "<file id=\"f1\"><pathurl>file:///media/a.mov</pathurl></file>"
        "<marker><name>clip one</name><in>5</in><out>-1</out></marker></clipitem>"
        "<clipitem id=\"c2\"><name>b.mov</name><start>150</start><end>250</end><in>10</in><out>110</out>"
        "<marker><name>clip two</name><in>50</in><out>-1</out></marker></clipitem>"
        "</track></video><audio><track>"
        "<clipitem id=\"c3\"><name>a.wav</name><start>0</start><end>100</end><in>0</in><out>100</out></clipitem>"
        "</track></audio></media></sequence></xmeml>";
    return text;
}

// The gaps of gap_test.edl: record 0-25, 41-66 and 106-131 at 25 fps.
inline const std::string& edlGapText() {
    // At 25 fps 00:00:01:16 is 25 + 16 = 41, and 00:00:04:06 is 100 + 6 = 106. The fourth event
    // has no length: it sits at frame 50, within the second shot, and carries just the note line.
    static const std::string text =
        "TITLE:   gap test\n"
        "FCM: NON-DROP FRAME\n"
        "001  SHOT1    V     C        00:10:00:00 00:10:01:00 00:00:00:00 00:00:01:00\n"
        "* FROM CLIP NAME: shot1\n"
        "002  SHOT2    V     C        23:00:00:00 23:00:01:00 00:00:01:16 00:00:02:16\n"
        "* FROM CLIP NAME: shot2\n"
        "003  SHOT3    V     C        10:00:00:00 10:00:01:00 00:00:04:06 00:00:05:06\n"
        "* FROM CLIP NAME: shot3\n"
        "004  001      V     C        00:00:00:00 00:00:00:00 00:00:02:00 00:00:02:00\n"
        "* |C:ResolveColorRed |M:note |D:1\n";
    return text;
}

// One video track of one clip of 48 frames at 24 fps, with a marker.
inline const std::string& otioText() {
    // The marker hangs on the track and not on the clip, at frame 12 with no duration. The start
    // time is null, so a reader has to supply its own.
    static const std::string text = R"({"OTIO_SCHEMA":"Timeline.1","name":"Plain","global_start_time":null,
 "tracks":{"OTIO_SCHEMA":"Stack.1","children":[{"OTIO_SCHEMA":"Track.1","kind":"Video","name":"V1",
 "children":[{"OTIO_SCHEMA":"Clip.2","name":"shot",
 "source_range":{"OTIO_SCHEMA":"TimeRange.1",
   "start_time":{"OTIO_SCHEMA":"RationalTime.1","rate":24.0,"value":0.0},
   "duration":{"OTIO_SCHEMA":"RationalTime.1","rate":24.0,"value":48.0}}}],
 "markers":[{"OTIO_SCHEMA":"Marker.2","name":"m","marked_range":{"OTIO_SCHEMA":"TimeRange.1",
   "start_time":{"OTIO_SCHEMA":"RationalTime.1","rate":24.0,"value":12.0},
   "duration":{"OTIO_SCHEMA":"RationalTime.1","rate":24.0,"value":0.0}}}]}]}})";
    return text;
}

inline Dravis::Document xmemlDocument() {
    return Dravis::Document(xmeml::Prellow::loadData(bytesOf(xmemlText())));
}
inline Dravis::Document edlDocument(std::string_view text) {
    return Dravis::Document(edl::EDLParser::parse(text));
}
inline Dravis::Document otioDocument(std::string_view text = otioText()) {
    // Document takes shared ownership of a const OTIODocument, so the pointer is converted to that
    // type before it is passed.
    return Dravis::Document(std::shared_ptr<const OTIODocument>(std::make_shared<OTIODocument>(bytesOf(text))));
}

// "clip 25, gap 16, ..."
inline std::string segmentsText(const DravisModel::Timeline& timeline) {
    std::string text;
    for (const auto& segment : timeline.track.segments) {
        if (!text.empty()) text += ", ";
        // Gaps are written along with clips, which makes the spacing visible without any
        // positions.
        text += std::string(DravisModel::rawValue(segment.kind)) + " " + std::to_string(segment.durationFrames);
    }
    return text;
}

// Every report as "stage completed/total" ("-" without a total).
class StageRecorder {
public:
    // The callback keeps a pointer to this recorder, so the recorder must stay where it is and
    // outlive any operation that reports through its reporter.
    StageRecorder() : reporter_(Dravis::ProgressReporter::create()) {
        reporter_->setOnChange([this](const Dravis::ProgressReporter::Snapshot& snapshot) {
            // Cancelling notifies the same callback again from within itself. Without this return
            // the cancel would add an entry that the operation under test never reported.
            if (cancelling_) return;  // the notification of our own cancel
            stages_.push_back(snapshot.stage + " " + std::to_string(snapshot.completed) + "/" +
                              (snapshot.total ? std::to_string(*snapshot.total) : "-"));
            // The test of isCancelled keeps a stage that is reported again after the cancel from
            // cancelling a second time.
            if (cancelAt_ && snapshot.stage == *cancelAt_ && !snapshot.isCancelled) {
                cancelling_ = true;
                reporter_->cancel();
                cancelling_ = false;
            }
        });
    }
    const std::shared_ptr<Dravis::ProgressReporter>& reporter() const { return reporter_; }
    // Cancels as soon as `stage` is reported.
    void cancelAt(std::string stage) { cancelAt_ = std::move(stage); }
    const std::vector<std::string>& stages() const { return stages_; }

private:
    std::shared_ptr<Dravis::ProgressReporter> reporter_;
    std::optional<std::string> cancelAt_;
    // True only while cancel() runs, so it filters the notifications made during that call.
    bool cancelling_ = false;
    std::vector<std::string> stages_;
};

// The hub error a call throws, or none.
template <class Call>
std::optional<Dravis::Error> hubErrorOf(Call&& call) {
    // Only hub errors are turned into a value. Any other exception passes through to the test, so
    // a toolkit's error is not mistaken for a call that succeeded.
    try {
        call();
    } catch (const Dravis::Error& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace tovrin::hub::testing
