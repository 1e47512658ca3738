/*
 * Checks how a clip leads to its media: which reference is chosen, which path and rate it yields,
 * and at which media frame the clip starts. The choice of reference comes first and feeds the
 * rest, but path and rate may come from different references, since a missing reference has no
 * path yet can still declare a rate. The start frame then combines the source range, the start of
 * the available range, the media rate and a speed found in the effects. The last test fixes how
 * URLs and plain paths are turned into file paths.
 */
#include <gtest/gtest.h>

#include <limits>

#include "OTIOTestSupport.hpp"

using namespace tovrin::hub;
using namespace tovrin::hub::testing;

namespace {

// The rate of 48 differs from the fallback of 24 used below, so a result of 48 can only have come
// from this reference.
constexpr const char* kMissing =
    R"({"OTIO_SCHEMA":"MissingReference.1","available_range":{"start_time":{"value":0,"rate":48}}})";

// The url is pasted into the JSON as it is, so it must not contain quotes or backslashes that
// would need escaping.
std::string external(const std::string& url, const std::string& extra = "") {
    return R"({"OTIO_SCHEMA":"ExternalReference.1","target_url":")" + url + "\"" + extra + "}";
}

}  // namespace

TEST(OTIOClipMedia, ReferenceChoice) {
    // The missing reference is skipped for the path, but is the reference whose
    // rates count.
    const Json byKey = json(R"({"media_references":{"DEFAULT_MEDIA":)" + std::string(kMissing) + R"(,"HIGH":)" +
                            external("/Volumes/A/x.mov") + "}}");
    EXPECT_EQ(OTIODocument::clipMediaPath(byKey), "/Volumes/A/x.mov");
    // The returned pointer leads into the clip passed in, not to a copy. The address comparison
    // depends on that, and the clip must outlive the pointer.
    EXPECT_EQ(OTIODocument::activeMediaReference(byKey), &byKey.at("media_references").at("DEFAULT_MEDIA"));
    EXPECT_EQ(OTIODocument::clipMediaRate(byKey, 24), 48.0);

    const Json both = json(R"({"media_reference":)" + external("/Volumes/Old/a.mov") +
                           R"(,"media_references":{"DEFAULT_MEDIA":)" + external("/Volumes/New/a.mov") + "}}");
    // The single media_reference wins over the keyed ones when both are usable. In the next case
    // it is a missing reference, and the path then falls through to media_references.
    EXPECT_EQ(OTIODocument::clipMediaPath(both), "/Volumes/Old/a.mov");
    EXPECT_EQ(OTIODocument::activeMediaReference(both), &both.at("media_reference"));

    const Json oldMissing = json(R"({"media_reference":)" + std::string(kMissing) +
                                 R"(,"media_references":{"DEFAULT_MEDIA":)" + external("/Volumes/New/a.mov") + "}}");
    EXPECT_EQ(OTIODocument::clipMediaPath(oldMissing), "/Volumes/New/a.mov");

    // The active key names no entry and there is no DEFAULT_MEDIA, so the first key in sorted
    // order whose value is an object is taken. "0" sorts first but holds a number, so "a" wins
    // although "b" is written before it.
    const Json unknownKey =
        json(R"({"active_media_reference_key":"NONE","media_references":{"b":)" + external("/Volumes/B/b.mov") +
             R"(,"a":)" + external("/Volumes/A/a.mov") + R"(,"0":7}})");
    EXPECT_EQ(OTIODocument::clipMediaPath(unknownKey), "/Volumes/A/a.mov");
    EXPECT_EQ(OTIODocument::activeMediaReference(unknownKey), &unknownKey.at("media_references").at("a"));

    const Json activeKey = json(R"({"active_media_reference_key":"b","media_references":{"b":)" +
                                external("/Volumes/B/b.mov") + R"(,"a":)" + external("/Volumes/A/a.mov") + "}}");
    EXPECT_EQ(OTIODocument::clipMediaPath(activeKey), "/Volumes/B/b.mov");

    EXPECT_EQ(OTIODocument::clipMediaPath(json(R"({"media_references":{}})")), std::nullopt);
    EXPECT_EQ(OTIODocument::activeMediaReference(json(R"({"media_references":{"x":1}})")), nullptr);
    // An empty target_url counts as no path. A reference without a schema is accepted if it has a
    // URL, while a MissingReference of any version is refused even with one.
    EXPECT_EQ(OTIODocument::referencePath(json(external(""))), std::nullopt);
    EXPECT_EQ(OTIODocument::referencePath(json(R"({"target_url":"/Users/a.mov"})")), "/Users/a.mov");
    EXPECT_EQ(OTIODocument::referencePath(json(R"({"OTIO_SCHEMA":"MissingReference.2","target_url":"/Users/a.mov"})")),
              std::nullopt);
}

TEST(OTIOClipMedia, MediaRate) {
    struct Case {
        const char* name;
        const char* clip;
        double fallback;
        double rate;
    };
    // The cases follow the order of the search: available start, available duration, source start,
    // fallback, and finally 25. A rate of 0 counts as absent and the search moves on, which is why
    // the second case gives 60. A fallback that is not positive is replaced by 25 too.
    const Case cases[] = {
        {"available start",
         R"({"media_reference":{"available_range":{"start_time":{"rate":50},"duration":{"rate":60}}}})", 24, 50},
        {"available duration when the start has none",
         R"({"media_reference":{"available_range":{"start_time":{"rate":0},"duration":{"rate":60}}}})", 24, 60},
        {"source start", R"({"source_range":{"start_time":{"rate":30},"duration":{"rate":24}}})", 24, 30},
        {"a source duration's rate is not consulted", R"({"source_range":{"duration":{"rate":24}}})", 30, 30},
        {"nothing and no fallback", R"({"source_range":{"duration":{"rate":24}}})", 0, 25},
        {"negative fallback", "{}", -1, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OTIODocument::clipMediaRate(json(c.clip), c.fallback), c.rate);
    }
}

TEST(OTIOClipMedia, SourceStartAndSpeed) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // The ratio is inserted as JSON text, so a string has to bring its own quotes: R"("1/2")" is
    // text, while "0.5" is a number. The result begins with a comma because it is appended to a
    // clip that is still open.
    const auto motion = [](const std::string& ratio, const std::string& operation = R"({"Name":"Motion Control"})") {
        return R"(,"effects":[{"metadata":{"AAF":{"Operation":)" + operation + R"(,"Parameters":{"SpeedRatio":)" +
               ratio + "}}}}]";
    };
    struct Case {
        const char* name;
        std::string clip;  // without the closing brace
        std::int32_t start;
    };
    const std::string at100 = R"({"source_range":{"start_time":{"value":100,"rate":24}})";
    // The start is counted from the media's own start: 480 - 240 = 240. With media at 50, 48
    // frames at 24 are 2 seconds and so 100 frames. A negative start becomes 0. The speed
    // multiplies: "1/2" turns 100 into 50. A ratio must be text with exactly two non-empty pieces,
    // a non-zero divisor and a finite quotient, or the speed is ignored; "1/1e-300" is finite, so
    // the result saturates instead. An operation name without "motion" rules the effect out, but a
    // missing name does not.
    const Case cases[] = {
        {"no available range", R"({"source_range":{"start_time":{"value":480,"rate":24}})", 480},
        {"available range at the same start",
         R"({"source_range":{"start_time":{"value":480,"rate":24}},"media_reference":{"available_range":{"start_time":{"value":480,"rate":24}}})",
         0},
        {"available range earlier",
         R"({"source_range":{"start_time":{"value":480,"rate":24}},"media_reference":{"available_range":{"start_time":{"value":240,"rate":24}}})",
         240},
        {"media at another rate",
         R"({"source_range":{"start_time":{"value":48,"rate":24}},"media_reference":{"available_range":{"start_time":{"value":0,"rate":50}}})",
         100},
        {"before the media's start", R"({"source_range":{"start_time":{"value":-10,"rate":24}})", 0},
        {"no source range", R"({"media_reference":{})", 0},
        {"motion at half speed", at100 + motion(R"("1/2")"), 50},
        {"a plain number is no ratio", at100 + motion("0.5"), 100},
        {"a zero divisor", at100 + motion(R"("1/0")"), 100},
        {"three pieces", at100 + motion(R"("1/2/3")"), 100},
        {"empty pieces dropped", at100 + motion(R"("//2//1")"), 200},
        {"not a motion effect", at100 + motion(R"("1/2")", R"({"Name":"Dissolve"})"), 100},
        {"no operation name", at100 + motion(R"("1/2")", "{}"), 50},
        {"motion in any case", at100 + motion(R"("1/2")", R"({"Name":"MOTIONEFFECT"})"), 50},
        {"an overflowing ratio is none", at100 + motion(R"("1e308/1e-10")"), 100},
        {"a huge speed saturates", at100 + motion(R"("1/1e-300")"), kMax},
        {"speed 1 within a millionth", at100 + motion(R"("1000000/1000001")"), 100},
        {"the first effect with a speed",
         at100 +
             R"(,"effects":[{"metadata":{}},{"metadata":{"AAF":{"Parameters":{}}}},{"metadata":{"AAF":{"Parameters":{"SpeedRatio":"3/1"}}}}])",
         300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OTIODocument::sourceStartFrames(json(c.clip + "}"), 24), c.start);
    }
}

TEST(OTIOClipMedia, MediaPathsAsThisSystemSeesThem) {
    // The macOS readings of a host and of a disk written without "/Volumes"
    // do not hold here: a host names a share, and nothing is added.
    const std::pair<std::string, std::string> cases[] = {
        {"file://localhost/Users/me/My%20Clip.mov", "/Users/me/My Clip.mov"},
        {"file://NAS01/share/a.mov", "//NAS01/share/a.mov"},
        {"/MyDisk/Media/a.mov", "/MyDisk/Media/a.mov"},
        {"file:///C%3A/Media/a.mov", "C:/Media/a.mov"},
        {"//Users/me/a.mov", "/Users/me/a.mov"},
        {"Media/a.mov", "Media/a.mov"},
    };
    for (const auto& [url, path] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(OTIODocument::clipMediaPath(json(R"({"media_reference":)" + external(url) + "}")), path);
    }
}
