// The facade over every real file of every kind: detection, opening, every
// listing and load, the round trip of each companion export through the OTIO
// reader, and the facts the samples' README records for named files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "aaf/AAFCFBError.hpp"
#include "aaf/AAFError.hpp"
#include "avb/AVBError.hpp"
#include "edl/EDLParser.hpp"
#include "import_hub/Dravis/Detection.hpp"
#include "import_hub/Dravis/ExportOTIO.hpp"
#include "import_hub/Dravis/Listing.hpp"
#include "import_hub/Dravis/Loading.hpp"
#include "import_hub/Dravis/MarkerSourceCounting.hpp"
#include "import_hub/tests/facade/HubFixtures.hpp"
#include "platform/FileIO.hpp"
#include "testing/Samples.hpp"
#include "xmeml/FCPError.hpp"
#include "xmeml/Prellow.hpp"

namespace tovrin::hub {
namespace {

using namespace testing;
using Dravis::Format;
using Dravis::Options;

namespace fs = std::filesystem;

// Only the track number varies, so two option sets built for the same track ask for the same
// sources. The round trip needs that: its load and its export must gather the same markers, or the
// counts would differ. Of the nine flags, the fifth alone is off.
const Options everySource(int track) {
    return Options(track, true, true, true, true, false, true, true, true, true);
}

std::string lowerExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    // The cast to unsigned char comes first because std::tolower is undefined for negative values,
    // which a plain char above 127 can be.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    // The size is compared first, so a file shorter than the mark gives false and std::equal never
    // reads past its end.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The text is searched byte for byte without decoding, so a mark is found in ASCII or UTF-8
// content but not in UTF-16.
bool holdsText(std::span<const std::uint8_t> bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Files whose content alone does not tell what the hub makes of them.
// big_int.otio holds a number past a double's range, which the OTIO JSON
// test refuses as the reader would: it is no OTIO file to the hub.
const std::map<std::string, std::optional<Format>>& knownExceptions() {
    // An entry holding nullopt means the file is known to be of no format. That differs from
    // having no entry, which leaves the decision to the content, so callers must test the iterator
    // and not the value.
    static const std::map<std::string, std::optional<Format>> exceptions = {{"big_int.otio", std::nullopt}};
    return exceptions;
}

// What a real file is by its content, whatever its name or folder: each
// format's own marks (an MXF header partition saved as NAME.mxf.hdr is MXF;
// an XML file that is not xmeml is nothing), or the table of exceptions.
// EDLs carry no mark; their toolkit's judgement of the first lines is the rule.
std::optional<Format> formatByContent(const fs::path& file, std::span<const std::uint8_t> bytes) {
    // The table is asked before any mark. The JSON test below sees just an opening brace and a
    // schema key, so it could not tell that a number further on makes the file unreadable.
    if (const auto known = knownExceptions().find(file.filename().string()); known != knownExceptions().end())
        return known->second;
    // The text marks are looked for in the first 4096 bytes only, which keeps large media files
    // cheap and stops a mention deep inside a file from counting. The minimum is needed because
    // first() may not be asked for more bytes than the span has.
    const std::span<const std::uint8_t> head = bytes.first(std::min<std::size_t>(bytes.size(), 4096));
    // Blanks may stand before the opening brace. In an empty or all-blank head this is head.end(),
    // so the condition below tests for the end before it reads the byte.
    const auto firstByte = std::find_if(head.begin(), head.end(), [](std::uint8_t b) { return !std::isspace(b); });
    // A zip archive counts as OTIO whatever it holds; nothing looks inside it here. An archive
    // without entries starts with P, K, 5, 6 instead and does not match.
    if (startsWith(bytes, {'P', 'K', 3, 4}) ||
        (firstByte != head.end() && *firstByte == '{' && holdsText(head, "\"OTIO_SCHEMA\"")))
        return Format::otio;
    // The two prefixes are the number 6 in either byte order, the length of the word "Domain" that
    // follows. The size test covers 2 + 6 = 8 bytes, so the comparison stays within a short file.
    if ((startsWith(bytes, {0x06, 0x00}) || startsWith(bytes, {0x00, 0x06})) && bytes.size() >= 8 &&
        std::equal(bytes.begin() + 2, bytes.begin() + 8, std::string_view("Domain").begin()))
        return Format::avb;
    // Both signatures must stand at the very start of the file, and both give the same format:
    // there is no separate one for MXF.
    if (startsWith(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}) ||
        startsWith(bytes, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01}))
        return Format::aaf;
    // These marks may stand anywhere in the head, since an XML declaration or comments can come
    // before them. Other XML falls through to the EDL test and, if that declines, to nothing.
    if (holdsText(head, "<xmeml") || holdsText(head, "<!DOCTYPE xmeml")) return Format::fcpxml;
    // This comes last because an EDL has no signature: a file that carries one of the marks above
    // must be settled before the looser judgement is asked.
    if (edl::EDLParser::looksLikeEDLData(bytes)) return Format::edl;
    return std::nullopt;
}

// By path the extension has its say: "otioz" and "edl" name their formats
// whatever the content, and a zip archive named ".otio" is no OTIO file.
std::optional<Format> formatByPath(const fs::path& file, std::optional<Format> byContent,
                                   std::span<const std::uint8_t> bytes) {
    const std::string extension = lowerExtension(file);
    // The content is not consulted, so even a damaged or empty file with this extension is
    // expected to be taken for OTIO.
    if (extension == ".otioz") return Format::otio;
    // The zip prefix separates the two things called OTIO by content. A JSON file named .otio
    // fails this test and keeps its format at the last line, while an archive under that name is
    // left with the EDL judgement or nothing.
    if (extension == ".otio" && byContent == Format::otio && startsWith(bytes, {'P', 'K', 3, 4}))
        return edl::EDLParser::looksLikeEDLData(bytes) ? std::optional(Format::edl) : std::nullopt;
    // The extension fills a gap and does not overrule: an xmeml file named cut.edl keeps fcpxml
    // from its content, while a text file of no known format with that name becomes an EDL.
    if (!byContent && extension == ".edl") return Format::edl;
    return byContent;
}

// The answer comes from the rules above and not from Dravis::detectFormat, so the tests that use
// it to choose files do not depend on the detection they exercise. It reads the whole file into
// memory.
std::optional<Format> expectedFormat(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = platform::readFile(file);
    return formatByPath(file, formatByContent(file, bytes), bytes);
}

// These are the names the sample lookup takes, not formats: six kinds stand against the five
// formats told apart above, as both aaf and mxf samples may turn out to be Format::aaf.
const std::vector<std::string_view>& sampleKinds() {
    static const std::vector<std::string_view> kinds = {"avb", "aaf", "mxf", "xmeml", "edl", "otio"};
    return kinds;
}

// Runs `call`; a failure of a toolkit's, the platform's or the hub's own
// type is reported with the file.
template <class Call>
void noError(const fs::path& file, std::string_view what, Call&& call) {
    // The exception becomes a recorded failure and goes no further, so the calling loop carries on
    // with the next track or composition. An ASSERT inside the call likewise leaves just that
    // call.
    try {
        call();
    } catch (const std::exception& error) {
        ADD_FAILURE() << file << ": " << what << ": " << error.what();
    }
}

// Opens a file the hub recognises. A toolkit may rightly refuse one (an
// xmeml project that holds clips but no sequence, say): the refusal must be
// that toolkit's own error with a description, and none is returned, so the
// caller goes on to the next file. Any other failure fails the test.
std::optional<Dravis::Document> openOrRefused(const fs::path& file) {
    // The handlers share this check, and it returns nullopt so that each can hand its result
    // straight back as an empty document. The parameter type also means that every error passed
    // here derives from std::exception.
    const auto refused = [&](const std::exception& error) {
        EXPECT_STRNE(error.what(), "") << file;
        return std::nullopt;
    };
    // The order of the handlers matters: the toolkit errors are std::exceptions too, so the
    // general handler has to stay last or it would report proper refusals as failures.
    try {
        return Dravis::open(file);
    } catch (const avb::AVBError& error) {
        return refused(error);
    } catch (const aaf::AAFError& error) {
        return refused(error);
    } catch (const aaf::AAFCFBError& error) {
        return refused(error);
    } catch (const xmeml::FCPError& error) {
        return refused(error);
    } catch (const Dravis::Error& error) {
        // Callers pass only files for which expectedFormat gave a format. An unsupportedFile error
        // therefore means that the hub's detection and the rules above disagree, which is no
        // refusal.
        EXPECT_NE(error.kind(), Dravis::Error::Case::unsupportedFile) << file << " was detected";
        return refused(error);
    } catch (const std::exception& error) {
        // After recording the failure control reaches the final return, so the caller skips this
        // file as it does a refused one.
        ADD_FAILURE() << file << ": not a toolkit's refusal: " << error.what();
    }
    return std::nullopt;
}

TEST(DravisSamples, DetectionByKind) {
    for (const std::string_view kind : sampleKinds()) {
        TOVRIN_SAMPLES_OR_SKIP(samples, kind);
        for (const fs::path& file : samples.files) {
            const std::vector<std::uint8_t> bytes = platform::readFile(file);
            const std::optional<Format> byContent = formatByContent(file, bytes);
            const std::optional<Format> byPath = formatByPath(file, byContent, bytes);
            // Bytes alone have no name to go by, so they are held to the content rule and the path
            // to the path rule. The two can differ: a zip archive named cut.otio is OTIO as bytes,
            // but by path it is not.
            EXPECT_EQ(Dravis::detectFormatInData(bytes), byContent) << file;
            EXPECT_EQ(Dravis::detectFormat(file), byPath) << file;
            if (!byPath) {
                // A file of no format must be refused by open with exactly this error. If open
                // returns normally, hubErrorOf gives nullopt and the comparison fails.
                EXPECT_EQ(hubErrorOf([&] { Dravis::open(file); }), Dravis::Error::unsupportedFile()) << file;
            }
        }
    }
}

// Every composition and track of every file that opens; every kind of file
// has at least one that does.
TEST(DravisSamples, EveryListingAndLoad) {
    for (const std::string_view kind : sampleKinds()) {
        TOVRIN_SAMPLES_OR_SKIP(samples, kind);
        // The count starts afresh for each kind. Without it a kind whose files were all refused
        // would pass with nothing checked.
        std::size_t opened = 0;
        for (const fs::path& file : samples.files) {
            if (!expectedFormat(file)) continue;
            const std::optional<Dravis::Document> document = openOrRefused(file);
            if (!document) continue;
            ++opened;
            for (const auto& composition : Dravis::listCompositions(*document)) {
                std::vector<Dravis::TrackChoice> tracks;
                // A listing may fail, but only as trackListFailed. The list then stays empty, so
                // the loads below are passed over while the checks that need no track still run.
                try {
                    tracks = Dravis::listTracks(*document, composition.id);
                } catch (const Dravis::Error& error) {
                    EXPECT_EQ(error.kind(), Dravis::Error::Case::trackListFailed) << file << " " << error.what();
                }
                EXPECT_GE(Dravis::getSubCapInfo(*document, composition.id).count, 0);
                if (document->format() == Format::otio) {
                    // For OTIO documents counting marker sources is refused, even when the
                    // composition has tracks, so the track index 0 is merely a filler.
                    EXPECT_EQ(hubErrorOf([&] { Dravis::countSequenceMarkerSources(*document, composition.id, 0); }),
                              Dravis::Error::unsupportedFile());
                } else if (!tracks.empty()) {
                    // The list is known to hold a track here, which front() requires.
                    noError(file, "marker sources", [&] {
                        Dravis::countSequenceMarkerSources(*document, composition.id, tracks.front().index);
                    });
                }
                for (const auto& track : tracks) {
                    noError(file, "load " + composition.id + " track " + std::to_string(track.index), [&] {
                        const Dravis::LoadResult result =
                            Dravis::loadResult(*document, composition.id, everySource(track.index));
                        // This has to be an ASSERT, since the next line dereferences the timeline
                        // value. It ends the lambda only, and the loop goes on to the next track.
                        ASSERT_TRUE(result.isTimeline());
                        const DravisModel::Timeline& timeline = *result.timelineValue();
                        // OTIO and EDL timelines carry a fixed id whatever id was asked for; the
                        // other formats give back the id of the composition that was loaded.
                        EXPECT_EQ(timeline.compositionID, document->format() == Format::otio  ? "timeline"
                                                          : document->format() == Format::edl ? "edl"
                                                                                              : composition.id)
                            << file;
                        for (const auto& segment : timeline.track.segments) {
                            EXPECT_GE(segment.durationFrames, 0) << file << " " << segment.name;
                        }
                        // The set is made anew for each load, so marker ids must be unique within
                        // one loaded track but may recur in another.
                        std::set<std::string> ids;
                        for (const auto& marker : timeline.track.markers) {
                            EXPECT_TRUE(ids.insert(marker.id).second) << file << " marker " << marker.id;
                        }
                    });
                }
            }
        }
        EXPECT_GT(opened, 0u) << kind;
    }
}

// What an export must read back as through the OTIO reader.
void expectRoundTrip(const fs::path& file, const Dravis::Document& document, const std::string& composition,
                     const Dravis::TrackChoice& track) {
    // One set of options serves both the load and the export, which makes the loaded timeline the
    // yardstick for what the exported file must contain.
    const Options options = everySource(track.index);
    const DravisModel::Timeline loaded = Dravis::loadTimeline(document, composition, options);
    // A track with neither segments nor markers offers nothing to compare, so it is not exported
    // at all.
    if (loaded.track.segments.empty() && loaded.track.markers.empty()) return;
    const DravisModel::OTIOResult exported = Dravis::exportOTIO(document, composition, options);
    // The export is reopened from its bytes, with no file name to help, so it must be recognised
    // by content alone.
    const Dravis::Document reopened = Dravis::openData(exported.json);
    const auto classification = Dravis::classifyOTIO(reopened);
    // The checks below dereference the classification, so a missing one has to end the function
    // here.
    ASSERT_TRUE(classification) << file;
    EXPECT_TRUE(classification->isDravisProject) << file;
    EXPECT_TRUE(classification->projectCompatible) << file;
    EXPECT_EQ(classification->projectProtocolVersion, 1) << file;

    // The export was made for one chosen track, so it is read back as track 0 of "timeline",
    // whatever index and id the source had. Track 3 of an AVB composition, for example, returns as
    // track 0.
    const DravisModel::Timeline back = Dravis::loadTimeline(reopened, "timeline", everySource(0));
    const std::string where = file.string() + " " + composition + " " + track.name;
    // An unusable rate comes back as the default: loaded at 0 it is expected as 25, while a
    // timeline at 24 stays at 24. The name below follows the same pattern, with "Timeline" in
    // place of an empty one.
    EXPECT_EQ(back.fps, loaded.fps > 0 ? loaded.fps : 25.0) << where;
    EXPECT_EQ(back.startTimecode, loaded.startTimecode) << where;
    EXPECT_EQ(back.isDropFrame, loaded.isDropFrame) << where;
    EXPECT_EQ(back.name, loaded.name.empty() ? "Timeline" : loaded.name) << where;
    // Equal sizes must be certain before the loop, which indexes both lists with the same number.
    ASSERT_EQ(back.track.segments.size(), loaded.track.segments.size()) << where;
    for (std::size_t i = 0; i < back.track.segments.size(); ++i) {
        const auto& a = loaded.track.segments[i];
        const auto& b = back.track.segments[i];
        EXPECT_EQ(b.kind, a.kind) << where << " segment " << i;
        EXPECT_EQ(b.name, a.name) << where << " segment " << i;
        EXPECT_EQ(b.durationFrames, a.durationFrames) << where << " segment " << i;
        // The source start is held to survive the trip for xmeml documents only; for AVB and AAF
        // it is left out of the comparison.
        if (document.format() == Format::fcpxml) {
            EXPECT_EQ(b.sourceStartFrames, a.sourceStartFrames) << where << " segment " << i;
        }
    }
    ASSERT_EQ(back.track.markers.size(), loaded.track.markers.size()) << where;
    for (std::size_t i = 0; i < back.track.markers.size(); ++i) {
        const auto& a = loaded.track.markers[i];
        const auto& b = back.track.markers[i];
        // std::tie compares six fields through references in one expectation. Markers are paired
        // by position, so their order has to survive the export as well as their values.
        EXPECT_EQ(std::tie(b.id, b.frameIn, b.length, b.name, b.comment, b.provenanceJSON),
                  std::tie(a.id, a.frameIn, a.length, a.name, a.comment, a.provenanceJSON))
            << where << " marker " << i;
    }
}

TEST(DravisSamples, CompanionExportsReadBack) {
    // The export is tried from these three kinds only; edl, otio and mxf samples take no part in
    // this test.
    for (const std::string_view kind : {"avb", "aaf", "xmeml"}) {
        TOVRIN_SAMPLES_OR_SKIP(samples, kind);
        for (const fs::path& file : samples.files) {
            if (!expectedFormat(file)) continue;
            const std::optional<Dravis::Document> opened = openOrRefused(file);
            if (!opened) continue;
            const Dravis::Document& document = *opened;
            for (const auto& composition : Dravis::listCompositions(document)) {
                std::vector<Dravis::TrackChoice> tracks;
                try {
                    tracks = Dravis::listTracks(document, composition.id);
                } catch (const Dravis::Error&) {
                    continue;  // judged by the listing test
                }
                // One track per composition makes the trip, the first of kind "Video". A
                // composition with audio alone is passed over, because the reader needs a video
                // track, as the next test shows.
                const auto video =
                    std::find_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.kind == "Video"; });
                if (video == tracks.end()) continue;
                noError(file, "round trip", [&] { expectRoundTrip(file, document, composition.id, *video); });
            }
        }
    }
}

// An exported audio track has no video track for the reader.
TEST(DravisSamples, AnExportedAudioTrackDoesNotReadBack) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "xmeml",
                           [](const fs::path& file) { return file.filename() == "premiere_example.xml"; });
    const Dravis::Document document = Dravis::open(samples.files.at(0));
    const auto composition = Dravis::listCompositions(document).at(0).id;
    const auto tracks = Dravis::listTracks(document, composition);
    const auto audio = std::find_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.kind == "Audio"; });
    // The iterator is dereferenced for its index just below, so a missing audio track must stop
    // the test.
    ASSERT_NE(audio, tracks.end());
    const auto exported = Dravis::exportOTIO(document, composition, everySource(audio->index));
    // Reopening and loading both run inside the call, so an error from either would be caught. The
    // exact message checked below shows that the load was what failed.
    const auto error = hubErrorOf([&] { Dravis::loadTimeline(Dravis::openData(exported.json), "", everySource(0)); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "No video track in OTIO timeline");
}

// One sample file by name, opened through the hub.
Dravis::Document sample(std::string_view kind, std::string_view name) {
    // The search goes by file name alone, and the first match is opened. With no match it throws,
    // so a test that passed its skip check for one kind still fails when a twin of another kind is
    // absent.
    const auto set = tovrin::testing::findSamples(kind, [&](const fs::path& file) { return file.filename() == name; });
    if (set.files.empty()) throw std::runtime_error("no sample " + std::string(name));
    return Dravis::open(set.files.front());
}

// Writes each clip as its name, its start on the track and its length. Gaps are not named but show
// in the starts, so the same cut held in different formats gives the same text.
std::string placed(const DravisModel::Timeline& timeline) {
    std::string text;
    std::int64_t position = 0;
    for (const auto& segment : timeline.track.segments) {
        if (segment.kind == DravisModel::SegmentKind::clip) {
            if (!text.empty()) text += ", ";
            text += segment.name + " " + std::to_string(position) + "+" + std::to_string(segment.durationFrames);
        }
        // Gaps advance the position too, which is why this stands outside the test for clips. A
        // clip of 720, a gap of 83 and a clip of 722 give "0+720" and then "803+722".
        position += segment.durationFrames;
    }
    return text;
}

// Gaps are left out, so two files with the same clips compare equal here even when their spacing
// differs.
std::vector<std::string> clipNames(const DravisModel::Timeline& timeline) {
    std::vector<std::string> names;
    for (const auto& segment : timeline.track.segments) {
        if (segment.kind == DravisModel::SegmentKind::clip) names.push_back(segment.name);
    }
    return names;
}

std::vector<std::int32_t> clipDurations(const DravisModel::Timeline& timeline) {
    std::vector<std::int32_t> durations;
    for (const auto& segment : timeline.track.segments) {
        if (segment.kind == DravisModel::SegmentKind::clip) durations.push_back(segment.durationFrames);
    }
    return durations;
}

// The video tracks of the only (or named) composition, loaded.
std::vector<DravisModel::Timeline> videoTracks(const Dravis::Document& document, const Options& options) {
    const auto composition = Dravis::listCompositions(document).at(0).id;
    std::vector<DravisModel::Timeline> loaded;
    for (const auto& track : Dravis::listTracks(document, composition)) {
        if (track.kind != "Video") continue;
        // The caller's options are copied for each track because the track number is overwritten.
        // The number passed in therefore has no effect, and everySource(0) serves for every track.
        Options chosen = options;
        // This is the index from the listing, which also covers audio tracks, and not the position
        // in the returned vector.
        chosen.selectedTrackIndex = track.index;
        loaded.push_back(Dravis::loadTimeline(document, composition, chosen));
    }
    return loaded;
}

TEST(DravisSamples, MultitrackTwins) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "otio");
    // One cut is held in three formats, and each must yield the same three tracks with the same
    // clip positions.
    for (const auto& [kind, name] : std::vector<std::pair<std::string, std::string>>{
             {"otio", "multitrack.otio"}, {"avb", "multitrack.avb"}, {"aaf", "multitrack.aaf"}}) {
        const auto tracks = videoTracks(sample(kind, name), everySource(0));
        // The expectations below index the vector up to 2, so a wrong count has to stop the test.
        ASSERT_EQ(tracks.size(), 3u) << name;
        EXPECT_EQ(placed(tracks[0]),
                  "tech.fux (loop)-HD.mp4 0+720, out-b (loop)-HD.mp4 803+722, brokchrd (loop)-HD.mp4 1957+720")
            << name;
        EXPECT_EQ(placed(tracks[1]), "t-hawk (loop)-HD.mp4 482+480") << name;
        EXPECT_EQ(placed(tracks[2]), "KOLL-HD.mp4 1198+640") << name;
    }
}

TEST(DravisSamples, SimpleAndTrimsTwins) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb");
    for (const std::string kind : {"avb", "aaf"}) {
        const auto simple = videoTracks(sample(kind, "simple." + kind), everySource(0)).at(0);
        EXPECT_THAT(clipDurations(simple), ::testing::ElementsAre(720, 480, 722, 640, 720)) << kind;
        EXPECT_EQ(simple.fps, 24.0) << kind;
        EXPECT_EQ(simple.startTimecode, "01:00:00:00") << kind;
        // One hour at 24 frames per second is 3600 * 24 = 86400 frames, so this must agree with
        // the start timecode and the rate checked above.
        EXPECT_EQ(simple.startFrames, 86400) << kind;

        const auto trims = videoTracks(sample(kind, "trims." + kind), everySource(0)).at(0);
        // Gaps matter in this file, so the text that names them is used here and not the list of
        // clip durations.
        EXPECT_EQ(segmentsText(trims), "clip 720, clip 359, clip 400, clip 559, gap 108, clip 651") << kind;
    }
}

TEST(DravisSamples, PremiereExampleTwins) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "xmeml");
    const Dravis::Document xml = sample("xmeml", "premiere_example.xml");
    const auto compositions = Dravis::listCompositions(xml);
    // The sequence is looked up by name because the project's listing may hold others, and its
    // position there is not relied on.
    const auto named = std::find_if(compositions.begin(), compositions.end(),
                                    [](const auto& c) { return c.name == "sc01_sh010_layerA"; });
    ASSERT_NE(named, compositions.end());
    const Dravis::Document otio = sample("otio", "premiere_example.otio");

    // A multiset compares markers regardless of the order in which a reader gives them, yet still
    // notices a duplicate. Only the frame and the name are kept.
    const auto sequenceMarkers = [](const DravisModel::Timeline& timeline) {
        std::multiset<std::pair<std::int32_t, std::string>> markers;
        for (const auto& marker : timeline.track.markers) markers.insert({marker.frameIn, marker.name});
        return markers;
    };
    const std::multiset<std::pair<std::int32_t, std::string>> expectedMarkers = {
        {113, "My MArker 1"}, {492, "dsf"}, {298, ""}};
    // The first clip ends at 13 + 100 = 113, so 52 empty frames precede the second at 165; that
    // one ends at 165 + 157 = 322, exactly where the third starts.
    const std::string secondTrack =
        "sc01_sh010_anim.mov 13+100, sc01_sh020_anim.mov 165+157, sc01_sh030_anim.mov 322+235";

    const DravisModel::Timeline xmlMarkers =
        Dravis::loadTimeline(xml, named->id, Options(0, false, false, true, false));
    EXPECT_EQ(sequenceMarkers(xmlMarkers), expectedMarkers);
    // The xmeml track goes on past these three with a clip the OTIO file
    // does not hold.
    EXPECT_THAT(placed(Dravis::loadTimeline(xml, named->id, Options(1, false, false, false, false))),
                ::testing::StartsWith(secondTrack + ", "));

    // The third flag alone is on, as in the xmeml load above, so both sides gather the same three
    // markers. The remaining flags are spelled out as off and not left to their defaults.
    Options stackOnly(0, false, false, true, false, false, false, false, false, false);
    EXPECT_EQ(sequenceMarkers(Dravis::loadTimeline(otio, "timeline", stackOnly)), expectedMarkers);
    stackOnly.selectedTrackIndex = 1;
    // Here the text must match in full, so a fourth clip on the OTIO track would fail the test.
    EXPECT_EQ(placed(Dravis::loadTimeline(otio, "timeline", stackOnly)), secondTrack);
}

TEST(DravisSamples, EDLTwins) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "edl");
    const Options options = everySource(0);
    const auto edl = Dravis::loadTimeline(sample("edl", "screening_example.edl"), "edl", options);
    const auto otio = Dravis::loadTimeline(sample("otio", "screening_example.otio"), "timeline", options);
    // The count is fixed first, because two empty lists would also compare equal in the next line.
    EXPECT_EQ(clipNames(edl).size(), 9u);
    EXPECT_EQ(clipNames(edl), clipNames(otio));
    EXPECT_THAT(clipDurations(Dravis::loadTimeline(sample("edl", "25fps.edl"), "edl", options)),
                ::testing::ElementsAre(161, 200, 86, 49));
    // The composition id is left empty here and given as "edl" above; an EDL loads with either.
    EXPECT_EQ(segmentsText(Dravis::loadTimeline(sample("edl", "gap_test.edl"), "", options)),
              "clip 25, gap 16, clip 25, gap 40, clip 25");
}

// The AVB toolkit's stages between the hub's, and its cancelled error mapped.
TEST(DravisSamples, AVBStagesAndCancel) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb");
    const Dravis::Document document = sample("avb", "simple.avb");
    const std::string composition = Dravis::listCompositions(document).at(0).id;
    EXPECT_THAT(Dravis::listCompositions(document).at(0).id, ::testing::MatchesRegex("[0-9]+"));

    StageRecorder load;
    Dravis::loadTimeline(document, composition, everySource(0), load.reporter());
    // ElementsAre demands this exact sequence, including the repeated report. The toolkit's stages
    // count up to 4 before the hub closes with its own mapping stage.
    EXPECT_THAT(load.stages(), ::testing::ElementsAre("Resolving composition 0/4", "Flattening track 1/4",
                                                      "Flattening track 1/4", "Collecting markers 2/4",
                                                      "Resolving media 3/4", "Ready 4/4", "Mapping timeline 4/4"));
    StageRecorder exported;
    Dravis::exportOTIO(document, composition, everySource(0), exported.reporter());
    // The toolkit's steps out of 4 stand between the hub's steps out of 2, so the fraction is not
    // steady: it goes from 0/2 through 4/4 back to 1/2.
    EXPECT_THAT(exported.stages(), ::testing::ElementsAre("Loading timeline 0/2", "Flattening track 1/4",
                                                          "Collecting markers 2/4", "Resolving media 3/4", "Ready 4/4",
                                                          "Writing OTIO 1/2", "Writing OTIO 2/2", "Writing OTIO 2/2"));
    StageRecorder listed;
    const auto tracks = Dravis::listTracks(document, composition, listed.reporter());
    // back() needs at least one report, hence the ASSERT.
    ASSERT_FALSE(listed.stages().empty());
    EXPECT_EQ(listed.stages().back(),
              "Listing tracks " + std::to_string(tracks.size()) + "/" + std::to_string(tracks.size()));

    // The first stage comes up in the load, so the export is never reached. The second is reported
    // by the export alone, so the load completes and the export is what gets cancelled.
    for (const char* stage : {"Collecting markers", "Writing OTIO"}) {
        StageRecorder cancelled;
        cancelled.cancelAt(stage);
        EXPECT_EQ(hubErrorOf([&] {
                      Dravis::loadTimeline(document, composition, everySource(0), cancelled.reporter());
                      Dravis::exportOTIO(document, composition, everySource(0), cancelled.reporter());
                  }),
                  Dravis::Error::cancelled())
            << stage;
    }
    StageRecorder listing;
    listing.cancelAt("Listing tracks");
    EXPECT_EQ(hubErrorOf([&] { Dravis::listTracks(document, composition, listing.reporter()); }),
              Dravis::Error::cancelled());
    // A composition number that names no composition is the toolkit's
    // failure, wrapped by the listing and passed on by the load.
    EXPECT_EQ(hubErrorOf([&] { Dravis::listTracks(document, "0"); }).value_or(Dravis::Error::cancelled()).kind(),
              Dravis::Error::Case::trackListFailed);
    EXPECT_THROW(Dravis::loadTimeline(document, "0", everySource(0)), avb::AVBError);
}

}  // namespace
}  // namespace tovrin::hub
