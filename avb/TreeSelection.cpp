/*
 * Hashes and compares tree rows and selections by content. Each hash starts with the number of the
 * variant case and then adds the fields of that case, the same fields equality looks at. A
 * property selection recurses into its owner in both operations, so their cost grows with the
 * depth of nesting.
 */
#include "avb/TreeSelection.hpp"

#include "avb/AVBValue.hpp"

namespace tovrin::avb {

std::size_t TreeChild::hashValue() const noexcept {
    platform::Hasher h;
    h.feedPlain<std::uint8_t>(static_cast<std::uint8_t>(value.index()));
    if (auto c = asChunk()) {
        h.feedPlain(c->index);
    } else if (auto t = asTrack()) {
        h.feedPlain(t->parent);
        h.feedPlain(t->trackIndex);
    }
    return h.result();
}

TreeSelection TreeSelection::fromChild(const TreeChild& child) {
    if (auto c = child.asChunk()) return chunk(c->index);
    // Not null here: TreeChild has just two alternatives, and the object case has returned.
    const auto* t = child.asTrack();
    return track(t->parent, t->trackIndex);
}

std::size_t TreeSelection::hashValue() const noexcept {
    platform::Hasher h;
    h.feedPlain<std::uint8_t>(static_cast<std::uint8_t>(caseNumber()));
    if (auto c = asChunk()) {
        h.feedPlain(c->index);
    } else if (auto t = asTrack()) {
        h.feedPlain(t->parent);
        h.feedPlain(t->trackIndex);
    } else if (auto p = asPropertyRefs()) {
        // Feeds the owner's content, not its pointer, because equality compares owners by value
        // and two equal selections may hold separate owner objects.
        h.feedInteger(p->owner->hashValue());
        h.feedText(p->key);
    } else if (auto m = asMobMatches()) {
        h.feedText(m->key);
    }
    return h.result();
}

bool operator==(const TreeSelection& a, const TreeSelection& b) {
    // Once the cases agree, the accessors on b below cannot return null.
    if (a.caseNumber() != b.caseNumber()) return false;
    if (auto c = a.asChunk()) return c->index == b.asChunk()->index;
    if (auto t = a.asTrack()) return t->parent == b.asTrack()->parent && t->trackIndex == b.asTrack()->trackIndex;
    if (auto p = a.asPropertyRefs())
        return p->key == b.asPropertyRefs()->key && *p->owner == *b.asPropertyRefs()->owner;
    return a.asMobMatches()->key == b.asMobMatches()->key;
}

}  // namespace tovrin::avb
