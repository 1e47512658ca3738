// A source mob resolved through its descriptor chain, media-file link and
// locators, or through the AMA source behind one of its clips.
#include <cmath>

#include "avb/AVBEnumerations.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"
#include "platform/MediaPath.hpp"

namespace tovrin::avb {

using mobgraph::int32Of;
using mobgraph::nameOf;
using mobgraph::refOf;

namespace {

// The most distinct chunks that one descriptor walk looks at, so a large web of references cannot
// make a single source costly.
constexpr std::size_t kMaxDescriptorNodes = 64;

// The texts present and not empty, joined by " · ".
std::string joinedDetail(std::initializer_list<const std::optional<std::string>*> parts) {
    std::string out;
    for (const auto* part : parts) {
        // Skipping absent and empty texts before the separator is added means that a label without
        // a UMID shows alone, with no dangling dot.
        if (!*part || (*part)->empty()) continue;
        if (!out.empty()) out += " \u00B7 ";
        out += **part;
    }
    return out;
}

// Keeps a second AMA note from being put in front of notes that already have one. The match is
// case-sensitive and finds the letters anywhere in a note.
bool mentionsAMA(const std::vector<std::string>& notes) {
    for (const auto& note : notes)
        if (note.find("AMA") != std::string::npos) return true;
    return false;
}

AVBMobGraph::Hop hop(std::size_t step, std::string label, std::optional<std::uint32_t> from,
                     std::optional<std::uint32_t> to, std::string detail) {
    return {static_cast<std::int64_t>(step), std::move(label), from, to, std::move(detail)};
}

}  // namespace

AVBMobGraph::SourceResolve AVBMobGraph::resolveSource(const std::string& key, std::uint32_t source) {
    return resolvedSource(key, source);
}

// The key is part of the cache key because it affects the result: it is shown in the first hop and
// may find an MSML chunk. The same mob under two keys therefore has two records. A record is
// constant once stored, so every change to it has to happen before the `emplace`.
const AVBMobGraph::SourceResolve& AVBMobGraph::resolvedSource(const std::string& key, std::uint32_t source) {
    const auto cacheKey = std::make_pair(key, source);
    if (auto known = sources_.find(cacheKey); known != sources_.end()) return *known->second;
    SourceResolve result = resolveSourceDescriptor(key, source);
    // A source whose descriptor has `mob_kind` 5 keeps its own descriptor result and gets the AMA
    // note in front. Any other source is searched for an AMA source only if its own walk found no
    // path.
    if (descriptorMobKind(source) == 5) {
        if (!mentionsAMA(result.notes))
            result.notes.insert(result.notes.begin(), "AMA link (MDES mob_kind=5) \u00B7 descriptor path");
    } else if (!result.mediaPath) {
        // The source's own file comes before an AMA source that one of its
        // clips names: a file mob that locates its media may still name the
        // source it was made from.
        if (auto physical = resolvePhysicalAMA(source)) result = std::move(*physical);
    }
    return *sources_.emplace(cacheKey, std::make_shared<const SourceResolve>(std::move(result))).first->second;
}

// Reads `mob_kind` from the descriptor the mob names directly, not from deeper ones. An absent
// value is cached too, so a mob without a descriptor is looked up once.
std::optional<std::int32_t> AVBMobGraph::descriptorMobKind(std::uint32_t source) {
    if (auto known = descriptorMobKinds_.find(source); known != descriptorMobKinds_.end()) return known->second;
    std::optional<std::int32_t> kind;
    if (const AVBChunk* chunk = find(source))
        if (auto descriptor = refOf(chunk->properties, "descriptor"))
            if (const AVBChunk* descriptorChunk = find(*descriptor))
                kind = int32Of(descriptorChunk->properties, "mob_kind");
    descriptorMobKinds_.emplace(source, kind);
    return kind;
}

// Records one MSML chunk in the result and hands its UMID back through `msmlUMID`, which is
// overwritten even when the chunk has none. `resolveSourceDescriptor` calls it at most once for a
// result, so these fields describe a single chunk.
void AVBMobGraph::takeMSML(SourceResolve& result, std::uint32_t msml, const AVBPropertyMap& properties,
                           std::optional<std::string>& msmlUMID, const char* hopLabel, bool labelFallback) {
    result.msmlIndex = msml;
    result.msmlDomainType = int32Of(properties, "domain_type");
    msmlUMID = AVBMobID::umidText(properties);
    std::optional<std::string> label = domainLabel(properties);
    // Gives the hop a text even when the chunk has no `domain_type`.
    if (!label && labelFallback) label = "MSML";
    result.hops.push_back(
        hop(result.hops.size(), hopLabel, result.sourceIndex, msml, joinedDetail({&label, &msmlUMID})));
    const bool hasMobID = properties.contains("mob_id") || properties.contains("mob_id_data");
    msmlDomainNote(result.msmlDomainType, hasMobID, result.notes);
}

// Works in a fixed order: it queues what the source mob refers to, walks those chunks breadth
// first, looks for an MSML chunk by key if the walk met none, then settles the file UMID and,
// last, the note for a missing path. Nothing is cached here, so callers may still alter the
// result.
AVBMobGraph::SourceResolve AVBMobGraph::resolveSourceDescriptor(const std::string& key, std::uint32_t source) {
    SourceResolve result;
    result.key = key;
    result.sourceIndex = source;
    result.hops.push_back(hop(0, "SourceMob", std::nullopt, source, "type=3 key=" + key));

    std::optional<std::string> sourceUMID;
    mobgraph::BoundedQueue queue(kMaxDescriptorNodes);
    const AVBChunk* sourceChunk = find(source);
    if (sourceChunk) {
        const AVBPropertyMap& properties = sourceChunk->properties;
        result.name = nameOf(properties, "name");
        sourceUMID = AVBMobID::umidText(properties);
        result.editRate = editRate(properties);
        if (auto descriptor = refOf(properties, "descriptor")) {
            result.descriptorIndex = descriptor;
            const AVBChunk* descriptorChunk = find(*descriptor);
            result.hops.push_back(hop(1, "descriptor", source, *descriptor,
                                      descriptorChunk ? AVBChunkReader::classCode(*descriptorChunk) : "?"));
            // The descriptor is queued before the mob's own locator and media references. It is
            // looked at first, but those direct references come before whatever the descriptor
            // leads to.
            queue.push(*descriptor);
        } else {
            result.notes.push_back("no descriptor");
            result.status = SegmentStatus::warn;
        }
        for (const char* key : {"locator", "physical_media"})
            if (auto ref = refOf(properties, key)) queue.push(*ref);
    }

    std::optional<std::string> msmlUMID;
    bool tookMSML = false;
    // The queue gives out each index once, so chunks that refer back to each other do not keep the
    // walk going.
    while (const auto next = queue.next()) {
        const std::uint32_t u = *next;
        const AVBChunk* chunk = find(u);
        if (!chunk) continue;
        const AVBPropertyMap& properties = chunk->properties;
        const std::string classId = AVBChunkReader::classCode(*chunk);
        const std::string role = descriptorRole(classId);
        // A locator shows the path it names, whichever path the clip takes.
        std::optional<std::string> detail;
        if (role == "msml")
            detail = domainLabel(properties);
        else if (role == "locator")
            detail = locatorPath(properties);
        // Each chunk reached is listed, also a second MSML or a locator whose path is not the one
        // chosen.
        result.descriptors.push_back({u, classId, role, std::move(detail)});
        // The source mob's own rate wins; failing that, the first usable rate in walk order is
        // kept.
        if (!result.editRate) result.editRate = editRate(properties);
        if (role == "msml" && !tookMSML) {
            tookMSML = true;
            takeMSML(result, u, properties, msmlUMID, "MSML", true);
        }
        // The first path in walk order wins. The chunk's role is not asked, so a path stored on a
        // media descriptor counts as well.
        if (!result.mediaPath) {
            if (auto path = locatorPath(properties)) {
                result.mediaPath = path;
                result.hops.push_back(hop(result.hops.size(), "path", u, std::nullopt, *path));
            }
        }
        for (const char* key : {"descriptor", "locator", "physical_media"})
            if (auto ref = refOf(properties, key)) queue.push(*ref);
    }

    if (!tookMSML) {
        // The walk met no MSML chunk, so the one noted for the same key is used. A `firstMSML` of
        // 0 means none; any other value must name an existing chunk, because the result of `find`
        // is used unchecked.
        if (const KeySlot* slot = keySlot(key); slot && slot->firstMSML) {
            const std::uint32_t msml = slot->firstMSML;
            const AVBPropertyMap& properties = find(msml)->properties;
            result.descriptors.push_back({msml, "MSML", "msml", domainLabel(properties)});
            takeMSML(result, msml, properties, msmlUMID, "MSML(key)", false);
        }
    }

    // The source mob's UMID is used only when the MSML chunk gave none. With A on the source and B
    // on the MSML, the file UMID becomes B and the note tells of the difference.
    if (sourceUMID) {
        if (!msmlUMID) {
            result.notes.push_back("File Package UMID from SourceMob");
            result.fileUMID = sourceUMID;
        } else if (*sourceUMID == *msmlUMID) {
            result.notes.push_back("File Package UMID (Source=MSML)");
        } else {
            result.notes.push_back("Source UMID \u2260 MSML UMID");
        }
    }
    if (msmlUMID) result.fileUMID = msmlUMID;

    // The note depends on the file UMID, so this has to follow the lines that settle it. A missing
    // domain type equals none of the numbers and takes the last branch.
    if (!result.mediaPath) {
        const auto domain = result.msmlDomainType;
        std::string note;
        if (domain == 0)
            note = "linked_with_file but no FILE path";
        else if (domain == 1)
            note = "OMF MSML-only (hi/lo Relink)";
        else if (domain == 4)
            note = result.fileUMID ? "MXF MSML-only (UMID Relink)" : "no path / no File UMID";
        else
            note = result.fileUMID ? "MSML-only (Relink)" : "no path / no File UMID";
        result.notes.push_back(std::move(note));
        // Lowers only `ok`, so a status that was already set to something else is kept.
        if (result.status == SegmentStatus::ok) result.status = SegmentStatus::warn;
    }
    return result;
}

// Takes the first track whose clip key leads to an AMA source other than the mob itself, and
// presents that source's resolution as the mob's own. It goes through `resolveSourceDescriptor`
// rather than the cached `resolvedSource`, so it does not start another AMA search from there.
std::optional<AVBMobGraph::SourceResolve> AVBMobGraph::resolvePhysicalAMA(std::uint32_t source) {
    const AVBChunk* sourceChunk = find(source);
    if (!sourceChunk) return std::nullopt;
    const auto* rows = mobgraph::rowsOf(sourceChunk->properties);
    if (!rows) return std::nullopt;
    for (const auto& row : *rows) {
        const AVBChunk* clipChunk = trackClip(row);
        if (!clipChunk) continue;
        const std::uint32_t clip = clipChunk->index;
        const auto clipKey = AVBMobID::key(clipChunk->properties);
        if (!clipKey) continue;
        const auto ama = findAMASourceMob(*clipKey);
        // A mob that is its own AMA source would only repeat the walk already done.
        if (!ama || *ama == source) continue;

        SourceResolve r = resolveSourceDescriptor(*clipKey, *ama);
        // The index, and the name if there is one, are those of the mob that was asked for. The
        // key, descriptors, UMID and path remain those found through the clip.
        r.sourceIndex = source;
        if (auto name = nameOf(sourceChunk->properties, "name")) r.name = std::move(name);
        std::vector<Hop> hops;
        hops.reserve(r.hops.size() + 2);
        hops.push_back(hop(0, "SourceMob", std::nullopt, source, "PHYS/file \u00B7 dig AMA via SCLP"));
        hops.push_back(hop(1, "SCLP", source, clip, AVBChunkReader::classCode(*clipChunk)));
        for (auto& h : r.hops) {
            // The two hops put in front hold steps 0 and 1, so the old steps 0, 1, 2 become 2, 3,
            // 4. The size is read before the push, which makes it the step of the hop being added.
            h.step = static_cast<std::int64_t>(hops.size());
            hops.push_back(std::move(h));
        }
        r.hops = std::move(hops);
        if (!mentionsAMA(r.notes)) r.notes.insert(r.notes.begin(), "AMA link via PHYS track SCLP");
        return r;
    }
    return std::nullopt;
}

// A slot value of 0 stands for no AMA source under the key.
std::optional<std::uint32_t> AVBMobGraph::findAMASourceMob(std::string_view key) {
    const KeySlot* slot = keySlot(key);
    if (!slot || !slot->firstAMASource) return std::nullopt;
    return slot->firstAMASource;
}

// A positive `edit_rate` wins; otherwise the rate is the mantissa times a power of ten. Mantissa
// 2997 with exponent -2 gives about 29.97, and 25 with exponent 0 gives 25. Both parts are needed.
std::optional<double> AVBMobGraph::editRate(const AVBPropertyMap& properties) {
    if (auto rate = doubleValue(properties, "edit_rate"); rate && *rate > 0) return rate;
    const auto mantissa = int32Of(properties, "edit_rate_mantissa");
    const auto exponent = int32Of(properties, "edit_rate_exp10");
    if (!mantissa || !exponent) return std::nullopt;
    const double rate = std::pow(10.0, static_cast<double>(*exponent)) * static_cast<double>(*mantissa);
    // A large exponent can overflow to infinity, and a zero mantissa times infinity is not a
    // number; neither gets through. Zero and negative rates are refused as well.
    if (!std::isfinite(rate) || !(rate > 0)) return std::nullopt;
    return rate;
}

// The walk acts on "msml" and "locator", so a class moved into or out of those roles changes what
// is resolved and shown; "media" and "other" are only reported there. Codes must match exactly,
// case included.
std::string AVBMobGraph::descriptorRole(std::string_view classId) {
    static const std::set<std::string, std::less<>> locators = {"FILE", "WINF", "UNXL", "WINL", "URLL", "MACL"};
    static const std::set<std::string, std::less<>> media = {"CDCI", "RGBA", "JPES", "JPEG", "PCMA", "AIFC",
                                                             "WAVE", "MDES", "DIDD", "MULD", "MPGI"};
    if (classId == "MSML") return "msml";
    if (locators.contains(classId)) return "locator";
    if (media.contains(classId)) return "media";
    return "other";
}

// A known value shows its label and number, an unknown one such as 9 shows "domain_type 9", and a
// missing one gives none, so that callers can choose their own fallback.
std::optional<std::string> AVBMobGraph::domainLabel(const AVBPropertyMap& properties) {
    const auto domain = intValue(properties, "domain_type");
    if (!domain) return std::nullopt;
    if (auto label = AVBPropertyEnum::label("domain_type", *domain))
        return *label + " (" + std::to_string(*domain) + ")";
    return "domain_type " + std::to_string(*domain);
}

// Whether the chunk has a MobID changes the wording for domain 1 only. Without a domain type no
// note is added.
void AVBMobGraph::msmlDomainNote(std::optional<std::int32_t> domainType, bool hasMobID,
                                 std::vector<std::string>& notes) {
    if (!domainType) return;
    switch (*domainType) {
        case 0:
            notes.push_back("MSML domain=0 linked_with_file (FILE+SMPTE)");
            return;
        case 1:
            notes.push_back(hasMobID ? "MSML domain=1 omf_legacy" : "MSML domain=1 omf_legacy (hi/lo only)");
            return;
        case 4:
            notes.push_back("MSML domain=4 mxf_managed_umid");
            return;
        default:
            notes.push_back("MSML domain_type=" + std::to_string(*domainType));
    }
}

std::optional<std::string> AVBMobGraph::locatorPath(const AVBPropertyMap& properties) {
    // The order is the preference. A key whose text is empty, or becomes empty as a local path,
    // passes the turn to the next key.
    for (const char* key : {"path_utf8", "path2_utf8", "path_posix", "path", "url"}) {
        if (auto text = nameOf(properties, key)) {
            std::string path = platform::localMediaPath(*text);
            if (!path.empty()) return path;
        }
    }
    return std::nullopt;
}

// Null covers three cases alike: a row that names no component, a component without an inner clip
// and a clip index with no chunk. Callers need a single check.
const AVBChunk* AVBMobGraph::trackClip(const AVBPropertyMap& row) {
    const auto component = refOf(row, "component");
    const auto clip = component ? findInnerClip(*component, 1, 0) : std::nullopt;
    return clip ? find(*clip) : nullptr;
}

// The fields are overwritten even where the source has none, so a UMID or path from elsewhere must
// be set after this call, as `inspectMasterMob` does. The name, notes, status and hops are left to
// the caller.
void AVBMobGraph::takeSourceFields(Segment& segment, const SourceResolve& source, bool withRate) {
    segment.sourceIndex = source.sourceIndex;
    segment.descriptorIndex = source.descriptorIndex;
    segment.msmlIndex = source.msmlIndex;
    segment.msmlDomainType = source.msmlDomainType;
    segment.fileUMID = source.fileUMID;
    segment.mediaPath = source.mediaPath;
    if (withRate) segment.sourceFps = source.editRate;
}

}  // namespace tovrin::avb
