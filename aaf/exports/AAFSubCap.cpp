/*
 * Walks a composition's tree and gathers its captions, each with a start frame, a length and a
 * text. extractCaptions starts a walk at frame 0 for each slot that has a segment, then sorts what
 * was found. collectCaptions recurses through scopes, sequences and selectors, handing each child
 * the frame at which it starts and appending to one shared vector. A caption effect ends its
 * branch, and captionText reads the text from its parameters. The overloads that take a document
 * build a graph for that one call, whereas a walk uses the same graph throughout.
 */
#include "aaf/exports/AAFSubCap.hpp"

#include <algorithm>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFFrames.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFRecordHash.hpp"
#include "aaf/mobgraph/AAFTransitionRule.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"

namespace tovrin::aaf::AAFSubCap {

namespace {

// Depth starts at 0 and the walk stops when it exceeds this, so depths 0 to 63 are visited. The
// limit also ends the recursion if objects refer back to each other.
constexpr int kMaxDepth = 63;
constexpr std::size_t kSelectorChildren = 64;

// Looks for the identifier's bytes at any offset in the property's data, so it is found whether it
// is the whole value or lies inside a larger one. A missing property counts as not found.
bool contains(const AAFObject& object, std::uint16_t pid, const AAFAuid& identifier) {
    const AAFProperty* found = property(object, pid);
    return found && std::search(found->data.begin(), found->data.end(), identifier.bytes.begin(),
                                identifier.bytes.end()) != found->data.end();
}

// CR LF and lone CR become LF.
std::string normalisedLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // Steps over the LF of a CR LF pair so that it is not written twice: "a\r\nb\rc"
            // becomes "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

bool isSubCapEffect(const AAFObject& object) {
    return contains(object, AAFPropertyPID::operationDefinition, AAFClassIDs::subCapEffect) ||
           contains(object, AAFPropertyPID::inputSegments, AAFClassIDs::subCapEffect);
}

std::optional<std::string> captionText(AAFMobGraph& graph, std::string_view operationGroupPath) {
    for (const std::string& path : graph.childPaths(operationGroupPath, AAFPropertyPID::parameters)) {
        const AAFObject* parameter = graph.doc().findObject(path);
        if (!parameter ||
            !contains(*parameter, AAFPropertyPID::parameterDefinition, AAFClassIDs::subCapTextParameter)) {
            continue;
        }
        const AAFProperty* value = property(*parameter, AAFPropertyPID::constantValue);
        if (!value) continue;
        // The indirect string is tried when the tagged blob yields nothing; if neither reads, the
        // loop goes on to the next parameter.
        if (auto text = taggedBlobText(value->data)) return text;
        if (auto text = indirectStringText(value->data)) return text;
    }
    return std::nullopt;
}

std::optional<std::string> captionText(const Ostrel& document, std::string_view operationGroupPath) {
    AAFMobGraph graph(document);
    return captionText(graph, operationGroupPath);
}

// `position` is the frame on the slot where this object starts, not an offset within its parent.
// Captions are appended in walk order, and those already in the vector are left alone.
void collectCaptions(AAFMobGraph& graph, std::string_view path, std::int32_t position, int depth,
                     std::vector<Caption>& captions) {
    if (depth > kMaxDepth) return;
    const AAFObject* object = graph.doc().findObject(path);
    if (!object) return;
    // Returns even when there is no text or an empty one, so the effect's own inputs are not
    // searched for further captions.
    if (AAFClassIDs::matches(*object, AAFClassIDs::operationGroup) && isSubCapEffect(*object)) {
        auto text = captionText(graph, path);
        if (text && !text->empty()) {
            captions.push_back(Caption{position, std::max(componentLength(*object), 1), normalisedLineBreaks(*text)});
        }
        return;
    }
    if (AAFClassIDs::matches(*object, AAFClassIDs::nestedScope)) {
        // The slots of a scope run in parallel, so each starts at the same position.
        for (const std::string& slot : graph.childPaths(path, AAFPropertyPID::nestedScopeSlots)) {
            collectCaptions(graph, slot, position, depth + 1, captions);
        }
    } else if (AAFClassIDs::matches(*object, AAFClassIDs::sequence)) {
        const std::vector<std::string>& components = graph.childPaths(path, AAFPropertyPID::components);
        // Kept index for index with `components`, null where a path has no object.
        // activeTransitions is given the whole list, so it has to run before the loop.
        std::vector<const AAFObject*> objects;
        objects.reserve(components.size());
        for (const std::string& component : components) objects.push_back(graph.doc().findObject(component));
        const std::vector<bool> active = AAFTransitionRule::activeTransitions(objects);
        std::int32_t running = position;
        for (std::size_t i = 0; i < components.size(); ++i) {
            if (AAFTransitionRule::isTransition(objects[i])) {
                // Overlaps its neighbours: no time of its own, and back by its
                // length, never past the Sequence's start.
                if (active[i]) {
                    // The second argument is the time already passed in this Sequence, widened to
                    // 64 bits so that the subtraction cannot overflow. With position 100, running
                    // 150 and a cut of 10, it is 50 and running goes back to 140.
                    const auto cut = AAFTransitionRule::cut(*objects[i], std::int64_t{running} - position);
                    running = addFrames(running, -std::int64_t{cut.length});
                }
                continue;
            }
            collectCaptions(graph, components[i], running, depth + 1, captions);
            // Time advances whether or not the component held a caption: after 48 frames of
            // filler, a caption effect of 24 starts at 48 and the next component at 72. The length
            // is used without the minimum of 1 that a caption gets. A missing object takes no
            // time.
            if (objects[i]) running = addFrames(running, componentLength(*objects[i]));
        }
    } else if (AAFClassIDs::matches(*object, AAFClassIDs::selector)) {
        // Both the selected segment and the alternates hold captions.
        const AAFChildPaths& children = graph.doc().listChildPaths(path);
        // The limit applies before the kind test, so children of other kinds use up places too.
        const std::size_t count = std::min(children.size(), kSelectorChildren);
        for (std::size_t i = 0; i < count; ++i) {
            const AAFObject* child = graph.doc().findObject(children[i]);
            if (!child) continue;
            if (AAFClassIDs::matches(*child, AAFClassIDs::operationGroup) ||
                AAFClassIDs::matches(*child, AAFClassIDs::sequence) ||
                AAFClassIDs::matches(*child, AAFClassIDs::selector) ||
                AAFClassIDs::matches(*child, AAFClassIDs::sourceClip) ||
                AAFClassIDs::matches(*child, AAFClassIDs::filler)) {
                // Alternatives share the Selector's time, hence the unchanged position.
                collectCaptions(graph, children[i], position, depth + 1, captions);
            }
        }
    }
}

void collectCaptions(const Ostrel& document, std::string_view path, std::int32_t position, int depth,
                     std::vector<Caption>& captions) {
    AAFMobGraph graph(document);
    collectCaptions(graph, path, position, depth, captions);
}

std::vector<Caption> extractCaptions(const Ostrel& document, std::string_view compositionPath) {
    AAFMobGraph graph(document);
    std::vector<Caption> captions;
    for (const std::string& slot : graph.childPaths(compositionPath, AAFPropertyPID::slots)) {
        if (const auto segment = graph.slotSegmentPath(slot)) collectCaptions(graph, *segment, 0, 0, captions);
    }
    // Each walk starts at 0, so captions of different slots often share a frame; an unstable sort
    // could swap them.
    std::stable_sort(captions.begin(), captions.end(),
                     [](const Caption& a, const Caption& b) { return a.frameIn < b.frameIn; });
    return captions;
}

// Runs the full extraction, texts and sort included, so a caller that also needs the captions does
// better to take the size of that list.
std::int64_t captionCount(const Ostrel& document, std::string_view compositionPath) {
    return static_cast<std::int64_t>(extractCaptions(document, compositionPath).size());
}

}  // namespace tovrin::aaf::AAFSubCap

// Hashes the same three fields that the defaulted == compares, so equal captions get equal hashes.
// A field added to Caption would join == by itself but not this hash.
std::size_t std::hash<tovrin::aaf::AAFSubCap::Caption>::operator()(
    const tovrin::aaf::AAFSubCap::Caption& caption) const noexcept {
    return tovrin::aaf::recordhash::hashOf(caption.frameIn, caption.length, caption.text);
}
