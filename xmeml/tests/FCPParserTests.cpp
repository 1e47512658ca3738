/*
 * Checks how xmeml text becomes an FCPDocument: which sequences are found, how each field is read,
 * and what stands in for missing or invalid values. Most tests wrap a small XML fragment with
 * sequenceWithTrack or parseBody, parse it, and compare the resulting structs, with onlyClip
 * fetching the single clip item. Bad field values fall back to defaults, whereas a bad document as
 * a whole raises FCPError, which parseError captures for inspection. The later tests cover file
 * descriptions shared by id across the document and the look-up of sequences by id.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "xmeml/FCPError.hpp"
#include "xmeml/tests/XmemlTestSupport.hpp"

namespace tovrin::xmeml {
namespace {

using testing::parseBody;
using testing::parseText;
using testing::xmemlDocument;

// Returns the error so that a caller can check its kind and text. Only FCPError is caught, so
// another exception type escapes and fails the test by itself.
FCPError parseError(std::string_view text) {
    try {
        parseText(text);
    } catch (const FCPError& error) {
        return error;
    }
    // Parsing succeeded, which is the failure here. ADD_FAILURE records it without leaving the
    // function, and the value returned below merely satisfies the return type.
    ADD_FAILURE() << "parsed without error: " << text;
    return FCPError::notFCPXML();
}

// regex_match must cover the whole string, so extra text around the id fails, as do lower-case hex
// digits.
bool isUuidText(const std::string& text) {
    return std::regex_match(text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
}

// A sequence holding one video track with the given track body.
std::string sequenceWithTrack(std::string_view trackBody, std::string_view extra = "") {
    return "<sequence id=\"s\"><duration>100</duration>" + std::string(extra) + "<media><video><track>" +
           std::string(trackBody) + "</track></video></media></sequence>";
}

// Returns a reference into the document, so the caller has to keep the parsed document in a local
// variable while using it. It looks only at the first video track of the first sequence, and at(0)
// throws if the track holds no clip.
const FCPClipItem& onlyClip(const FCPDocument& document) {
    const FCPTrack& track = document.sequences().at(0).videoTracks.at(0);
    EXPECT_EQ(track.clipItems.size(), 1u);
    return track.clipItems.at(0);
}

TEST(FCPParser, ByteOrderMarkIsIgnored) {
    // Both the sequence and the clip carry an id. Without one the parser generates a new id on
    // each parse, and the two results below could never be equal.
    const std::string plain = xmemlDocument(sequenceWithTrack("<clipitem id=\"c\"><start>1</start></clipitem>"));
    const auto withoutMark = parseText(plain);
    // The three bytes are the UTF-8 byte order mark, placed before the XML declaration or root.
    const auto withMark = parseText("\xEF\xBB\xBF" + plain);
    EXPECT_EQ(withMark->sequences(), withoutMark->sequences());
    EXPECT_EQ(withMark->xmemlVersion(), std::optional<std::string>("5"));
}

TEST(FCPParser, RefusedDocuments) {
    struct Case {
        const char* label;
        std::string text;
        const char* reason;  // exact payload, or null for the reader's own text
    };
    // The root must be exactly xmeml, in lower case and without a prefix. Sequences count only in
    // the places the parser looks, so one inside a bin, or directly under a project without a
    // children element, leaves the document with none.
    const Case cases[] = {
        {"upper-case root", "<XMEML><sequence/></XMEML>", "missing xmeml root"},
        {"prefixed root", "<x:xmeml xmlns:x=\"urn:x\"><sequence/></x:xmeml>", "missing xmeml root"},
        {"other root", "<fcpxml version=\"1.8\"/>", "missing xmeml root"},
        {"no sequence", xmemlDocument(""), "no sequence elements"},
        {"sequence inside a bin only",
         xmemlDocument("<project><children><bin><children><sequence id=\"s\"/></children></bin></children></project>"),
         "no sequence elements"},
        {"sequence directly in a project", xmemlDocument("<project><sequence id=\"s\"/></project>"),
         "no sequence elements"},
        {"not well-formed", "<xmeml><sequence></xmeml>", nullptr},
        {"empty", "", nullptr},
        {"declared encoding that is not there", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><xmeml/>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const FCPError error = parseError(c.text);
        EXPECT_EQ(error.kind(), FCPError::Kind::parseFailed);
        // The messages for malformed XML come from the XML reader, so those cases only require
        // that some text is there.
        if (c.reason != nullptr) {
            EXPECT_EQ(error.text(), c.reason);
            // what() adds a fixed prefix to the payload that text() returns on its own.
            EXPECT_EQ(std::string(error.what()), std::string("FCP XML parse failed: ") + c.reason);
        } else {
            EXPECT_FALSE(error.text().empty());
        }
    }
}

TEST(FCPParser, SequencesFromRootThenProjects) {
    const auto document = parseBody(
        "<project><children><sequence id=\"p1\"/><bin><children><sequence id=\"deep\"/></children></bin>"
        "</children><children><sequence id=\"p2\"/></children></project>"
        "<sequence id=\"r1\"/><project><children><sequence id=\"p3\"/></children></project><sequence id=\"r2\"/>");
    std::vector<std::string> ids;
    for (const FCPSequence& sequence : document->sequences()) {
        ids.push_back(sequence.id);
    }
    // Sequences directly under the root come first, then those in the children elements of each
    // project, with document order kept inside both groups. That is why r2 precedes p1 although it
    // stands last in the XML. The one inside the bin is not picked up.
    EXPECT_THAT(ids, ::testing::ElementsAre("r1", "r2", "p1", "p2", "p3"));
}

TEST(FCPParser, SequenceFieldsAndDefaults) {
    const auto document = parseBody(
        "<sequence/><sequence/><sequence id=\"\"/>"
        "<sequence id=\"full\"><name>Main</name><uuid>u-1</uuid><duration>250</duration>"
        "<rate><timebase>30</timebase><ntsc>true</ntsc></rate><rate><timebase>24</timebase></rate>"
        "<timecode><string>01:00:00;00</string><frame>107892</frame><displayformat>df</displayformat></timecode>"
        "<marker><name>m</name><in>5</in></marker></sequence>"
        "<sequence id=\"odd\"><duration>1.5</duration><timecode><displayformat>NDF</displayformat>"
        "<frame>x</frame></timecode></sequence>");
    const auto& sequences = document->sequences();
    ASSERT_EQ(sequences.size(), 5u);

    // A missing id is replaced by a generated UUID, and a missing name by that id. Two sequences
    // without ids therefore stay distinguishable.
    EXPECT_TRUE(isUuidText(sequences[0].id));
    EXPECT_EQ(sequences[0].name, sequences[0].id);
    EXPECT_NE(sequences[0].id, sequences[1].id);
    // Without a rate element the sequence counts as 25 fps, not NTSC.
    EXPECT_EQ(sequences[0].rate, (FCPRate{25, false}));
    EXPECT_EQ(sequences[0].duration, 0);
    EXPECT_EQ(sequences[0].startTimecode, std::nullopt);
    EXPECT_TRUE(sequences[0].videoTracks.empty());
    EXPECT_EQ(sequences[2].id, "") << "an empty id attribute stays empty";

    const FCPSequence& full = sequences[3];
    EXPECT_EQ(full.name, "Main");
    EXPECT_EQ(full.uuid, std::optional<std::string>("u-1"));
    EXPECT_EQ(full.duration, 250);
    EXPECT_EQ(full.rate, (FCPRate{30, true})) << "the first rate element counts";
    EXPECT_EQ(full.startTimecode, std::optional<std::string>("01:00:00;00"));
    // The start frame is taken from the frame element: 107892 is one hour of 30 fps drop-frame, in
    // line with the string 01:00:00;00.
    EXPECT_EQ(full.startFrames, 107892);
    // The display format is matched without regard to case, as the XML has "df".
    EXPECT_TRUE(full.isDropFrame);
    ASSERT_EQ(full.markers.size(), 1u);
    EXPECT_EQ(full.markers[0].inFrame, 5);

    // "1.5" is not a whole number, so the duration becomes 0 instead of being cut to 1; the frame
    // text "x" likewise gives 0.
    EXPECT_EQ(sequences[4].duration, 0);
    EXPECT_EQ(sequences[4].startFrames, 0);
    EXPECT_FALSE(sequences[4].isDropFrame);
    EXPECT_EQ(sequences[4].startTimecode, std::nullopt) << "a timecode without a string child";
}

TEST(FCPParser, Rates) {
    // Separates the stored rate from what fps() computes, because a timebase can be kept as read
    // and still be unusable as a speed.
    struct Case {
        const char* rate;
        FCPRate expected;
        double fps;
    };
    // Text that is no 64-bit integer is replaced by 25 when it is read. 0 and -5 are valid
    // integers and stay in the struct, but fps() answers 25 for them. The ntsc flag accepts true,
    // yes and 1 in either case without trimming, so " TRUE" with its leading space is false. The
    // two long numbers are the largest 64-bit value, which is kept, and one more, which overflows
    // and gives 25.
    const Case cases[] = {
        {"<timebase>30</timebase><ntsc>true</ntsc>", {30, true}, 30000.0 / 1001.0},
        {"<timebase>24</timebase><ntsc>YES</ntsc>", {24, true}, 24000.0 / 1001.0},
        {"<timebase>60</timebase><ntsc>1</ntsc>", {60, true}, 60000.0 / 1001.0},
        {"<timebase>30</timebase><ntsc> TRUE</ntsc>", {30, false}, 30.0},
        {"<timebase>0</timebase>", {0, false}, 25.0},
        {"<timebase>-5</timebase><ntsc>TRUE</ntsc>", {-5, true}, 25.0},
        {"<timebase>abc</timebase>", {25, false}, 25.0},
        {"<timebase></timebase>", {25, false}, 25.0},
        {"", {25, false}, 25.0},
        {"<timebase>9223372036854775807</timebase>",
         {std::numeric_limits<std::int64_t>::max(), false},
         9223372036854775807.0},
        {"<timebase>9223372036854775808</timebase>", {25, false}, 25.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto document = parseBody(std::string("<sequence><rate>") + c.rate + "</rate></sequence>");
        const FCPRate& rate = document->sequences()[0].rate;
        EXPECT_EQ(rate, c.expected);
        EXPECT_DOUBLE_EQ(rate.fps(), c.fps);
    }
    // The literal checks the 1000/1001 factor against a written-out number instead of the same
    // formula: 30 x 1000 / 1001 = 29.97.
    EXPECT_DOUBLE_EQ((FCPRate{30, true}).fps(), 29.97002997002997);
}

TEST(FCPParser, IntegerFields) {
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    // A field is one optional sign followed by ASCII digits and nothing else. Spaces, a decimal
    // point, a hex prefix or a double sign make the whole field invalid, and so does a value
    // beyond 32 bits: 2147483647 is kept while 2147483648 gives 0. An invalid field cannot be told
    // from a real 0 afterwards.
    const Case cases[] = {
        {"12", 12},        {"+12", 12},
        {"-3", -3},        {" 12", 0},
        {"12 ", 0},        {"12.0", 0},
        {"", 0},           {"+", 0},
        {"-", 0},          {"+-1", 0},
        {"0x10", 0},       {"2147483647", 2147483647},
        {"2147483648", 0}, {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"\xD9\xA1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto document =
            parseBody(sequenceWithTrack(std::string("<clipitem><start>") + c.text + "</start></clipitem>"));
        EXPECT_EQ(onlyClip(*document).start, c.expected);
    }
}

TEST(FCPParser, ClipItemAndMarkerFields) {
    const auto document = parseBody(
        sequenceWithTrack("<clipitem><in>10</in>"
                          "<marker><in>3</in></marker>"
                          "<marker><name>n</name><comment>c</comment><in>4</in><out></out><color>Rose</color></marker>"
                          "<marker><in>5</in><out>x</out></marker><marker><in>6</in><out>9</out></marker></clipitem>"));
    const FCPClipItem& item = onlyClip(*document);
    // Clip items follow the same rule as sequences: a generated id when none is given, and the id
    // as the name.
    EXPECT_TRUE(isUuidText(item.id));
    EXPECT_EQ(item.name, item.id);
    EXPECT_EQ(item.sourceIn, 10);
    EXPECT_EQ(item.sourceOut, 0) << "a clip item without out has sourceOut 0";
    EXPECT_EQ(item.mediaPath, std::nullopt);
    EXPECT_EQ(item.mediaRate, std::nullopt);
    ASSERT_EQ(item.markers.size(), 4u);
    // A marker's out defaults to -1, unlike the clip item's 0, because 0 would be a valid frame.
    // An unreadable value such as "x" also gives -1.
    EXPECT_EQ(item.markers[0].outFrame, -1) << "missing out";
    // Unlike a clip item, a marker without a name does not borrow its id.
    EXPECT_EQ(item.markers[0].name, "");
    EXPECT_EQ(item.markers[0].color, std::nullopt);
    EXPECT_EQ(item.markers[1].outFrame, -1) << "empty out";
    EXPECT_EQ(item.markers[1].name, "n");
    EXPECT_EQ(item.markers[1].comment, "c");
    EXPECT_EQ(item.markers[1].color, std::optional<std::string>("Rose"));
    EXPECT_EQ(item.markers[2].outFrame, -1) << "invalid out";
    EXPECT_EQ(item.markers[3].outFrame, 9);
    // Markers in the XML carry no id, so each one gets its own generated UUID.
    EXPECT_NE(item.markers[0].id, item.markers[1].id);
    EXPECT_TRUE(isUuidText(item.markers[0].id));
}

TEST(FCPParser, TracksAndTheirItems) {
    const auto document = parseBody(
        "<sequence><media><video><track><clipitem id=\"a\"/><transitionitem><start>90</start><end>110</end>"
        "</transitionitem><clipitem id=\"b\"/><generatoritem id=\"g\"/><transitionitem><start>1</start>"
        "<end>2</end></transitionitem><enabled>TRUE</enabled></track><track/></video>"
        "<audio><track><clipitem id=\"x\"/></track></audio></media></sequence>");
    const FCPSequence& sequence = document->sequences()[0];
    // The empty second track still counts. Dropping it would shift the numbers of the tracks after
    // it.
    ASSERT_EQ(sequence.videoTracks.size(), 2u);
    ASSERT_EQ(sequence.audioTracks.size(), 1u);
    // Track ids are built from the kind and the position within that kind, so the audio track
    // starts again at 0.
    EXPECT_EQ(sequence.videoTracks[0].id(), "video-0");
    EXPECT_EQ(sequence.videoTracks[1].id(), "video-1");
    EXPECT_EQ(sequence.audioTracks[0].id(), "audio-0");
    EXPECT_EQ(sequence.audioTracks[0].kind, FCPTrackKind::audio);

    const FCPTrack& track = sequence.videoTracks[0];
    ASSERT_EQ(track.clipItems.size(), 2u) << "transitions and generators are not clip items";
    EXPECT_EQ(track.clipItems[0].id, "a");
    EXPECT_EQ(track.clipItems[1].id, "b");
    ASSERT_EQ(track.transitionItems.size(), 2u);
    // The last two values are indexes into clipItems for the clips just before and just after the
    // transition: a at 0 and b at 1. They count clip items only, not all elements of the track.
    EXPECT_EQ(track.transitionItems[0], (FCPTransitionItem{90, 110, 0u, 1u}));
    // No clip item follows this transition either, so the right side is unset as well; the enabled
    // element after it is not an item.
    EXPECT_EQ(track.transitionItems[1], (FCPTransitionItem{1, 2, std::nullopt, std::nullopt}))
        << "a generator stands between it and the clip item";
}

TEST(FCPParser, MediaPathChoice) {
    struct Case {
        const char* label;
        const char* file;
        std::optional<std::string> path;
    };
    // The order of choice is pathurl first, trimmed but with its percent escapes kept, then the
    // name if it looks like a path. The names accepted here contain a slash or a backslash or
    // begin with "file:", whereas "clip.mov" does not and gives no path. A slug media source
    // blocks only the name, so a pathurl beside it still counts.
    const Case cases[] = {
        {"pathurl wins, escapes kept", "<pathurl>file:///Volumes/Media/a%20b.mov</pathurl><name>/x/y</name>",
         "file:///Volumes/Media/a%20b.mov"},
        {"pathurl trimmed", "<pathurl>\n  file://localhost/a.mov \n</pathurl>", "file://localhost/a.mov"},
        {"blank pathurl, path-like name", "<pathurl>  </pathurl><name>/Volumes/Media/a.mov</name>",
         "/Volumes/Media/a.mov"},
        {"plain name is no path", "<name>clip.mov</name>", std::nullopt},
        {"backslash name", "<name>C:\\media\\a.mov</name>", "C:\\media\\a.mov"},
        {"file: name", "<name>file:a.mov</name>", "file:a.mov"},
        {"slug media source suppresses the name", "<name>/a/b.mov</name><mediaSource>slug</mediaSource>", std::nullopt},
        {"placeholder name", "<name> Offline </name>", std::nullopt},
        {"slug media source does not stop a pathurl", "<pathurl>/p.mov</pathurl><mediaSource>Slug</mediaSource>",
         "/p.mov"},
        {"other media source", "<name>/a/b.mov</name><mediaSource>GraphicAndType</mediaSource>", "/a/b.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto document =
            parseBody(sequenceWithTrack(std::string("<clipitem><file>") + c.file + "</file></clipitem>"));
        EXPECT_EQ(onlyClip(*document).mediaPath, c.path);
    }
}

TEST(FCPParser, FileCatalog) {
    // The clip items name files by id only; the full descriptions come later
    // in the document (and one of them twice).
    const auto document = parseBody(
        "<sequence><rate><timebase>25</timebase></rate><media><video><track>"
        "<clipitem id=\"c1\"><file id=\"f1\"/><rate><timebase>99</timebase></rate></clipitem>"
        "<clipitem id=\"c2\"><file id=\"f2\"/><rate><timebase>48</timebase></rate></clipitem>"
        "<clipitem id=\"c3\"><file id=\"f1\"><rate><timebase>12</timebase></rate></file></clipitem>"
        "<clipitem id=\"c4\"><file/></clipitem>"
        "<clipitem id=\"c5\"><file id=\"f3\"><pathurl>/own.mov</pathurl></file></clipitem>"
        "</track></video></media></sequence>"
        "<bin><children><clip><file id=\"f1\"><pathurl>/first.mov</pathurl><rate><timebase>50</timebase>"
        "<ntsc>TRUE</ntsc></rate></file></clip></children></bin>"
        "<file id=\"f1\"><pathurl>/second.mov</pathurl><rate><timebase>30</timebase></rate></file>"
        "<file id=\"f1\"><name>clip.mov</name></file>"
        "<file id=\"f2\"/><file id=\"\"><pathurl>/nobody.mov</pathurl></file>"
        "<file id=\"f3\"><pathurl>/catalog.mov</pathurl><rate><timebase>60</timebase></rate></file>");
    // The first clip items refer to descriptions that appear later, so the parser has to collect
    // the file elements of the whole document before it can settle paths and rates.
    const auto& items = document->sequences()[0].videoTracks[0].clipItems;
    ASSERT_EQ(items.size(), 5u);

    // The last f1 element has only a plain name. It offers no path and so does not erase
    // /second.mov.
    EXPECT_EQ(items[0].mediaPath, std::optional<std::string>("/second.mov")) << "a later path replaces";
    // The catalogued rate also beats the 99 on the clip item itself, which is used only when
    // neither the file element nor the catalogue has a rate.
    EXPECT_EQ(items[0].mediaRate, (FCPRate{12, false}))
        << "the first catalogued rate stays: the description inside c3 comes first in the document";

    EXPECT_EQ(items[1].mediaPath, std::nullopt) << "an id-only file adds nothing";
    EXPECT_EQ(items[1].mediaRate, (FCPRate{48, false})) << "falls back to the clip item's own rate";

    EXPECT_EQ(items[2].mediaPath, std::optional<std::string>("/second.mov"));
    EXPECT_EQ(items[2].mediaRate, (FCPRate{12, false})) << "the file element's own rate comes first";

    EXPECT_EQ(items[3].mediaPath, std::nullopt);
    // There is no id to look up and no rate on the clip item. The sequence's 25 is not filled in,
    // so the rate stays unset.
    EXPECT_EQ(items[3].mediaRate, std::nullopt);

    EXPECT_EQ(items[4].mediaPath, std::optional<std::string>("/own.mov")) << "the file's own path comes first";
    // Path and rate are settled separately: c5 keeps its own path, yet takes the missing rate, 60,
    // from the catalogue entry for f3.
    EXPECT_EQ(items[4].mediaRate, (FCPRate{60, false}));
}

TEST(FCPParser, CatalogIdsCompareCanonically) {
    // "é" precomposed in the reference, decomposed in the description.
    const auto document = parseBody(
        "<sequence><media><video><track><clipitem><file id=\"f\xC3\xA9\"/></clipitem></track></video></media>"
        "</sequence><file id=\"fe\xCC\x81\"><pathurl>/m.mov</pathurl></file>");
    // The two spellings differ in their bytes, so a plain string comparison would miss the
    // description and leave the path unset.
    EXPECT_EQ(onlyClip(*document).mediaPath, std::optional<std::string>("/m.mov"));
}

TEST(FCPDocument, SequenceLookUp) {
    const auto document = parseBody(
        "<sequence id=\"a\"><name>first</name></sequence>"
        "<sequence id=\"a\"><name>second</name></sequence>"
        "<sequence id=\"caf\xC3\xA9\"/>");
    // An ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(document->sequence("a"), nullptr);
    EXPECT_EQ(document->sequence("a")->name, "first") << "with duplicate ids the first wins";
    EXPECT_NE(document->sequence("cafe\xCC\x81"), nullptr) << "canonically equal ids match";
    // The look-up is case-sensitive, and an unknown id gives a null pointer rather than an
    // exception, so callers have to check the result.
    EXPECT_EQ(document->sequence("A"), nullptr);
    // The document was parsed from text in memory, so there is no source URL to report.
    EXPECT_EQ(document->sourceURL(), std::nullopt);
}

}  // namespace
}  // namespace tovrin::xmeml
