/*
 * Turns xmeml bytes into an FCPDocument in two passes over a libxml2 tree. The first pass
 * catalogues the "file" elements by id; the second reads sequences, tracks, clip items and
 * markers, and falls back on that catalogue when a clip item only refers to its file. Text is read
 * through one TextReader, whose budgets span the whole parse and end it with FCPError::parseFailed
 * when exceeded. Missing or malformed numbers take defaults, while unreadable XML, a wrong root or
 * a document without sequences throws.
 */
#include "xmeml/FCPParser.hpp"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Unicode.hpp"
#include "xmeml/FCPError.hpp"
#include "xmeml/TextKey.hpp"

namespace tovrin::xmeml::FCPParser {

namespace {

// A null input tells libxml2 that the resource could not be loaded.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

void ignoreStructuredError(void*, xmlErrorPtr) {}

void ignoreGenericError(void*, const char*, ...) {}

// libxml2's entity loader is process-wide (2.9 has no per-context one), so
// it is installed once, before the first parse, and refuses every external
// resource: no file is read and no URL fetched whatever a document declares.
void prepareLibxml2() {
    // A function-local static is initialised once even when several threads make their first parse
    // together. The loader stays in force for any other user of libxml2 in the process.
    static const bool prepared = [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseExternalEntity);
        return true;
    }();
    (void)prepared;
    // Error reporting is per thread: keep libxml2 from printing anything.
    xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    // Set again on each parse, outside the static, because a later call may come from a thread
    // that has not been set up yet.
    xmlSetStructuredErrorFunc(nullptr, ignoreStructuredError);
}

struct ContextDeleter {
    void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
};
struct DocumentDeleter {
    void operator()(xmlDocPtr document) const { xmlFreeDoc(document); }
};

std::string readerMessage(const xmlParserCtxtPtr context) {
    const xmlError* error = &context->lastError;
    std::string message = error->message ? error->message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    if (message.empty()) {
        message = "the document is not well-formed XML";
    }
    if (error->line > 0) {
        message = "line " + std::to_string(error->line) + ": " + message;
    }
    return message;
}

// An element in a default namespace still matches, since its namespace has no prefix. The type is
// tested first because the namespace and name are only meaningful here for elements.
bool isNamed(const xmlNode* node, const char* name) {
    // Names match exactly: a prefixed "x:name" is not "name".
    return node->type == XML_ELEMENT_NODE && (node->ns == nullptr || node->ns->prefix == nullptr) &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Looks at direct children only and takes the first match, so later duplicates are ignored. A null
// parent gives null, which lets lookups be chained.
const xmlNode* firstChild(const xmlNode* parent, const char* name) {
    if (parent == nullptr) {
        return nullptr;
    }
    for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (isNamed(child, name)) {
            return child;
        }
    }
    return nullptr;
}

// Visits direct children in document order. Unlike `firstChild`, it needs a parent that is not
// null.
template <typename Visit>
void forEachChild(const xmlNode* parent, const char* name, Visit&& visit) {
    for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (isNamed(child, name)) {
            visit(child);
        }
    }
}

// Text taken out of entity references over one whole parse. libxml2 bounds
// the parse itself; this bounds what reading the tree afterwards could
// multiply (each reference to an entity yields its whole text again).
constexpr std::size_t entityTextBudget = 16u << 20;
// Entities nested deeper than this contribute nothing (libxml2 already
// refuses loops; real documents nest a level or two at most).
constexpr int maxEntityDepth = 32;
// Text outside entities is read at most twice (a file's names by the catalog
// and again by its clip item), but an element's text takes in every element
// nested inside it, so nested "file" and "name" elements would read one large
// text once per level. Reading stops at this many times the document.
constexpr std::size_t documentTextReads = 4;
// Keeps small documents clear of the limit: 1,000 bytes allow 4 * 1,000 + 1,048,576 = 1,052,576
// bytes of reading.
constexpr std::size_t documentTextSlack = 1u << 20;

// Reads text and attributes from the tree and keeps count of what it has copied. The two counters
// never reset, so one reader must serve exactly one parse.
class TextReader {
public:
    TextReader(const xmlDoc* document, std::size_t documentSize)
        : document_(document), documentTextBudget_(documentSize * documentTextReads + documentTextSlack) {}

    // The string value of a node: every text and CDATA descendant in
    // document order, internal entities expanded, external ones empty.
    std::string textOf(const xmlNode* firstChildNode) {
        // Nearly every element holds one text node or nothing: no walk.
        if (firstChildNode == nullptr) {
            return {};
        }
        // This shortcut also serves most attribute values, whose text hangs below the attribute as
        // child nodes. It still charges the document budget, as the walk below would.
        if (firstChildNode->next == nullptr &&
            (firstChildNode->type == XML_TEXT_NODE || firstChildNode->type == XML_CDATA_SECTION_NODE)) {
            if (firstChildNode->content == nullptr) {
                return {};
            }
            const char* content = reinterpret_cast<const char*>(firstChildNode->content);
            const std::size_t length = std::strlen(content);
            spendDocumentText(length);
            return std::string(content, length);
        }
        std::string text;
        struct Frame {
            const xmlNode* node;
            int entityDepth;
        };
        // An explicit stack replaces recursion, so deep nesting costs heap memory and not call
        // stack. Each frame holds the next sibling to visit and the number of entities it lies
        // within.
        std::vector<Frame> stack{{firstChildNode, 0}};
        while (!stack.empty()) {
            Frame& top = stack.back();
            const xmlNode* node = top.node;
            const int entityDepth = top.entityDepth;
            if (node == nullptr) {
                stack.pop_back();
                continue;
            }
            // The frame is advanced, and its node and depth copied out beforehand, because a push
            // below may reallocate the stack and leave `top` dangling.
            top.node = node->next;
            switch (node->type) {
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    if (node->content != nullptr) {
                        const std::size_t length = std::strlen(reinterpret_cast<const char*>(node->content));
                        // Text reached through an entity counts against the entity budget alone,
                        // even when it sits in elements inside that entity, because those inherit
                        // the depth.
                        if (entityDepth > 0) {
                            spend(length);
                        } else {
                            spendDocumentText(length);
                        }
                        text.append(reinterpret_cast<const char*>(node->content), length);
                    }
                    break;
                case XML_ELEMENT_NODE:
                    stack.push_back({node->children, entityDepth});
                    break;
                case XML_ENTITY_REF_NODE: {
                    const xmlEntity* entity = xmlGetDocEntity(const_cast<xmlDoc*>(document_), node->name);
                    // External entities add no text. A reference met at depth 31 is still
                    // followed, one at depth 32 is not.
                    if (entity != nullptr && entity->etype == XML_INTERNAL_GENERAL_ENTITY &&
                        entityDepth < maxEntityDepth) {
                        stack.push_back({entity->children, entityDepth + 1});
                    }
                    break;
                }
                // Comments and processing instructions add nothing to the text.
                default:
                    break;
            }
        }
        return text;
    }

    // Keeps an absent child (no value) apart from an empty one (an empty string); the callers'
    // defaults mostly depend on that difference.
    std::optional<std::string> childText(const xmlNode* parent, const char* name) {
        const xmlNode* child = firstChild(parent, name);
        if (child == nullptr) {
            return std::nullopt;
        }
        return textOf(child->children);
    }

    // Applies the same rule on prefixes as `isNamed`. An attribute that is present but empty gives
    // an empty string, not an absent value.
    std::optional<std::string> attribute(const xmlNode* element, const char* name) {
        for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
            if ((attr->ns == nullptr || attr->ns->prefix == nullptr) &&
                std::strcmp(reinterpret_cast<const char*>(attr->name), name) == 0) {
                return textOf(attr->children);
            }
        }
        return std::nullopt;
    }

private:
    void spend(std::size_t length) {
        // Compared by subtraction so that a large length cannot wrap the sum. The difference
        // cannot go below zero, since `spent_` grows only after this check has passed.
        if (length > entityTextBudget - spent_) {
            throw FCPError::parseFailed("entity expansion exceeds " + std::to_string(entityTextBudget >> 20) + " MB");
        }
        spent_ += length;
    }

    void spendDocumentText(std::size_t length) {
        if (length > documentTextBudget_ - documentTextSpent_) {
            throw FCPError::parseFailed("nested elements repeat more than " + std::to_string(documentTextReads) +
                                        " times the document's text");
        }
        documentTextSpent_ += length;
    }

    const xmlDoc* document_;
    std::size_t spent_ = 0;
    std::size_t documentTextBudget_;
    std::size_t documentTextSpent_ = 0;
};

// An optional sign and one or more ASCII digits, nothing else, in range.
// from_chars takes the "-" itself and refuses spaces, fractions and "0x".
template <typename Int>
std::optional<Int> parseDecimal(std::string_view text) {
    // from_chars does not accept a "+", so it is removed here. The second test keeps "+-5" from
    // passing as -5 once its plus is gone.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    Int value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    // Both tests are needed: "12.5" parses as 12 but stops at the point, and 2147483648 is all
    // digits but out of range for 32 bits.
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// A missing element, malformed text and an out-of-range number all give the default. Nothing is
// trimmed, so " 12" counts as malformed too.
std::int32_t readInt32(TextReader& reader, const xmlNode* parent, const char* name, std::int32_t defaultValue) {
    const std::optional<std::string> text = reader.childText(parent, name);
    if (!text) {
        return defaultValue;
    }
    return parseDecimal<std::int32_t>(*text).value_or(defaultValue);
}

bool isASCII(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as below 0x80.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text, as nearly every flag and name is, has no case mapping beyond
// a-z, so it skips the trip through ICU.
std::string upper(std::string_view text) {
    if (!isASCII(text)) {
        return platform::toUpper(text);
    }
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

// Absent only when there is no rate element, which is what lets callers try the next source. An
// element with an unusable timebase still yields a rate, with 25 in its place; a timebase of 0 or
// below is kept as read.
std::optional<FCPRate> readRate(TextReader& reader, const xmlNode* rateElement) {
    if (rateElement == nullptr) {
        return std::nullopt;
    }
    FCPRate rate;
    const std::optional<std::string> timebase = reader.childText(rateElement, "timebase");
    rate.timebase = timebase ? parseDecimal<std::int64_t>(*timebase).value_or(25) : 25;
    const std::string ntsc = upper(reader.childText(rateElement, "ntsc").value_or("FALSE"));
    rate.ntsc = ntsc == "TRUE" || ntsc == "YES" || ntsc == "1";
    return rate;
}

// Printable ASCII is never white space, so text that begins and ends with it
// is already trimmed.
std::string trimmed(std::string_view text) {
    // Bytes of non-ASCII characters fail this test whether char is signed or not, so such text
    // takes the full Unicode trim.
    const auto printable = [](char c) { return c > 0x20 && c < 0x7F; };
    if (!text.empty() && printable(text.front()) && printable(text.back())) {
        return std::string(text);
    }
    return platform::trimWhitespace(text);
}

// Trims and ignores case, so " Slug " matches. An absent text is not a placeholder, so a file
// without a mediaSource can still use its name.
bool isPlaceholderName(const std::optional<std::string>& text) {
    if (!text) {
        return false;
    }
    const std::string folded = upper(trimmed(*text));
    return folded == "SLUG" || folded == "OFFLINE";
}

bool looksLikePath(std::string_view text) {
    return text.starts_with("file:") || text.find('/') != std::string_view::npos ||
           text.find('\\') != std::string_view::npos;
}

// Picks a path in order of preference. A non-blank pathurl wins even when the media source is a
// placeholder; after that a placeholder source means no media; last, the name serves if it looks
// like a path, so "media/a.mov" is taken and "a.mov" is not.
std::optional<std::string> chooseMediaPath(const std::optional<std::string>& pathurl,
                                           const std::optional<std::string>& name,
                                           const std::optional<std::string>& mediaSource) {
    if (pathurl) {
        std::string url = trimmed(*pathurl);
        if (!url.empty()) {
            return url;
        }
    }
    if (isPlaceholderName(mediaSource)) {
        return std::nullopt;
    }
    if (name && !isPlaceholderName(name)) {
        std::string candidate = trimmed(*name);
        if (!candidate.empty() && looksLikePath(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// What is known of one file id. The two fields are filled independently and may come from
// different "file" elements with the same id.
struct FileCatalogEntry {
    std::optional<std::string> path;
    std::optional<FCPRate> rate;
};

// Walks the tree for one parse. The document and the random source are held by pointer and
// reference, so both must outlive it.
class Parser {
public:
    Parser(const xmlDoc* document, std::size_t documentSize, const platform::RandomSource& random)
        : reader_(document, documentSize), random_(random) {}

    std::shared_ptr<FCPDocument> run(const xmlNode* root) {
        std::optional<std::string> version = reader_.attribute(root, "version");
        // Must come before any sequence is read: a clip item may refer to a file that is described
        // further on, and it would otherwise find no entry.
        collectFileCatalog(root);

        std::vector<FCPSequence> sequences;
        // Sequences directly under the root come first, then those in each project's "children",
        // wherever they stand in relation to each other. Sequences nested elsewhere are not
        // collected here.
        forEachChild(root, "sequence", [&](const xmlNode* element) { sequences.push_back(readSequence(element)); });
        forEachChild(root, "project", [&](const xmlNode* project) {
            forEachChild(project, "children", [&](const xmlNode* children) {
                forEachChild(children, "sequence",
                             [&](const xmlNode* element) { sequences.push_back(readSequence(element)); });
            });
        });
        if (sequences.empty()) {
            throw FCPError::parseFailed("no sequence elements");
        }
        return std::make_shared<FCPDocument>(std::move(version), std::move(sequences));
    }

private:
    // Each call draws from the random source, so the order in which elements are read decides
    // which id each gets. Reordering the reads changes the ids that a fixed source produces.
    std::string freshId() { return platform::Uuid::random(random_).text(); }

    // Draws an id only when the attribute is absent; an empty attribute is kept as it stands.
    std::string idOrFresh(std::optional<std::string> id) { return id ? std::move(*id) : freshId(); }

    // Every "file" element of the tree, parents before children, in
    // document order, so that a clip item can name a file described later.
    void collectFileCatalog(const xmlNode* root) {
        // A stack on the heap, so that tree depth does not become call depth.
        std::vector<const xmlNode*> pending{root};
        while (!pending.empty()) {
            const xmlNode* node = pending.back();
            pending.pop_back();
            if (isNamed(node, "file")) {
                readFileCatalog(node);
            }
            // Children pushed last-first so the first child comes off next.
            const xmlNode* last = node->last;
            for (const xmlNode* child = last; child != nullptr; child = child->prev) {
                if (child->type == XML_ELEMENT_NODE) {
                    pending.push_back(child);
                }
            }
        }
    }

    // Merges one "file" element into the entry for its id. Elements without an id, or with an
    // empty one, are passed over, as nothing could refer to them.
    void readFileCatalog(const xmlNode* file) {
        const std::optional<std::string> id = reader_.attribute(file, "id");
        if (!id || id->empty()) {
            return;
        }
        const std::optional<std::string> pathurl = reader_.childText(file, "pathurl");
        const std::optional<std::string> name = reader_.childText(file, "name");
        const std::optional<std::string> mediaSource = reader_.childText(file, "mediaSource");
        const std::optional<FCPRate> rate = readRate(reader_, firstChild(file, "rate"));
        if (!pathurl && !name && !rate) {
            return;  // only a reference to a file described elsewhere
        }
        // The key must be made the same way here and in `catalogued`, or references would miss
        // their entries.
        FileCatalogEntry& entry = catalog_[detail::canonicalKey(*id)];
        // A later element that yields a path replaces the earlier one; an element that yields none
        // leaves it alone.
        if (std::optional<std::string> path = chooseMediaPath(pathurl, name, mediaSource)) {
            entry.path = std::move(path);
        }
        // The first rate catalogued for an id stays.
        if (!entry.rate) {
            entry.rate = rate;
        }
    }

    // Null when the file has no usable id or none was catalogued. The pointer leads into
    // `catalog_`, which is no longer changed once the sequences are being read.
    const FileCatalogEntry* catalogued(const xmlNode* file) {
        const std::optional<std::string> id = reader_.attribute(file, "id");
        if (!id || id->empty()) {
            return nullptr;
        }
        const auto found = catalog_.find(detail::canonicalKey(*id));
        return found == catalog_.end() ? nullptr : &found->second;
    }

    FCPMarker readMarker(const xmlNode* element) {
        FCPMarker marker;
        marker.id = freshId();
        marker.name = reader_.childText(element, "name").value_or("");
        marker.comment = reader_.childText(element, "comment").value_or("");
        marker.inFrame = readInt32(reader_, element, "in", 0);
        marker.outFrame = readInt32(reader_, element, "out", -1);
        marker.color = reader_.childText(element, "color");
        return marker;
    }

    // Takes direct children only, so a clip item's markers do not turn up among the sequence's.
    std::vector<FCPMarker> readMarkers(const xmlNode* parent) {
        std::vector<FCPMarker> markers;
        forEachChild(parent, "marker", [&](const xmlNode* element) { markers.push_back(readMarker(element)); });
        return markers;
    }

    // Reads one clip item, resolving its media from the file element first and the catalogue
    // second. A start or end of -1 is kept as read; `FCPDravis::resolvedEdges` fills it in later
    // from the track's transitions.
    FCPClipItem readClipItem(const xmlNode* element) {
        FCPClipItem item;
        item.id = idOrFresh(reader_.attribute(element, "id"));
        // The id has to be settled first because it stands in for a missing name. An empty name
        // element stays empty.
        item.name = reader_.childText(element, "name").value_or(item.id);
        item.start = readInt32(reader_, element, "start", 0);
        item.end = readInt32(reader_, element, "end", 0);
        item.sourceIn = readInt32(reader_, element, "in", 0);
        item.sourceOut = readInt32(reader_, element, "out", 0);

        const std::optional<FCPRate> ownRate = readRate(reader_, firstChild(element, "rate"));
        if (const xmlNode* file = firstChild(element, "file")) {
            const FileCatalogEntry* entry = catalogued(file);
            item.mediaPath = chooseMediaPath(reader_.childText(file, "pathurl"), reader_.childText(file, "name"),
                                             reader_.childText(file, "mediaSource"));
            // What the clip item's own file element says takes precedence; the catalogue only
            // fills a gap.
            if (!item.mediaPath && entry != nullptr) {
                item.mediaPath = entry->path;
            }
            // The rate is sought in the file element, then the catalogue, then the clip item. For
            // a bare reference to a file catalogued at 24, in a clip item whose own rate is 25,
            // the result is 24.
            item.mediaRate = readRate(reader_, firstChild(file, "rate"));
            if (!item.mediaRate && entry != nullptr) {
                item.mediaRate = entry->rate;
            }
            if (!item.mediaRate) {
                item.mediaRate = ownRate;
            }
        } else {
            // Without a file element there is no media path, and the clip item's own rate is the
            // only one to go by.
            item.mediaRate = ownRate;
        }
        item.markers = readMarkers(element);
        return item;
    }

    // Splits a track into clip items and transitions, each in document order, and links them by
    // position in `clipItems`. The index counts tracks of the same kind from 0.
    FCPTrack readTrack(const xmlNode* element, FCPTrackKind kind, int index) {
        FCPTrack track;
        track.kind = kind;
        track.index = index;
        // What stood last among the track's items, so that a transition
        // knows the clip items on either side of it.
        enum class Last { nothing, clip, transition, other } last = Last::nothing;
        // For clip, transition, clip, the transition gets clipBefore 0 and clipAfter 1. Elements
        // not named in this loop leave `last` unchanged, so they do not break the link between
        // neighbours.
        for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
            if (isNamed(child, "clipitem")) {
                track.clipItems.push_back(readClipItem(child));
                if (last == Last::transition) {
                    // `back()` is valid here because `last` becomes `transition` only after a
                    // transition has been stored.
                    track.transitionItems.back().clipAfter = track.clipItems.size() - 1;
                }
                last = Last::clip;
            } else if (isNamed(child, "transitionitem")) {
                FCPTransitionItem transition;
                transition.start = readInt32(reader_, child, "start", 0);
                transition.end = readInt32(reader_, child, "end", 0);
                // After a generator, another transition or nothing at all, clipBefore stays unset.
                if (last == Last::clip) {
                    transition.clipBefore = track.clipItems.size() - 1;
                }
                track.transitionItems.push_back(transition);
                last = Last::transition;
            } else if (isNamed(child, "generatoritem")) {
                // A generator is not stored, but it must be noted: otherwise a transition next to
                // it would be linked to the clip item on its far side.
                last = Last::other;
            }
        }
        return track;
    }

    // Fresh ids are drawn here in a fixed order: the sequence, the video clip items, the audio
    // clip items, then the sequence's markers. Each clip item's markers follow directly after it.
    FCPSequence readSequence(const xmlNode* element) {
        FCPSequence sequence;
        sequence.id = idOrFresh(reader_.attribute(element, "id"));
        sequence.name = reader_.childText(element, "name").value_or(sequence.id);
        sequence.uuid = reader_.childText(element, "uuid");
        sequence.duration = readInt32(reader_, element, "duration", 0);
        // A sequence without a rate element runs at 25 frames per second, not NTSC.
        sequence.rate = readRate(reader_, firstChild(element, "rate")).value_or(FCPRate{25, false});
        if (const xmlNode* timecode = firstChild(element, "timecode")) {
            sequence.startTimecode = reader_.childText(timecode, "string");
            sequence.startFrames = readInt32(reader_, timecode, "frame", 0);
            // Only "DF", in either case and without surrounding spaces, marks drop frame; any
            // other or missing format means non-drop.
            sequence.isDropFrame = upper(reader_.childText(timecode, "displayformat").value_or("")) == "DF";
        }
        if (const xmlNode* media = firstChild(element, "media")) {
            if (const xmlNode* video = firstChild(media, "video")) {
                forEachChild(video, "track", [&](const xmlNode* track) {
                    // The size is taken while the argument is evaluated, before the track is
                    // added, so the first track gets index 0.
                    sequence.videoTracks.push_back(
                        readTrack(track, FCPTrackKind::video, static_cast<int>(sequence.videoTracks.size())));
                });
            }
            if (const xmlNode* audio = firstChild(media, "audio")) {
                forEachChild(audio, "track", [&](const xmlNode* track) {
                    sequence.audioTracks.push_back(
                        readTrack(track, FCPTrackKind::audio, static_cast<int>(sequence.audioTracks.size())));
                });
            }
        }
        sequence.markers = readMarkers(element);
        return sequence;
    }

    TextReader reader_;
    const platform::RandomSource& random_;
    std::unordered_map<std::string, FileCatalogEntry> catalog_;
};

}  // namespace

std::shared_ptr<FCPDocument> parse(std::span<const std::uint8_t> bytes, const platform::RandomSource& random) {
    // A UTF-8 byte order mark is dropped first, so the size check, the reader and the text budget
    // all work on the same bytes.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes = bytes.subspan(3);
    }
    // libxml2 takes the length as an int, so a larger size would not survive the cast below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        throw FCPError::parseFailed("the document is larger than 2 GB");
    }
    prepareLibxml2();

    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context) {
        throw FCPError::parseFailed("out of memory");
    }
    // The context's own handler takes precedence over the thread's, so it is silenced too. The
    // error is still recorded in the context, where `readerMessage` finds it.
    context->sax->serror = ignoreStructuredError;
    // No network, and none of the options that would load a DTD or external
    // entities, substitute entities, or lift libxml2's size limits.
    std::unique_ptr<xmlDoc, DocumentDeleter> document(
        xmlCtxtReadMemory(context.get(), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                          nullptr, nullptr, XML_PARSE_NONET));
    // The context is still alive at this point, as the message needs it to be.
    if (!document || !context->wellFormed) {
        throw FCPError::parseFailed(readerMessage(context.get()));
    }
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (root == nullptr || !isNamed(root, "xmeml")) {
        throw FCPError::parseFailed("missing xmeml root");
    }
    // The readers copy text into strings, so the result stays valid after the tree and context are
    // freed on return.
    return Parser(document.get(), bytes.size(), random).run(root);
}

}  // namespace tovrin::xmeml::FCPParser
