/*
 * Supplies a list of named documents, each paired with a function that builds it in memory.
 * Nothing is built until a caller runs one of these functions, and each run starts from an empty
 * DocumentBuilder, so the documents share no state and can be built in any order and more than
 * once. Most entries put a composition on top whose first slot holds a sequence, and hang the
 * broken part below it, so that a walk from the composition meets it. A small helper adds caption
 * effects for the entries that need them.
 */
#pragma once
// AAF documents a hostile or broken writer could make, each showing one way
// a walk of the mob graph could loop, blow up or read out of range. The
// hostile-input tests run every resolver operation over them, and the fuzz
// seeds of the mob graph are these documents' bytes.
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "aaf/tests/MobGraphFixture.hpp"

namespace tovrin::aaf::mobgraphtest {

using HostileDocument = std::pair<std::string, std::function<DocumentBuilder()>>;

// Makes the next component of `sequence` a SubCap caption.
inline void subCapUnder(DocumentBuilder& b, const std::string& sequence, std::string_view text) {
    // A caption takes three linked parts: a group whose operation is the SubCap effect, a
    // parameter whose definition is the caption text, and that parameter's value. The group is
    // given a length of 10 and no input.
    const std::string group = b.component(sequence, AAFClassIDs::operationGroup, AAFClassIDs::pictureDataDef, 10);
    b.set(group, AAFPropertyPID::operationDefinition,
          Bytes(AAFClassIDs::subCapEffect.bytes.begin(), AAFClassIDs::subCapEffect.bytes.end()));
    const std::string parameter =
        b.element(group, AAFPropertyPID::parameters, "Parameters", AAFClassIDs::constantValue);
    b.set(parameter, AAFPropertyPID::parameterDefinition,
          Bytes(AAFClassIDs::subCapTextParameter.bytes.begin(), AAFClassIDs::subCapTextParameter.bytes.end()));
    b.set(parameter, AAFPropertyPID::constantValue, indirectText(text));
}

// The builders capture nothing, so they stay valid after this function has returned and the list
// may be copied or kept. Each name occurs once and can identify its document in a test message.
inline std::vector<HostileDocument> hostileMobGraphDocuments() {
    std::vector<HostileDocument> documents;

    documents.emplace_back("compositions_naming_each_other", [] {
        const AAFAuid& picture = AAFClassIDs::pictureDataDef;
        DocumentBuilder b;
        const std::string a = b.composition("A", mobID(1));
        const std::string c = b.composition("B", mobID(2));
        // Slot 1 of each composition names slot 1 of the other, so a walk that follows the
        // references is back at its start after two steps.
        b.clipSlot(a, 1, picture, 10, mobID(2), 1);
        b.clipSlot(c, 1, picture, 10, mobID(1), 1);
        return b;
    });

    // Seven compositions of ten slots, each slot naming the next one and no
    // source at the end: a walk that does not remember what it found tries
    // 20^6 roads.
    documents.emplace_back("ten_slots_chained_six_deep", [] {
        const AAFAuid& picture = AAFClassIDs::pictureDataDef;
        DocumentBuilder b;
        // Mob IDs 1 to 7 are the levels, which is how a clip can name level + 1 before that
        // composition has been added.
        for (std::uint32_t level = 1; level <= 7; ++level) {
            const std::string c = b.composition("Level", mobID(level), level == 1);
            for (std::uint32_t slot = 1; slot <= 10; ++slot) {
                const std::string sequence = b.segment(b.slot(c, slot), AAFClassIDs::sequence, picture, 20);
                // Each clip names the slot with its own number one level down. Of the 70 clips,
                // the 60 above the last level have a source.
                b.sourceClip(sequence, 20, level < 7 ? std::optional<Bytes>(mobID(level + 1)) : std::nullopt, 3, slot);
            }
        }
        return b;
    });

    documents.emplace_back("mobs_naming_themselves", [] {
        const AAFAuid& picture = AAFClassIDs::pictureDataDef;
        DocumentBuilder b;
        const std::string self = b.master("Self", mobID(1));
        // The shortest loop, a master whose clip names that same master. The pair below it needs
        // two steps to come round.
        b.clipSlot(self, 1, picture, 10, mobID(1), 1);
        const std::string a = b.master("A", mobID(2));
        const std::string c = b.master("B", mobID(3));
        b.clipSlot(a, 1, picture, 10, mobID(3), 1);
        b.clipSlot(c, 1, picture, 10, mobID(2), 1);
        const std::string top = b.composition("Top", mobID(4));
        const std::string sequence = b.segment(b.slot(top, 1), AAFClassIDs::sequence, picture, 30);
        // One clip for each master, so that the walk enters the loop of one and the loop of two,
        // the latter from both sides.
        for (std::uint32_t id : {1u, 2u, 3u}) b.sourceClip(sequence, 10, mobID(id), 0, 1);
        return b;
    });

    documents.emplace_back("stray_braces", [] {
        const AAFAuid& picture = AAFClassIDs::pictureDataDef;
        DocumentBuilder b;
        const std::string top = b.composition("Top", mobID(1));
        // The property gives the stem of the slot names. The children added next carry that stem
        // with damaged index parts: braces reversed, doubled or missing, an index that is no
        // number, and one with too many hex digits for 64 bits.
        b.set(top, AAFPropertyPID::slots, utf16("Slots-4403"), AAFStoredForm::strongObjectReferenceVector);
        for (const char* name : {"Slots-4403}{", "Slots-4403{{1}", "Slots-4403{1}}", "Slots-4403{", "Slots-4403}",
                                 "Slots-4403{-}", "Slots-4403{ffffffffffffffffff}"}) {
            const std::string slot = b.add(top, name, AAFClassIDs::timelineMobSlot);
            // Each oddly named slot still holds a proper clip, so code that accepts the name goes
            // on to walk real content.
            b.segment(slot, AAFClassIDs::sourceClip, picture, 5);
        }
        // Here the braces are in the mob's name, which is text to show and not a path to take
        // apart.
        b.setText(top, AAFPropertyPID::mobName, "Mobs-1901{}}");
        return b;
    });

    documents.emplace_back("zero_and_short_mob_ids", [] {
        const AAFAuid& picture = AAFClassIDs::pictureDataDef;
        DocumentBuilder b;
        // IDs from mobID() are 32 bytes long. This one is a byte short, and the master after next
        // has none at all.
        b.master("Short", Bytes(31, 0));
        b.source("Zero", Bytes(32, 0));
        b.master("Empty", Bytes{});
        // The composition has the same ID as the source "Zero", so one of the clips names an ID
        // that two mobs share, one of them being the composition the clip lies in.
        const std::string top = b.composition("Top", Bytes(32, 0));
        const std::string sequence = b.segment(b.slot(top, 1), AAFClassIDs::sequence, picture, 30);
        for (const Bytes& id : {Bytes(31, 0), Bytes(32, 0), Bytes{}}) b.sourceClip(sequence, 10, id);
        return b;
    });

    documents.emplace_back("broken_locators", [] {
        const AAFAuid& picture = AAFClassIDs::pictureDataDef;
        DocumentBuilder b;
        const std::string top = b.composition("Top", mobID(1));
        const std::string sequence = b.segment(b.slot(top, 1), AAFClassIDs::sequence, picture, 80);
        // Among them are escapes with bad or missing digits, a scheme with nothing after it, a
        // host bracket that is not closed, runs of slashes and plain white space.
        const std::vector<std::string> urls{"file://%zz/a.mov", "file:////////////",       "%",         "file:",
                                            "file://[::1/a",    "file://user@host:99/a%2", "//Volumes", "\t \n"};
        std::uint32_t id = 100;
        for (const std::string& url : urls) {
            b.fileSource("S", mobID(id), url, std::nullopt);
            b.masterOf(std::nullopt, mobID(id + 1), mobID(id));
            b.sourceClip(sequence, 8, mobID(id + 1), 0, 1);
            // Each URL uses two IDs, the file source at `id` and the master over it at `id` + 1. A
            // step of one would give the next source the ID of this master.
            id += 2;
        }
        // A locator whose URL is not UTF-16 text at all.
        const std::string odd = b.fileSource(std::nullopt, mobID(id), std::nullopt, std::nullopt);
        const std::string locator = b.add(odd, "Odd", AAFClassIDs::networkLocator);
        // Read as little-endian UTF-16 this is 0xD800, the first half of a surrogate pair with no
        // second half, followed by a single byte that is only half a code unit.
        b.set(locator, AAFPropertyPID::urlString, Bytes{0x00, 0xD8, 0x41});
        b.sourceClip(sequence, 8, mobID(id), 0);
        return b;
    });

    // Each text step must stay linear in the length of the URL.
    documents.emplace_back("very_long_locators", [] {
        DocumentBuilder b;
        const std::string top = b.composition("Top", mobID(1));
        const std::string sequence = b.segment(b.slot(top, 1), AAFClassIDs::sequence, AAFClassIDs::pictureDataDef, 16);
        std::uint32_t id = 100;
        // At 30,000 characters a step that rescans the rest of the text for each one costs some
        // 900 million operations, against 30,000 for a single pass. Slashes, percent signs and
        // blanks are the characters that URL handling tends to treat one by one.
        for (const std::string& url : {std::string(30000, '/'), "file:" + std::string(30000, '/') + "a",
                                       "file:///" + std::string(30000, '%'), std::string(30000, ' ')}) {
            b.fileSource("S", mobID(id), url, std::nullopt);
            b.sourceClip(sequence, 4, mobID(id), 0);
            // A step of one is enough here, since the clips name the file sources directly,
            // without a master between them.
            ++id;
        }
        return b;
    });

    documents.emplace_back("odd_sample_rates", [] {
        const AAFAuid& picture = AAFClassIDs::pictureDataDef;
        DocumentBuilder b;
        const std::string top = b.composition("Top", mobID(1));
        const std::string sequence = b.segment(b.slot(top, 1), AAFClassIDs::sequence, picture, 20);
        // A rate of 0/0 divides by zero, and 2^31 is one more than a signed 32-bit number can
        // hold.
        b.fileSource("Zero", mobID(10), "file:///Volumes/V/a.mov", {{0, 0}});
        b.fileSource("Huge", mobID(11), "file:///Volumes/V/b.mov", {{std::int64_t{1} << 31, 1}});
        // Both starts still fit 32 bits, but not after conversion: -2,000,000,000 frames at 25
        // come to about -1.7 * 10^17 at the huge rate.
        b.sourceClip(sequence, 10, mobID(10), 2000000000);
        b.sourceClip(sequence, 10, mobID(11), -2000000000);
        return b;
    });

    documents.emplace_back("huge_lengths", [] {
        const AAFAuid& picture = AAFClassIDs::pictureDataDef;
        DocumentBuilder b;
        // The largest 64-bit value: adding even 1 to it overflows, so any sum of a start and a
        // length here has to be limited first. Its negative is still a valid number, which the
        // last clip uses as its start.
        const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
        const std::string source = b.fileSource("S", mobID(10), "file:///Volumes/V/a.mov", {{25, 1}}, huge);
        b.masterOf("M", mobID(11), mobID(10), huge);
        const std::string top = b.composition("Top", mobID(1));
        const std::string sequence = b.segment(b.slot(top, 1), AAFClassIDs::sequence, picture, huge);
        b.sourceClip(sequence, huge, mobID(11), huge, 1);
        b.filler(sequence, huge);
        // Length and CutPoint are both at the limit, so working out the overlap and the cut meets
        // the same extreme values.
        b.transition(sequence, huge, huge);
        b.sourceClip(sequence, huge, mobID(10), -huge);
        (void)source;
        return b;
    });
    // Sequences nested 60 deep over a SubCap caption and a clip.
    documents.emplace_back("nesting_sixty_deep", [] {
        DocumentBuilder b;
        const AAFAuid& picture = AAFClassIDs::pictureDataDef;
        const std::string top = b.composition("Top", mobID(1));
        std::string path = b.segment(b.slot(top, 1), AAFClassIDs::sequence, picture, 10);
        // `path` moves down with each round and ends at the innermost sequence, 60 levels below
        // the slot's segment.
        for (int i = 0; i < 60; ++i) path = b.component(path, AAFClassIDs::sequence, picture, 10);
        // The clip at the bottom names the composition it lies in, so a walk without a depth limit
        // would start over from the top.
        b.sourceClip(path, 10, mobID(1));
        subCapUnder(b, path, "deep");
        return b;
    });

    documents.emplace_back("selector_of_seventy", [] {
        DocumentBuilder b;
        const AAFAuid& picture = AAFClassIDs::pictureDataDef;
        b.fileSource("S", mobID(2), "file:///Volumes/V/s.mov", {{25, 1}});
        const std::string top = b.composition("Top", mobID(1));
        const std::string selector = b.segment(b.slot(top, 1), AAFClassIDs::selector, picture, 10);
        // No alternate is marked as selected. Each holds a clip and a caption of 10 frames,
        // together twice the selector's own length, and all the clips name the same source.
        for (int i = 0; i < 70; ++i) {
            const std::string alternate =
                b.element(selector, AAFPropertyPID::alternates, "Alternates", AAFClassIDs::sequence);
            b.sourceClip(alternate, 10, mobID(2));
            subCapUnder(b, alternate, "caption");
        }
        return b;
    });

    // Clips, fillers, transitions and effects, 10,000 components in all.
    documents.emplace_back("ten_thousand_components", [] {
        DocumentBuilder b;
        const AAFAuid& picture = AAFClassIDs::pictureDataDef;
        // The media runs at 50 and the slot at its default rate, so the clip starts need
        // converting one by one.
        b.fileSource("S", mobID(2), "file:///Volumes/V/s.mov", {{50, 1}});
        b.masterOf("M", mobID(3), mobID(2));
        const std::string top = b.composition("Top", mobID(1));
        const std::string sequence = b.segment(b.slot(top, 1), AAFClassIDs::sequence, picture, 40000);
        // Four components a round, 2,500 rounds. The inputs inside the effects come on top of the
        // 10,000.
        for (int i = 0; i < 2500; ++i) {
            b.sourceClip(sequence, 10, mobID(3), i, 1);
            // The CutPoint goes through 0 to 4, from the transition's start to its end. The filler
            // after it has 3 frames, fewer than the transition's 4, so each round also has an
            // overlap longer than what follows it.
            b.transition(sequence, 4, i % 5);
            b.filler(sequence, 3);
            const std::string effect = b.component(sequence, AAFClassIDs::operationGroup, picture, 6);
            b.input(effect, AAFClassIDs::sourceClip, picture, 6);
        }
        return b;
    });

    // Transitions first, last, side by side, longer than what they overlap,
    // and with CutPoints below 0 and far past their length.
    documents.emplace_back("odd_transitions", [] {
        DocumentBuilder b;
        const AAFAuid& picture = AAFClassIDs::pictureDataDef;
        b.fileSource("S", mobID(2), "file:///Volumes/V/s.mov", {{25, 1}});
        const std::string top = b.composition("Top", mobID(1));
        const std::string sequence = b.segment(b.slot(top, 1), AAFClassIDs::sequence, picture, 30);
        b.transition(sequence, 5, 2);
        b.sourceClip(sequence, 3, mobID(2), 7);
        // Fifty frames of overlap between clips of 3 and 4, longer than everything before it and
        // after it.
        b.transition(sequence, 50, -5);
        b.sourceClip(sequence, 4, mobID(2), 7);
        // The low 32 bits of this CutPoint are all 0, so narrowing it before limiting it would
        // turn a cut far past the end into one at the start.
        b.transition(sequence, 2, std::int64_t{1} << 40);
        b.transition(sequence, 2, 1);
        b.filler(sequence, 1);
        // Subtracting this length from a position, or adding the CutPoint to it, reaches the edge
        // of 64 bits, with a single frame of filler just before it.
        b.transition(sequence, std::numeric_limits<std::int64_t>::max(), 3);
        b.sourceClip(sequence, 2, mobID(2), 7);
        b.transition(sequence, 9, 9);
        return b;
    });

    // Event slots with nothing in them, marker slots that name three bytes,
    // tagged values with 17-byte payloads, and a dictionary that puts the
    // comment-marker properties where the marker keeps its Position and
    // Length.
    documents.emplace_back("broken_markers", [] {
        DocumentBuilder b;
        const std::string top = b.composition("Top", mobID(1));
        b.clipSlot(top, 1, AAFClassIDs::pictureDataDef, 10, std::nullopt);
        // This event slot has no segment at all; the next one has a sequence, but with nothing in
        // it.
        b.slot(top, 1000, 25, 1, AAFClassIDs::eventMobSlot);
        const std::string emptySequence =
            b.segment(b.slot(top, 1001, 25, 1, AAFClassIDs::eventMobSlot), AAFClassIDs::sequence, AAFAuid{}, 0);
        (void)emptySequence;
        const std::string events =
            b.segment(b.slot(top, 1002, 25, 1, AAFClassIDs::eventMobSlot), AAFClassIDs::sequence, AAFAuid{}, 0);
        // Each definition ties a property name to a number that the marker already uses for
        // something else. One name is in lower case throughout, which matters to code that
        // compares names exactly.
        for (const auto& [name, pid] : std::vector<std::pair<std::string, std::uint16_t>>{
                 {"CommentMarkerAttributeList", AAFPropertyPID::eventPosition},
                 {"commentmarkercolor", AAFPropertyPID::length},
                 {"CommentMarkerUser", AAFPropertyPID::describedSlots}}) {
            const std::string definition = b.add("/", "Def-" + name, AAFAuid{});
            b.setText(definition, 0x0006, name);
            // The property number goes in low byte first, with a third byte after it that does not
            // belong to a two-byte number.
            b.set(definition, 0x000D, Bytes{static_cast<std::uint8_t>(pid), static_cast<std::uint8_t>(pid >> 8), 9});
        }
        const std::string nameless = b.add("/", "Def-short", AAFAuid{});
        b.setText(nameless, 0x0006, "CommentMarkerDate");
        // One byte, where a property number takes two.
        b.set(nameless, 0x000D, Bytes{0xD8});
        for (int i = 0; i < 3; ++i) {
            const std::string marker = b.component(events, AAFClassIDs::descriptiveMarker, AAFAuid{}, 7);
            b.set(marker, AAFPropertyPID::describedSlots, Bytes{1, 2, 3});
            // The same property now holds a list of references where a marker's position is
            // expected. Code that reads it as a number gets text, and code that follows the
            // dictionary finds the attribute list.
            b.set(marker, AAFPropertyPID::eventPosition, utf16("Attributes-0601"),
                  AAFStoredForm::strongObjectReferenceVector);
            const std::string tagged = b.element(marker, AAFPropertyPID::eventPosition, "Attributes", AAFAuid{});
            b.setText(tagged, AAFPropertyPID::taggedValueName, "_ATN_CRM_LENGTH");
            // The 17 bytes are one more than a 16-byte field would take. The fill differs from
            // marker to marker: 0x31, 0x32, 0x33.
            b.set(tagged, AAFPropertyPID::taggedValueValue, indirect(Bytes(17, static_cast<std::uint8_t>(0x31 + i))));
            const std::string comment = b.element(marker, AAFPropertyPID::userComments, "UserComments", AAFAuid{});
            b.setText(comment, AAFPropertyPID::taggedValueName, "DatabaseID");
            // The same odd size, filled with 0xFF, a byte that cannot occur in UTF-8 text.
            b.set(comment, AAFPropertyPID::taggedValueValue, indirect(Bytes(17, 0xFF)));
        }
        return b;
    });
    return documents;
}

}  // namespace tovrin::aaf::mobgraphtest
