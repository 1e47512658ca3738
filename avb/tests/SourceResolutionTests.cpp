// Source mobs through their descriptor chains, the lookups that lead to them,
// and the AMA and Resolve fallbacks.
#include <gtest/gtest.h>

#include "MobGraphTestSupport.hpp"
#include "avb/AVBMobID.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using Graph = AVBMobGraph;
using Status = Graph::SegmentStatus;

// The high word comes first, then the low one: further down the pair {0x99, 0x88} gives the same
// UMID as mob_id_hi 0x99 with mob_id_lo 0x88.
const Words kWords{0x00112233, 0x44556677};
// The UMID text that kWords must give. After twelve label bytes and 13000000 comes the low word
// 44556677 whole, then the high word 0x00112233 with its 16-bit halves swapped, 2233 0011, and
// eight closing bytes.
const std::string kUMID = "0x060a2b340101010101010f00130000004455667722330011060e2b347f7f2a80";

// A MobID written as the codecs store it, readable only in big-endian order.
AVBValue bigEndianMobIDData() {
    // The count 0000000C covers the twelve label bytes after it. Read in little-endian order it
    // would be 0x0C000000, far more than the data holds, so a reader has to try the other order to
    // get at the words 44556677, 2233 and 0011.
    return AVBValue::data(
        hex("41 0000000C 060A2B340101010101010F00 44 13 44 00 44 00 44 00"
            " 48 44556677 46 2233 46 0011 41 00000008 060E2B347F7F2A80"));
}

// Adds a mob of type 3 and returns its chunk index. Without words the mob carries no MobID, and
// without a descriptor index the property stays absent, which the resolver notes differently from
// a reference that leads nowhere.
std::uint32_t sourceMob(MobBin& bin, std::optional<Words> words, std::optional<std::uint32_t> descriptor,
                        std::string name = "Source") {
    auto source = bin.mob(3, words, {}, std::move(name));
    if (descriptor) bin.at(source).set("descriptor", R(*descriptor));
    return source;
}

// Three sources share one bin, and each breaks the chain in its own way. The notes are compared as
// whole ordered lists, so a new note or a changed order in the resolver shows up here.
TEST(ResolveSourceDescriptor, ChainsAndNotes) {
    MobBin bin;
    // No descriptor: the source's own locator still gives the path.
    const auto file = bin.add("FILE", M({{"path_posix", S("/media/a.mov")}}));
    auto bare = sourceMob(bin, kWords, std::nullopt);
    // The locator hangs on the mob itself, so the path can be found without passing through a
    // descriptor.
    bin.at(bare).set("locator", R(file));
    // A descriptor that does not exist.
    auto missing = sourceMob(bin, std::nullopt, 9999);
    // No words are given here, so this source cannot supply a File Package UMID; the path is what
    // the broken chain can still yield.
    bin.at(missing).set("locator", R(file));
    // A locator that points back to the descriptor that led to it.
    auto mdes = bin.add(
        "MDES", M({{"edit_rate", AVBValue::double_(0.0)}, {"edit_rate_mantissa", I(25)}, {"edit_rate_exp10", I(0)}}));
    // The WINF needs the index of the MDES and the MDES that of the WINF, so one of the two
    // references has to be set after both chunks exist. Together they make the cycle mdes, loop,
    // mdes.
    const auto loop = bin.add("WINF", M({{"descriptor", R(mdes)}, {"path", S("C:\\a.mov")}}));
    bin.at(mdes).set("locator", R(loop));
    const auto looping = sourceMob(bin, std::nullopt, mdes);

    const auto doc = bin.document();
    Graph graph(*doc);
    // The key "K" matches no MobID in the bin, so the UMID can come only from the source's own
    // words. The key still appears as given in the detail of the first hop.
    const auto a = graph.resolveSourceDescriptor("K", bare);
    EXPECT_EQ(a.notes, (std::vector<std::string>{"no descriptor", "File Package UMID from SourceMob"}));
    // A path and a UMID are both found, yet the missing descriptor keeps the status at warn.
    EXPECT_EQ(a.status, Status::warn);
    EXPECT_EQ(a.descriptorIndex, std::nullopt);
    EXPECT_EQ(a.mediaPath, "/media/a.mov");
    EXPECT_EQ(a.fileUMID, kUMID);
    // The path hop follows the source directly: without a descriptor property there is no
    // descriptor hop to record.
    EXPECT_EQ(hopLabels(a.hops), (std::vector<std::string>{"SourceMob", "path"}));
    EXPECT_EQ(a.hops[0].detail, "type=3 key=K");

    // A mob without a MobID is keyed by "#" and its chunk index, the same form that
    // resolveSourceUnderMob gives back for one.
    const auto b = graph.resolveSourceDescriptor("#" + std::to_string(missing), missing);
    ASSERT_GE(b.hops.size(), 2u);
    // The hop to chunk 9999 is recorded with "?" as its class, so the trail shows where the chain
    // broke. The dead index adds no descriptor node: the one node in the list is the FILE from the
    // source's own locator.
    EXPECT_EQ(b.hops[1], (Graph::Hop{1, "descriptor", missing, 9999, "?"}));
    ASSERT_EQ(b.descriptors.size(), 1u);
    EXPECT_EQ(b.descriptors[0].index, file);
    EXPECT_EQ(b.mediaPath, "/media/a.mov");

    const auto c = graph.resolveSourceDescriptor("K", looping);
    // Two nodes and no third: the reference from the WINF back to the MDES does not enter the MDES
    // again, which is what ends the walk.
    ASSERT_EQ(c.descriptors.size(), 2u);
    EXPECT_EQ(c.descriptors[0], (Graph::DescriptorNode{mdes, "MDES", "media", std::nullopt}));
    // The locator's path is given with forward slashes: "C:\a.mov" in the chunk becomes
    // "C:/a.mov".
    EXPECT_EQ(c.descriptors[1], (Graph::DescriptorNode{loop, "WINF", "locator", "C:/a.mov"}));
    // The stored double is 0.0 and does not count as a rate, so mantissa and exponent are used: 25
    // times 10 to the power 0 is 25.
    EXPECT_EQ(c.editRate, 25.0);
    EXPECT_EQ(c.notes, (std::vector<std::string>{}));
    EXPECT_EQ(c.status, Status::ok);
}

// A long chain without a cycle, so it is the limit on nodes that stops the walk and not the check
// for chunks already seen.
TEST(ResolveSourceDescriptor, AtMostSixtyFourNodes) {
    MobBin bin;
    // Zero means that no chunk has been added yet. The first MDES therefore gets no descriptor and
    // ends the chain, and each later one points to the one before it.
    std::uint32_t next = 0;
    for (int i = 0; i < 70; ++i) {
        next = bin.add("MDES", next ? M({{"descriptor", R(next)}}) : M({}));
    }
    // The source refers to the MDES added last, so 70 descriptors can be reached from it. The walk
    // records 64 and leaves out the six at the far end.
    const auto source = sourceMob(bin, std::nullopt, next);
    const auto doc = bin.document();
    Graph graph(*doc);
    EXPECT_EQ(graph.resolveSourceDescriptor("K", source).descriptors.size(), 64u);
}

// Each case hangs one MSML on the descriptor's locator and varies its domain. The domain decides
// the note, and the texts on the hop and on the node are checked apart because they can differ.
TEST(ResolveSourceDescriptor, MediaFileLinks) {
    struct Case {
        const char* label;
        AVBPropertyMap msml;
        bool withPath;
        std::vector<std::string> notes;
        // The hop has a detail text in each case, while the node's detail may be absent, hence the
        // optional in the next field.
        std::string hopDetail;
        std::optional<std::string> nodeDetail;
    };
    // Domain 1 replaces the general "no path / no File UMID" note by one of its own, and its first
    // note tells whether mob_id_data was there. With the domain stored as a uint, the note still
    // names domain 4, but the hop falls back on the plain "MSML" and the node has no detail.
    const Case cases[] = {
        {"omf with a long MobID",
         M({{"domain_type", I(1)}, {"mob_id_data", AVBValue::data(AVBBytes{1})}}),
         false,
         {"MSML domain=1 omf_legacy", "OMF MSML-only (hi/lo Relink)"},
         "omf_legacy (1)",
         "omf_legacy (1)"},
        {"omf with words only",
         M({{"domain_type", I(1)}}),
         false,
         {"MSML domain=1 omf_legacy (hi/lo only)", "OMF MSML-only (hi/lo Relink)"},
         "omf_legacy (1)",
         "omf_legacy (1)"},
        {"linked with a file that has a path",
         M({{"domain_type", I(0)}}),
         true,
         {"MSML domain=0 linked_with_file (FILE+SMPTE)"},
         "linked_with_file (0)",
         "linked_with_file (0)"},
        {"a uint domain",
         M({{"domain_type", U(4)}}),
         false,
         {"MSML domain=4 mxf_managed_umid", "no path / no File UMID"},
         "MSML",
         std::nullopt},
        {"an unknown domain",
         M({{"domain_type", I(7)}}),
         false,
         {"MSML domain_type=7", "no path / no File UMID"},
         "domain_type 7",
         "domain_type 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MobBin bin;
        const auto msml = bin.add("MSML", c.msml);
        // A second link with a domain of its own. If the resolver treated it like the first, its
        // domain 4 would add a note and the comparison of the note lists would fail.
        const auto second = bin.add("MSML", M({{"domain_type", I(4)}}));
        // The first link is reached through locator and the second through physical_media;
        // msmlIndex must stay on the one from locator.
        auto mdes = bin.add("MDES", M({{"locator", R(msml)}, {"physical_media", R(second)}}));
        if (c.withPath) {
            const auto file = bin.add("FILE", M({{"path_utf8", S("/x.mxf")}}));
            // The FILE is hung on the descriptor property because locator is already taken by the
            // MSML; the walk has to follow both.
            bin.at(mdes).set("descriptor", R(file));
        }
        const auto source = sourceMob(bin, std::nullopt, mdes);
        const auto doc = bin.document();
        Graph graph(*doc);
        const auto r = graph.resolveSourceDescriptor("K", source);
        EXPECT_EQ(r.notes, c.notes);
        EXPECT_EQ(r.msmlIndex, msml);
        // The path alone decides the status here: the linked case with a file is ok, the four
        // without one are warn.
        EXPECT_EQ(r.status, c.withPath ? Status::ok : Status::warn);
        const auto hop = std::find_if(r.hops.begin(), r.hops.end(), [](const auto& h) { return h.label == "MSML"; });
        // The search gives end() when no such hop exists, so the test has to stop before the
        // iterator is read. The node below is guarded in the same way.
        ASSERT_NE(hop, r.hops.end());
        EXPECT_EQ(hop->detail, c.hopDetail);
        // The hop starts at the source mob, although the reference to the MSML sits on the MDES.
        EXPECT_EQ(hop->fromIndex, source);
        const auto node =
            std::find_if(r.descriptors.begin(), r.descriptors.end(), [&](const auto& n) { return n.index == msml; });
        ASSERT_NE(node, r.descriptors.end());
        EXPECT_EQ(node->detail, c.nodeDetail);
        // The second link gives a node and nothing else.
        EXPECT_EQ(
            std::count_if(r.descriptors.begin(), r.descriptors.end(), [](const auto& n) { return n.role == "msml"; }),
            2);
    }
}

// Compares the UMID of the source mob with that of an MSML found by key. When both exist and
// differ, the one of the MSML is reported and a note marks the difference.
TEST(ResolveSourceDescriptor, FilePackageUMIDs) {
    const Words other{0x99, 0x88};
    struct Case {
        const char* label;
        std::optional<Words> source;
        std::optional<Words> msml;  // found by the source's key, outside the chain
        std::vector<std::string> notes;
        std::optional<std::string> fileUMID;
    };
    // Built with the library's own conversion, so the case "different" tests which of the two
    // UMIDs wins and not how the text is formed.
    const std::string otherUMID = *AVBMobID::umidTextFromHiLo(M({{"mob_id_hi", U(0x99)}, {"mob_id_lo", U(0x88)}}));
    const Case cases[] = {
        {"only the source has one",
         kWords,
         std::nullopt,
         {"File Package UMID from SourceMob", "MSML-only (Relink)"},
         kUMID},
        {"equal", kWords, kWords, {"File Package UMID (Source=MSML)", "MSML-only (Relink)"}, kUMID},
        {"different", kWords, other, {"Source UMID \u2260 MSML UMID", "MSML-only (Relink)"}, otherUMID},
        {"none at all", std::nullopt, std::nullopt, {"no path / no File UMID"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MobBin bin;
        // An empty MDES: the chain yields neither a path nor an MSML, so a link can come only from
        // the lookup by key.
        const auto mdes = bin.add("MDES");
        const auto source = sourceMob(bin, c.source, mdes);
        std::optional<std::uint32_t> msml;
        if (c.msml) {
            // Keyed like the source, but carrying the UMID its own words give.
            AVBPropertyMap map = M({});
            setWords(map, *c.msml);
            msml = bin.add("MSML", map);
        }
        const auto doc = bin.document();
        Graph graph(*doc);
        // With an MSML the key is made from its words. In the case "different" the source mob
        // therefore carries kWords but is resolved under the key of {0x99, 0x88}, which is how the
        // two UMIDs come to disagree.
        const std::string key = c.msml ? keyOf(*c.msml) : "K";
        const auto r = graph.resolveSourceDescriptor(key, source);
        EXPECT_EQ(r.notes, c.notes);
        EXPECT_EQ(r.fileUMID, c.fileUMID);
        // Without an MSML in the bin both sides are nullopt, so this also checks that no link is
        // made up.
        EXPECT_EQ(r.msmlIndex, msml);
        if (msml) {
            // The label tells a link found by key from one met in the chain, which is labelled
            // plain "MSML". The hop comes last because the lookup by key follows the walk.
            EXPECT_EQ(r.hops.back().label, "MSML(key)");
            EXPECT_EQ(r.hops.back().detail, c.msml ? *AVBMobID::umidText(doc->chunk(*msml).properties) : "");
        }
    }
}

// Two ways to an AMA source: directly, and from a physical source through the clip on one of its
// tracks.
TEST(ResolveSource, AMALinksAndPhysicalSources) {
    MobBin bin;
    // An AMA source: its descriptor says mob_kind 5.
    const Words amaWords{0xA, 0xB};
    const auto amaFile = bin.add("FILE", M({{"path_utf8", S("/ama/clip.mov")}}));
    const auto amaMdes = bin.add("MDES", M({{"mob_kind", I(5)}, {"locator", R(amaFile)}}));
    const auto ama = sourceMob(bin, amaWords, amaMdes, "AMA");
    // A physical source whose second track's clip leads to it.
    const auto firstClip = bin.clip(5, 0, Words{0x70, 0x70});
    // The first clip names {0x70, 0x70}, which no mob here carries. The search must go on to the
    // second track instead of giving up there.
    const auto secondClip = bin.clip(5, 0, amaWords);
    const auto physicalMdes = bin.add("MDES", M({{"mob_kind", I(1)}}));
    // The tape gets words of its own, so that its key differs from the key of the AMA source and
    // the record shows which of the two it reports.
    auto physical = bin.mob(3, Words{0xC, 0xD}, {Track(firstClip, 1), Track(secondClip, 2)}, "Tape");
    bin.at(physical).set("descriptor", R(physicalMdes));

    const auto doc = bin.document();
    Graph graph(*doc);
    const auto direct = graph.resolveSource(keyOf(amaWords), ama);
    EXPECT_EQ(direct.notes.front(), "AMA link (MDES mob_kind=5) \u00B7 descriptor path");
    EXPECT_EQ(direct.mediaPath, "/ama/clip.mov");
    // The AMA source is found by its key alone.
    EXPECT_EQ(graph.findAMASourceMob(keyOf(amaWords)), ama);
    EXPECT_EQ(graph.descriptorMobKind(physical), 1);

    // The search starts at the tape, goes through the second clip to the AMA source and ends at
    // that source's FILE: five hops in all.
    const auto dug = graph.resolveSource(keyOf({0xC, 0xD}), physical);
    EXPECT_EQ(hopLabels(dug.hops), (std::vector<std::string>{"SourceMob", "SCLP", "SourceMob", "descriptor", "path"}));
    EXPECT_EQ(dug.hops[0].detail, "PHYS/file \u00B7 dig AMA via SCLP");
    EXPECT_EQ(dug.hops[1], (Graph::Hop{1, "SCLP", physical, secondClip, "SCLP"}));
    // The hops of the inner resolution are numbered on from the outer ones. The AMA source mob is
    // step 2 after the tape at 0 and the clip at 1, and its path ends up as step 4.
    EXPECT_EQ(dug.hops[2].step, 2);
    EXPECT_EQ(dug.hops[4].step, 4);
    // The record mixes two mobs: index and name stay those of the tape that was asked for, while
    // descriptor and key come from the AMA source behind it.
    EXPECT_EQ(dug.sourceIndex, physical);
    EXPECT_EQ(dug.descriptorIndex, amaMdes);
    EXPECT_EQ(dug.name, "Tape");
    EXPECT_EQ(dug.key, keyOf(amaWords));
    EXPECT_EQ(dug.notes.front(), "AMA link via PHYS track SCLP");
    // Asked again, the graph gives the same record.
    EXPECT_EQ(graph.resolveSource(keyOf({0xC, 0xD}), physical), dug);
}

// A rate is a positive double or else mantissa times ten to the exponent, and it must come out
// finite and above 0.
TEST(EditRate, Table) {
    struct Case {
        const char* label;
        AVBPropertyMap map;
        std::optional<double> expected;
    };
    // The refused rows each break one rule: -25 is not above 0, 1 times 10 to the power 32767
    // overflows a double, and a mantissa without an exponent is not taken as if the exponent were
    // 0.
    const Case cases[] = {
        {"a double above 0", M({{"edit_rate", AVBValue::double_(23.976)}}), 23.976},
        {"0.0 falls back on the mantissa",
         M({{"edit_rate", AVBValue::double_(0.0)}, {"edit_rate_mantissa", I(25)}, {"edit_rate_exp10", I(0)}}), 25.0},
        {"a negative mantissa", M({{"edit_rate_mantissa", I(-25)}, {"edit_rate_exp10", I(0)}}), std::nullopt},
        {"an exponent of 32767 is not finite", M({{"edit_rate_mantissa", I(1)}, {"edit_rate_exp10", I(32767)}}),
         std::nullopt},
        {"a tiny rate is still above 0", M({{"edit_rate_mantissa", I(1)}, {"edit_rate_exp10", I(-300)}}), 1e-300},
        {"no exponent", M({{"edit_rate_mantissa", I(25)}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto rate = Graph::editRate(c.map);
        // Stops the test when only one side has a value, so that neither optional is read while
        // empty.
        ASSERT_EQ(rate.has_value(), c.expected.has_value());
        if (rate) {
            EXPECT_DOUBLE_EQ(*rate, *c.expected);
        }
    }
    // 2997 times 10 to the power -2 is 29.97. The product may be rounded, hence a tolerance
    // instead of an exact comparison.
    EXPECT_NEAR(*Graph::editRate(M({{"edit_rate_mantissa", I(2997)}, {"edit_rate_exp10", I(-2)}})), 29.97, 1e-9);
    // A walk that finds no rate on the source looks further down the chain.
    MobBin bin;
    const auto rated = bin.add("CDCI", M({{"edit_rate", AVBValue::double_(50.0)}}));
    // The mantissa -1 gives no rate, so the MDES is passed over and the 50.0 of the CDCI behind it
    // is taken.
    const auto mdes =
        bin.add("MDES", M({{"edit_rate_mantissa", I(-1)}, {"edit_rate_exp10", I(0)}, {"descriptor", R(rated)}}));
    const auto source = sourceMob(bin, std::nullopt, mdes);
    const auto doc = bin.document();
    Graph graph(*doc);
    EXPECT_EQ(graph.resolveSourceDescriptor("K", source).editRate, 50.0);
}

// Looks sources up from a mob, from a clip's properties and by key, with dead ends beside the good
// paths.
TEST(SourceLookups, UnderMobsAndByKey) {
    MobBin bin;
    const auto keyless = bin.mob(3, std::nullopt, {});
    const Words sourceWords{0x51, 0x52};
    const auto source = sourceMob(bin, sourceWords, bin.add("MDES"));
    const auto pictureClip = bin.clip(10, 0, sourceWords, std::nullopt, 1);
    const Words masterWords{0x61, 0x62};
    const auto master = bin.mob(2, masterWords, {Track(pictureClip, 1)}, "Master");
    // No mob in the bin carries {0x71, 0x72}, so the master that holds this clip leads to no
    // source.
    const auto orphanClip = bin.clip(10, 0, Words{0x71, 0x72});
    const Words lonelyWords{0x81, 0x82};
    const auto lonelyMaster = bin.mob(2, lonelyWords, {Track(orphanClip, 1)});
    const auto doc = bin.document();
    Graph graph(*doc);

    // The mob is itself a source, so it is resolved directly and gets its key from its chunk
    // index.
    const auto own = graph.resolveSourceUnderMob(keyless, 1);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->key, "#" + std::to_string(keyless));
    // The index was not built by hand before this; the lookup above did it.
    EXPECT_TRUE(graph.didBuildIndex());

    const auto under = graph.resolveSourceUnderMob(master, 2);  // no sound: the picture pass finds it
    ASSERT_TRUE(under);
    EXPECT_EQ(under->sourceIndex, source);
    EXPECT_EQ(under->key, keyOf(sourceWords));
    EXPECT_EQ(graph.resolveSourceUnderMob(lonelyMaster, 1), std::nullopt);
    // A clip is not a mob. It yields nothing here although its words lead to a source, which
    // resolveSourceOfProperties does follow below.
    EXPECT_EQ(graph.resolveSourceUnderMob(pictureClip, 1), std::nullopt);

    // findSourceMob accepts source mobs and gives nothing for the key of a master.
    // findSourceMobOrIndexed then falls back on the mob indexed under that key, here the lonely
    // master.
    EXPECT_EQ(graph.findSourceMob(keyOf(sourceWords)), source);
    EXPECT_EQ(graph.findSourceMob(keyOf(lonelyWords)), std::nullopt);
    EXPECT_EQ(graph.findSourceMobOrIndexed(keyOf(lonelyWords)), lonelyMaster);
    EXPECT_EQ(graph.resolveSourceOfProperties(doc->chunk(pictureClip).properties)->sourceIndex, source);
    EXPECT_EQ(graph.resolveSourceOfProperties(M({})), std::nullopt);
}

TEST(SourceLookups, FileUMIDDig) {
    MobBin bin;
    // A source of the key without any UMID ends the scan; the master of the
    // key met before it is then searched through its clips.
    const auto deepSource = sourceMob(bin, kWords, bin.add("MDES"));
    // This clip is the master's one link to the source with kWords; the master itself is given no
    // words.
    const auto deepClip = bin.clip(5, 0, kWords);
    const auto master = bin.mob(2, std::nullopt, {Track(deepClip, 1)});
    // The key is set as plain text, and the source below gets the same one. Neither mob has words
    // or mob_id_data from which a UMID could be made.
    bin.at(master).set("mob_id", S("plain key"));
    auto plainSource = bin.mob(3, std::nullopt, {});
    bin.at(plainSource).set("mob_id", S("plain key"));
    // A link whose MobID reads only in big-endian order.
    const auto link = bin.add("MSML", M({{"mob_id", S("big endian")}, {"mob_id_data", bigEndianMobIDData()}}));
    const auto doc = bin.document();
    Graph graph(*doc);
    // The source of this key has no UMID, so the master is searched: its track leads to deepClip,
    // the clip's words to deepSource, and that mob's words give kUMID.
    EXPECT_EQ(graph.fileUMIDForKey("plain key", {}), kUMID);
    EXPECT_EQ(graph.fileUMIDForKey("big endian", {}), kUMID);
    EXPECT_EQ(graph.fileUMIDForKey("nothing", {}), std::nullopt);
    EXPECT_EQ(graph.masterFileUMID(master, 1, {}), kUMID);
    // The MSML is no master, but its own MobID data gives the UMID once it is read in big-endian
    // order.
    EXPECT_EQ(graph.masterFileUMID(link, 1, {}), kUMID);
    EXPECT_EQ(graph.sourceFileUMID(deepSource), kUMID);
    // The key text "plain key" is not passed off as a UMID.
    EXPECT_EQ(graph.sourceFileUMID(plainSource), std::nullopt);
}

// The text of a source file may be a string, a reference to a locator or a reference to a chunk
// with a name. White space at the ends is cut, and a blank text counts as none.
TEST(SourceLookups, SourceFileTexts) {
    MobBin bin;
    const auto file = bin.add("FILE", M({{"path_posix", S(" /spaced/path ")}}));
    // This chunk has a name and no path, so it checks the step from a path to the name.
    const auto named = bin.add("ZZZZ", M({{"name", S("  name.wav ")}}));
    const auto other = bin.add("ZZZZ", M({}));
    const auto setting = bin.add("ATTR", M({{"_SRCFILE", R(file)}}));
    const auto doc = bin.document();
    Graph graph(*doc);
    const AVBValue spaces = S("   ");
    const AVBValue text = S(" /a.mov ");
    const AVBValue fileRef = R(file), namedRef = R(named), number = I(3);
    EXPECT_EQ(graph.sourceFileText(&spaces), std::nullopt);
    EXPECT_EQ(graph.sourceFileText(&text), "/a.mov");
    // A locator's path as this system sees it, white space gone.
    EXPECT_EQ(graph.sourceFileText(&fileRef), "/spaced/path");
    EXPECT_EQ(graph.sourceFileText(&namedRef), "name.wav");
    EXPECT_EQ(graph.sourceFileText(&number), std::nullopt);
    EXPECT_EQ(graph.sourceFileText(nullptr), std::nullopt);
    // Follows _IMPORTSETTING to the ATTR, its _SRCFILE to the FILE and from there the path.
    EXPECT_EQ(graph.importSettingSourceFile(M({{"_IMPORTSETTING", R(setting)}})), "/spaced/path");
    EXPECT_EQ(graph.importSettingSourceFile(M({{"_IMPORTSETTING", R(other)}})), std::nullopt);
    // A _SRCFILE in the attributes themselves wins over the one behind _IMPORTSETTING.
    EXPECT_EQ(graph.importSettingSourceFile(M({{"_SRCFILE", S("/first")}, {"_IMPORTSETTING", R(setting)}})), "/first");

    // White space goes, the digits and the prefix become lower case, and a missing "0x" is put in
    // front, so two spellings of one UMID compare equal.
    EXPECT_EQ(Graph::normalizedUMIDHex(" 0X1A2b "), "0x1a2b");
    EXPECT_EQ(Graph::normalizedUMIDHex("ABCDEF"), "0xabcdef");
    EXPECT_EQ(Graph::normalizedUMIDHex(""), "0x");
}

// First the split of a single entry at its star, then the gathering of entries over nested
// attribute lists and the choice among them.
TEST(AMATokens, EntriesAndPicking) {
    using Token = Graph::AMASourceMobIDToken;
    EXPECT_EQ(Graph::parseAMAToken("  /a/b.mov  *  0xABC  "),
              std::make_pair(std::string("/a/b.mov"), std::optional<std::string>("0xABC")));
    EXPECT_EQ(Graph::parseAMAToken("/a.mov"), std::make_pair(std::string("/a.mov"), std::optional<std::string>()));
    EXPECT_EQ(Graph::parseAMAToken("/a.mov*  "), std::make_pair(std::string("/a.mov"), std::optional<std::string>()));
    // The first star splits the entry; later ones belong to the second part. An entry without text
    // before the star has no path and is refused as a whole.
    EXPECT_EQ(Graph::parseAMAToken("/a*b*c"), std::make_pair(std::string("/a"), std::optional<std::string>("b*c")));
    EXPECT_EQ(Graph::parseAMAToken("*0xABC"), std::nullopt);
    EXPECT_EQ(Graph::parseAMAToken(" \n "), std::nullopt);

    MobBin bin;
    const auto deeper = bin.add("ATTR", M({{"_AMA_SOURCEMOBID7", S("/deep.mov*0x00FFEE00")}}));
    auto nested = bin.add("ATTR", M({{"_AMA_SOURCEMOBID5", S("/nested.mov")}, {"link", R(deeper)}}));
    // Four of these entries count: index 2, a bare name and a suffix of letters, both read as 0,
    // and -1. The name in lower case, the entry without a path and the number are left out.
    auto top = bin.add("ATTR", M({{"_AMA_SOURCEMOBID2", S(" /two.mov * 0x0aBcD0 ")},
                                  {"_AMA_SOURCEMOBID", S("/bare.mov")},
                                  {"_AMA_SOURCEMOBIDx", S("/letters.mov")},
                                  {"_AMA_SOURCEMOBID-1", S("/minus.mov")},
                                  {"_ama_sourcemobid3", S("/lower.mov")},
                                  {"_AMA_SOURCEMOBID4", S("*0x1")},
                                  {"_AMA_SOURCEMOBID9", I(4)},
                                  {"child", R(nested)}}));
    bin.at(deeper).set("back", R(nested));  // a cycle between the nested lists
    // Reaches back to the starting list, so the search meets it again as a nested list.
    bin.at(nested).set("up", R(top));
    const auto doc = bin.document();
    Graph graph(*doc);
    const auto& attributes = doc->chunk(top).properties;
    const auto tokens = graph.sortedAMASourceMobIDTokens(attributes, 6);
    // The four entries of the top list come twice, since it is read at the start and again through
    // "up". With index 5 from the nested list and 7 from the deeper one that makes ten.
    std::vector<std::int64_t> indices;
    for (const auto& t : tokens) indices.push_back(t.index);
    // Equal indices keep the map's key order; the top list is entered once more through "up".
    EXPECT_EQ(indices, (std::vector<std::int64_t>{-1, -1, 0, 0, 0, 0, 2, 2, 5, 7}));
    EXPECT_EQ(tokens.front(), (Token{"/minus.mov", std::nullopt, -1, "_AMA_SOURCEMOBID-1"}));
    EXPECT_EQ(tokens[2].path, "/bare.mov");
    EXPECT_EQ(tokens[3].path, "/letters.mov");
    // Both parts lose the spaces around the star, but the hex digits keep the letter case of the
    // file; case is evened out only when UMIDs are compared.
    EXPECT_EQ(tokens[6], (Token{"/two.mov", "0x0aBcD0", 2, "_AMA_SOURCEMOBID2"}));
    // With depth 0 the nested lists are not entered, which leaves the four entries of the list
    // itself.
    EXPECT_EQ(graph.sortedAMASourceMobIDTokens(attributes, 0).size(), 4u);

    EXPECT_EQ(graph.pickAMASourceMobIDToken(attributes, std::nullopt)->path, "/minus.mov");
    // The match ignores letter case and need not cover the whole text: the digits abcd lie inside
    // 0abcd0.
    EXPECT_EQ(graph.pickAMASourceMobIDToken(attributes, "0xABCD")->path, "/two.mov");
    EXPECT_EQ(graph.pickAMASourceMobIDToken(attributes, " 0X00ffee ")->path, "/deep.mov");
    // When no entry matches, the first in sorted order is taken, the same one as without a UMID.
    EXPECT_EQ(graph.pickAMASourceMobIDToken(attributes, "0x123456")->path, "/minus.mov");
    EXPECT_EQ(graph.pickAMASourceMobIDToken(M({}), std::nullopt), std::nullopt);
}

TEST(AMALinks, ResolveMarkAndAttributeReaders) {
    struct Case {
        const char* key;
        const char* value;
        bool marks;
    };
    // The key is compared without regard to letter case, but the value must match exactly: a
    // lower-case text or one with a version behind it does not mark the mob.
    const Case cases[] = {
        {"CoMmEnT", "Created by Resolve", true},
        {"comment", "created by resolve", false},
        {"comment", "Created by Resolve 18", false},
        {"comments", "Created by Resolve", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + std::string(" = ") + c.value);
        MobBin bin;
        const auto inner = bin.add("ATTR", M({{c.key, S(c.value)}}));
        // The mark lies one level down and _SRCFILE at the top, so the search for the mark needs
        // to go deeper while the import path does not.
        const auto outer = bin.add("ATTR", M({{"nested", R(inner)}, {"_SRCFILE", S(" /import.mov ")}}));
        auto master = bin.mob(2, kWords, {});
        bin.at(master).set("attributes", R(outer));
        const auto doc = bin.document();
        Graph graph(*doc);
        EXPECT_EQ(graph.mentionsResolve(doc->chunk(outer).properties, 6), c.marks);
        // Depth 0 stays in the outer list and cannot see the comment in the inner one.
        EXPECT_FALSE(graph.mentionsResolve(doc->chunk(outer).properties, 0));
        std::vector<std::string> notes = {"first"};
        graph.noteResolveMedia(doc->chunk(master), notes);
        // The second call must not add the note again. When there is a mark, its note goes in
        // front of the notes already present.
        graph.noteResolveMedia(doc->chunk(master), notes);
        const std::vector<std::string> expected =
            c.marks ? std::vector<std::string>{"Davinci Resolve", "first"} : std::vector<std::string>{"first"};
        EXPECT_EQ(notes, expected);
        EXPECT_EQ(graph.masterImportSourcePath(doc->chunk(master)), "/import.mov");
        EXPECT_EQ(graph.masterAMAToken(doc->chunk(master), std::nullopt), std::nullopt);
    }
}

// Path searches that start from a mob and from track rows, with the limits that end them.
TEST(AMALinks, PathsOfMobsAndTracks) {
    MobBin bin;
    // A source mob without a path: none, whatever lies further on.
    const auto pathless = sourceMob(bin, Words{1, 1}, bin.add("MDES"));
    // A master searched through its own references.
    const auto file = bin.add("FILE", M({{"url", S("file:///m.mov")}}));
    const auto mdes = bin.add("MDES", M({{"locator", R(file)}}));
    auto master = bin.mob(2, Words{2, 2}, {});
    bin.at(master).set("descriptor", R(mdes));
    // A web of more than 48 chunks with a path only past the 48th.
    std::uint32_t chain = bin.add("FILE", M({{"path", S("/far.mov")}}));
    // Puts 48 MDES chunks in front of the FILE, so that a search which stops after 48 chunks never
    // reaches its path.
    for (int i = 0; i < 48; ++i) chain = bin.add("MDES", M({{"descriptor", R(chain)}}));
    const auto far = bin.mob(2, Words{3, 3}, {});
    bin.at(far).set("descriptor", R(chain));
    // Tracks whose clips lead to the source above and to the master.
    const auto amaFile = bin.add("FILE", M({{"path_utf8", S("/source.mov")}}));
    const auto withPath = sourceMob(bin, Words{4, 4}, bin.add("MDES", M({{"locator", R(amaFile)}})));
    const auto soundClip = bin.clip(5, 0, Words{4, 4}, std::nullopt, 2);
    // Built by hand because the clip must have no media kind at all; the words are set afterwards
    // and lead to the master {2, 2}.
    const auto kindless = bin.add("SCLP", M({{"length", I(5)}}));
    setWords(bin.at(kindless), Words{2, 2});
    const std::vector<AVBPropertyMap> rows = {Track(soundClip), Track(kindless)};
    const auto doc = bin.document();
    Graph graph(*doc);
    graph.buildIndex();  // the track search reads the index without building it
    EXPECT_EQ(graph.amaPathForMob(pathless), std::nullopt);
    EXPECT_EQ(graph.amaPathForMob(master), "/m.mov");  // the locator's URL as a path
    EXPECT_EQ(graph.amaPathForMob(far), std::nullopt);
    // For kind 2 the sound clip counts, and its words {4, 4} lead to the source whose locator is
    // /source.mov.
    EXPECT_EQ(graph.amaTrackPath(rows, 2), "/source.mov");
    EXPECT_EQ(graph.amaTrackPath(rows, 0), "/m.mov");  // a clip without kind counts only for 0
    // No row is of kind 1: the sound clip has kind 2, and the clip without a kind is not taken as
    // a picture.
    EXPECT_EQ(graph.amaTrackPath(rows, 1), std::nullopt);
    (void)withPath;
}

}  // namespace
}  // namespace tovrin::avb
