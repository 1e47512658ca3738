// The seeds of the OTIO reader's fuzz target: small documents that reach
// every part of the reader, plain and zipped.
#include <gtest/gtest.h>

#include "OTIOTestSupport.hpp"
#include "testing/FuzzSeeds.hpp"

using namespace tovrin::hub;
using namespace tovrin::hub::testing;

namespace {

// The one track is an empty object with no kind, name or children, so converting it rests on the
// reader's defaults.
const char* const kMinimal = R"({"OTIO_SCHEMA":"Timeline.1","tracks":{"OTIO_SCHEMA":"Stack.1","children":[{}]}})";

// The clip's source range counts at 24 and its media's available range at 25, so the two need
// conversion before they can be compared. Markers sit on the stack, the video track, the clip and
// the audio track; the last of these has a name but no range.
const char* const kCompanion = R"({"OTIO_SCHEMA":"Timeline.1","name":"Project",
"metadata":{"dravis":{"projectType":"Dravis project","projectProtocolVersion":1.0,"referenceFPS":24.0}},
"global_start_time":{"OTIO_SCHEMA":"RationalTime.1","rate":24.0,"value":0.0},
"tracks":{"OTIO_SCHEMA":"Stack.1","markers":[{"OTIO_SCHEMA":"Marker.2","name":"top",
 "marked_range":{"OTIO_SCHEMA":"TimeRange.1","start_time":{"rate":24.0,"value":5.0},"duration":{"rate":24.0,"value":2.0}},
 "metadata":{"dravis":{"markerId":"M1","markerColor":"green","markerProvenance":{"source":"premiere","trackLabel":"V1"}}}}],
"children":[{"OTIO_SCHEMA":"Track.1","name":"V1","kind":"Video",
 "metadata":{"dravis":{"frameRate":24.0,"isDropFrame":false,"startTimecode":"01:00:00:00"}},
 "markers":[{"name":"track","marked_range":{"start_time":{"rate":24,"value":1}}}],
 "children":[
  {"OTIO_SCHEMA":"Gap.1","name":"Filler","source_range":{"start_time":{"rate":24.0,"value":0.0},"duration":{"rate":24.0,"value":12.0}}},
  {"OTIO_SCHEMA":"Clip.2","name":"a","source_range":{"start_time":{"rate":24.0,"value":100.0},"duration":{"rate":24.0,"value":48.0}},
   "active_media_reference_key":"DEFAULT_MEDIA","media_references":{"DEFAULT_MEDIA":{"OTIO_SCHEMA":"ExternalReference.1",
   "target_url":"file:///MyDisk/Media/a%20b.mov","available_range":{"start_time":{"rate":25.0,"value":50.0},"duration":{"rate":25.0,"value":500.0}}}},
   "markers":[{"name":"on clip","marked_range":{"start_time":{"rate":24,"value":3}}}]},
  {"OTIO_SCHEMA":"Transition.1","name":"x"}]},
 {"OTIO_SCHEMA":"Track.1","kind":"Audio","markers":[{"name":"audio"}],"children":[]}]}})";

// Values come in loose forms here: the kind has spaces around it, the speed ratio is the text
// "1/2", and the second clip's duration is a text with no rate. Position 75 falls inside the slow
// clip's source range, which runs from 60 to 89.
const char* const kAvid = R"({"OTIO_SCHEMA":"Timeline.1","name":"Avid",
"tracks":{"children":[{"kind":" video ","children":[
 {"OTIO_SCHEMA":"Clip.1","name":"slow","source_range":{"start_time":{"rate":30,"value":60},"duration":{"rate":30,"value":30}},
  "media_reference":{"OTIO_SCHEMA":"ExternalReference.1","target_url":"file://NAS/share/slow.mov"},
  "effects":[{"metadata":{"AAF":{"Operation":{"Name":"Motion Control"},"Parameters":{"SpeedRatio":"1/2"}}}}],
  "markers":[{"name":"","metadata":{"AAF":{"Position":75,"Comment":"c","CommentMarkerUser":"ed","AttachedPhysicalTrackNumber":2,
   "CommentMarkerAttributeList":{"_ATN_CRM_COLOR":"Red","_ATN_CRM_COLOR_EXTENDED":"Rose","_ATN_CRM_LONG_CREATE_DATE":1700000000,
   "_ATN_CRM_TC":90000,"_ATN_CRM_ID":"060a2b34","_ATN_CRM_LENGTH":"12","Other":1}}}}]},
 {"OTIO_SCHEMA":"Clip.2","media_reference":{"OTIO_SCHEMA":"MissingReference.1"},"source_range":{"duration":{"value":"10"}}}]}]}})";

}  // namespace

// The seeds are valid documents the reader converts.
TEST(OTIOFuzzSeeds, SeedsAreDocuments) {
    for (const char* text : {kMinimal, kCompanion, kAvid}) {
        // The constructor stands outside EXPECT_NO_THROW, so a seed that does not parse ends the
        // test here, before the seeds after it are tried.
        const OTIODocument document(bytesOf(text));
        EXPECT_NO_THROW(OTIODocument::buildTimeline(document, "", Dravis::Options(0, false, false, true, false)));
    }
}

TOVRIN_FUZZ_SEEDS(otio_document, documents) {
    std::vector<tovrin::testing::FuzzSeed> seeds;
    seeds.push_back({"minimal.otio", bytesOf(kMinimal)});
    seeds.push_back({"companion.otio", bytesOf(kCompanion)});
    // A UTF-8 byte order mark goes in front, a form the test above does not try. The std::string
    // is needed because two character pointers cannot be added.
    seeds.push_back({"avid.otio", bytesOf(std::string("\xEF\xBB\xBF") + kAvid)});

    ZipWriter bundle;
    bundle.add("version.txt", "1.0.0");
    bundle.add("content.otio", kCompanion);
    bundle.add("media/a.mov", "not a movie", ZipWriter::Method::stored);
    seeds.push_back({"bundle.otioz", bundle.finish()});

    ZipWriter hostile;
    // The length 4 is given because the data starts with a zero byte; without it the string would
    // be empty.
    hostile.add("__MACOSX/._content.otio", std::string("\x00\x05\x16\x07", 4));
    // add returns the index that setUnixMode needs. The mode makes the entry a symbolic link,
    // whose data is the link's target.
    hostile.setUnixMode(hostile.add("content.otio", "/etc/hostname", ZipWriter::Method::stored), 0120777);
    hostile.addDirectory("dir.otio");
    hostile.add("../sub/Clip.OTIO", kAvid);
    seeds.push_back({"hostile.otioz", hostile.finish()});

    ZipWriter wide;
    wide.add("content.otio", kMinimal);
    // The archive must be finished first, since makeZip64 rewrites the end record of the finished
    // bytes.
    auto zip64 = wide.finish();
    zipbytes::makeZip64(zip64);
    seeds.push_back({"zip64.otioz", std::move(zip64)});
    return seeds;
}
