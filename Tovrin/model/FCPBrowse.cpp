/*
 * Turns an FCP document into the rows, breadcrumbs, titles and property lists of a path browser. A
 * path is made of a sequence id, then a track label such as "V1" or the marker folder, then a clip
 * id or a marker position, then "m" and a position for a clip's marker. components() splits and
 * decodes a path, and the title, subtitle and property functions look its parts up afresh on each
 * call. Level instead resolves its path once, in its constructor, and answers from the pointers it
 * keeps. A path that leads nowhere is not an error: it gives an empty level, an empty list or a
 * fallback text.
 */
#include "Tovrin/model/FCPBrowse.hpp"

#include <charconv>
#include <cstdio>

#include "Tovrin/model/PropertiesPaneContent.hpp"
#include "xmeml/FCPDravis.hpp"

namespace tovrin::FCPBrowse {

namespace {

using xmeml::FCPClipItem;

// A plain pointer, so an expression that begins with a string literal has to wrap it in
// std::string before "+" can join the two.
constexpr const char* dot = " \u00B7 ";
constexpr const char* enDash = "\u2013";
// Stands where a track label would. Labels begin with "V" or "A", so the two cannot be confused,
// and track() finds nothing for this text.
constexpr const char* markersComponent = "#markers";

std::string number(std::int64_t value) {
    return std::to_string(value);
}

// "1 clip", "0 clips", "3 clips".
std::string clipText(std::size_t count) {
    return count == 1 ? std::string("1 clip") : number(static_cast<std::int64_t>(count)) + " clips";
}

// A frame the file leaves unset: -1, the edge of a clip that meets a
// transition (set by the transition rather than the clip) or the out point
// of a marker without one, shows as "–".
std::string frameText(std::int32_t frame) {
    return frame == -1 ? std::string(enDash) : number(frame);
}

// "322–400": the clip's sequence frames ("322––" up to a transition).
std::string rangeText(const FCPClipItem& clip) {
    return frameText(clip.start) + enDash + frameText(clip.end);
}

// A marker row's second line: its place, then its comment when it has one.
std::string markerSubtitle(std::string place, const FCPMarker& marker) {
    // A marker at frame 12 with the comment "fix" reads "in 12 · fix"; without a comment the place
    // stands alone, with no trailing dot.
    if (!marker.comment.empty()) place += dot + marker.comment;
    return place;
}

// An unnamed marker is told apart by its frame: one at frame 120 becomes "Marker @120".
std::string markerTitle(const FCPMarker& marker) {
    return marker.name.empty() ? "Marker @" + number(marker.inFrame) : marker.name;
}

// A 0-based position within `count`, as a path component writes it.
std::optional<std::size_t> position(std::string_view text, std::size_t count) {
    // decimal() also takes "+3" and "03", so different texts can give the same position. A caller
    // that needs the one exact spelling has to compare the path as well, as Level::indexOf does.
    const auto value = decimal(text);
    if (!value || *value < 0 || static_cast<std::uint64_t>(*value) >= count) return std::nullopt;
    return static_cast<std::size_t>(*value);
}

// "m" and a position within the clip's markers.
std::optional<std::size_t> clipMarkerPosition(std::string_view component, const FCPClipItem& clip) {
    // With three markers "m2" gives 2, while "m3", "2" and a bare "m" give nothing.
    if (component.empty() || component.front() != 'm') return std::nullopt;
    return position(component.substr(1), clip.markers.size());
}

// The pointers lead into the sequence that was searched and are good while it lives unchanged. A
// track may be set without a clip, when the label exists but the id does not; index has a meaning
// only when clip is set.
struct ClipLookup {
    const FCPTrack* track = nullptr;
    const FCPClipItem* clip = nullptr;
    std::size_t index = 0;
};

// The first clip item of the labelled track whose id is `clipID`.
ClipLookup findClip(const FCPSequence& sequence, std::string_view label, std::string_view clipID) {
    ClipLookup found;
    found.track = track(sequence, label);
    if (!found.track) return found;
    const auto& clips = found.track->clipItems;
    // Where two clips of a track share an id the earlier one wins, so a path cannot reach the
    // later one.
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (clips[i].id == clipID) {
            found.clip = &clips[i];
            found.index = i;
            break;
        }
    }
    return found;
}

// levelPath must already be encoded; the new component is encoded here. The root is turned into an
// empty text first, since "/" followed by "/V1" would otherwise start with two slashes.
std::string withChild(const std::string& levelPath, std::string_view component) {
    std::string path = levelPath == "/" ? std::string() : levelPath;
    return path + "/" + encodeComponent(component);
}

// One level's rows, each made when asked for from what the level's path
// resolved to once.
class Level : public PathLevel {
public:
    // The kind tells which pointers are set: sequence and sequenceMarkers need sequence_, clips
    // needs track_ too, and clipMarkers needs sequence_ and clip_. size(), row() and
    // candidateIndex() follow them unchecked, so a kind may be set only after its lookup has
    // succeeded.
    enum class Kind { none, sequences, sequence, sequenceMarkers, clips, clipMarkers };

    Level(std::shared_ptr<const FCPDocument> document, std::string_view browsePath)
        : document_(std::move(document)), parts_(components(browsePath)), path_(pathOf(parts_)) {
        // Each failed lookup below leaves the kind at none, which makes a level without rows.
        if (!document_) return;
        if (parts_.empty()) {
            kind_ = Kind::sequences;
            return;
        }
        // parts_ holds decoded text, so an id with a slash in it is looked up as the document has
        // it.
        sequence_ = document_->sequence(parts_[0]);
        if (!sequence_) return;
        if (parts_.size() == 1) {
            kind_ = Kind::sequence;
        } else if (parts_.size() == 2 && parts_[1] == markersComponent) {
            kind_ = Kind::sequenceMarkers;
        } else if (parts_.size() == 2) {
            track_ = track(*sequence_, parts_[1]);
            if (track_) kind_ = Kind::clips;
        } else if (parts_.size() == 3) {
            // A sequence marker's path also has three parts, but findClip gets the marker folder
            // as its label and finds no track, so nothing opens beneath such a marker. A clip
            // without markers does resolve, to a level of size 0.
            clip_ = findClip(*sequence_, parts_[1], parts_[2]).clip;
            if (clip_) kind_ = Kind::clipMarkers;
        }
    }

    std::size_t size() const override {
        switch (kind_) {
            case Kind::none:
                return 0;
            case Kind::sequences:
                return document_->sequences().size();
            case Kind::sequence:
                // The marker folder takes one row, and is there only when the sequence has
                // markers. sequenceLevelRow and candidateIndex count the same way; the three must
                // change together.
                return (sequence_->markers.empty() ? 0 : 1) + sequence_->videoTracks.size() +
                       sequence_->audioTracks.size();
            case Kind::sequenceMarkers:
                return sequence_->markers.size();
            case Kind::clips:
                return track_->clipItems.size();
            case Kind::clipMarkers:
                return clip_->markers.size();
        }
        return 0;
    }

    // index must be below size(); it is not checked here. The rows are built on each call and not
    // kept.
    PathBrowserRow row(std::size_t index) const override {
        switch (kind_) {
            case Kind::none:
                break;
            case Kind::sequences:
                return sequenceRow(document_->sequences()[index]);
            case Kind::sequence:
                return sequenceLevelRow(index);
            case Kind::sequenceMarkers: {
                // sequenceMarkerRow builds a path from the sequence's id. It is replaced by one
                // that extends path_, as the other rows below the top level do.
                PathBrowserRow row = sequenceMarkerRow(index, sequence_->markers[index], sequence_->id);
                row.path = withChild(path_, number(static_cast<std::int64_t>(index)));
                return row;
            }
            case Kind::clips: {
                const FCPClipItem& clip = track_->clipItems[index];
                return {withChild(path_, clip.id), clip.name,
                        rangeText(clip) + dot + number(static_cast<std::int64_t>(clip.markers.size())) + " markers",
                        !clip.markers.empty()};
            }
            case Kind::clipMarkers: {
                const FCPMarker& marker = clip_->markers[index];
                // The "m" is what clipMarkerPosition expects back. The frame counts from the
                // clip's start here; selectionSubtitle adds the place on the timeline.
                return {withChild(path_, "m" + number(static_cast<std::int64_t>(index))), markerTitle(marker),
                        markerSubtitle("clip-local in " + number(marker.inFrame), marker), false};
            }
        }
        return {};
    }

    // Finds the row a path names without building the whole level. The path must have exactly one
    // component more than the level and begin with the level's own.
    std::optional<std::size_t> indexOf(std::string_view path) const override {
        if (kind_ == Kind::none) return std::nullopt;
        const auto wanted = components(path);
        if (wanted.size() != parts_.size() + 1 || !std::equal(parts_.begin(), parts_.end(), wanted.begin()))
            return std::nullopt;
        // This match is loose, so the row's own path is compared with the text given. That also
        // refuses "%2f", which decodes to a slash but is written "%2F", and doubled slashes, which
        // components() drops.
        const auto candidate = candidateIndex(wanted.back());
        // A component that names the row another way ("V01" for "V1") is no row's path.
        if (!candidate || row(*candidate).path != path) return std::nullopt;
        return candidate;
    }

private:
    PathBrowserRow sequenceLevelRow(std::size_t index) const {
        // Rows run in the order marker folder, video tracks, audio tracks. With markers, two video
        // tracks and one audio track, index 3 becomes 2 past the folder, is not below 2, and so
        // gives k = 0 and the label "A1".
        const FCPSequence& sequence = *sequence_;
        if (!sequence.markers.empty()) {
            if (index == 0)
                return {withChild(path_, markersComponent), "Sequence markers",
                        number(static_cast<std::int64_t>(sequence.markers.size())), true};
            // From here on the index counts tracks alone.
            --index;
        }
        const bool video = index < sequence.videoTracks.size();
        const std::size_t k = video ? index : index - sequence.videoTracks.size();
        const FCPTrack& track = video ? sequence.videoTracks[k] : sequence.audioTracks[k];
        // Labels count from 1 and k from 0; track() takes the 1 off again.
        const std::string label = (video ? "V" : "A") + number(static_cast<std::int64_t>(k + 1));
        return {withChild(path_, label), label,
                std::string(video ? "Video" : "Audio") + dot +
                    number(static_cast<std::int64_t>(track.clipItems.size())) + " clips",
                !track.clipItems.empty()};
    }

    // The inverse of row(): from a decoded component to an index. It accepts looser spellings than
    // row() writes, so its result is a candidate until indexOf has compared the paths.
    std::optional<std::size_t> candidateIndex(std::string_view component) const {
        switch (kind_) {
            case Kind::none:
                break;
            case Kind::sequences: {
                const FCPSequence* found = document_->sequence(component);
                if (!found) return std::nullopt;
                // Pointer subtraction gives the position, which holds only while sequence()
                // returns an element of the same array that sequences() exposes.
                return static_cast<std::size_t>(found - document_->sequences().data());
            }
            case Kind::sequence: {
                const std::size_t folder = sequence_->markers.empty() ? 0 : 1;
                if (component == markersComponent) {
                    if (folder == 0) return std::nullopt;
                    return 0;
                }
                const FCPTrack* found = track(*sequence_, component);
                if (!found) return std::nullopt;
                // track() does not say which list its result came from, so the address decides.
                // With a marker folder and two video tracks, "A1" lies outside the video range and
                // gives 1 + 2 + 0 = 3, the index sequenceLevelRow shows it at.
                const auto& videos = sequence_->videoTracks;
                if (found >= videos.data() && found < videos.data() + videos.size())
                    return folder + static_cast<std::size_t>(found - videos.data());
                return folder + videos.size() + static_cast<std::size_t>(found - sequence_->audioTracks.data());
            }
            case Kind::sequenceMarkers:
                return position(component, sequence_->markers.size());
            case Kind::clips:
                // The first clip with the id is taken, as in findClip, so an id used twice selects
                // the same clip in both places.
                for (std::size_t i = 0; i < track_->clipItems.size(); ++i)
                    if (track_->clipItems[i].id == component) return i;
                return std::nullopt;
            case Kind::clipMarkers:
                return clipMarkerPosition(component, *clip_);
        }
        return std::nullopt;
    }

    // Shared ownership keeps the document alive as long as the level, which the raw pointers below
    // depend on.
    std::shared_ptr<const FCPDocument> document_;
    // Must stay declared before path_: members are initialised in this order, and path_ is made
    // from parts_.
    std::vector<std::string> parts_;
    std::string path_;
    Kind kind_ = Kind::none;
    const FCPSequence* sequence_ = nullptr;
    const FCPTrack* track_ = nullptr;
    const FCPClipItem* clip_ = nullptr;
};

}  // namespace

// Escapes the separator, and the escape sign itself so that decoding is unambiguous: "50%/a"
// becomes "50%25%2Fa". Without the first rule an id that holds the text "%2F" would come back as a
// slash.
std::string encodeComponent(std::string_view component) {
    std::string out;
    out.reserve(component.size());
    for (char c : component) {
        if (c == '%')
            out += "%25";
        else if (c == '/')
            out += "%2F";
        else
            out += c;
    }
    return out;
}

std::string decodeComponent(std::string_view component) {
    std::string out;
    out.reserve(component.size());
    for (std::size_t i = 0; i < component.size(); ++i) {
        // Near the end substr gives fewer than three characters, which match no escape and are
        // copied as they are. Other percent sequences, such as "%20", also pass through unchanged.
        const std::string_view rest = component.substr(i, 3);
        if (rest == "%25") {
            out += '%';
            // The loop adds one more, so the whole escape is skipped and its result is not read
            // again: "%252F" gives "%2F" and not a slash.
            i += 2;
        } else if (rest == "%2F" || rest == "%2f") {
            out += '/';
            i += 2;
        } else {
            out += component[i];
        }
    }
    return out;
}

// Splits first and decodes after, so an encoded slash stays inside its component. Empty stretches
// are dropped: "/", "" and "//" give no parts, and "//a/" gives "a". The parts are therefore not
// empty, which breadcrumbs relies on when it reads a part's first character.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) out.push_back(decodeComponent(path.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

// Undoes components() and settles the spelling: a path that came in as "//a/" goes out as "/a".
std::string pathOf(const std::vector<std::string>& parts) {
    if (parts.empty()) return "/";
    std::string path;
    for (const auto& part : parts) path += "/" + encodeComponent(part);
    return path;
}

std::optional<std::int64_t> decimal(std::string_view text) {
    // from_chars takes a "-" but not a "+", and stops at the first non-digit.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    // With the plus gone, from_chars would accept the rest of "+-5" as -5, so a digit is required
    // next.
    if (text.empty() || (plus && (text.front() < '0' || text.front() > '9'))) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses a number too large for 64 bits and text with something after the digits, such as
    // "12a".
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "V1" is the first video track and "A2" the second audio track; "V0", "v1" and a number past the
// last track give null. The result points into the sequence and must not outlive it.
const FCPTrack* track(const FCPSequence& sequence, std::string_view label) {
    if (label.empty() || (label.front() != 'V' && label.front() != 'A')) return nullptr;
    const auto& tracks = label.front() == 'V' ? sequence.videoTracks : sequence.audioTracks;
    const auto n = decimal(label.substr(1));
    if (!n || *n < 1 || static_cast<std::uint64_t>(*n) > tracks.size()) return nullptr;
    return &tracks[static_cast<std::size_t>(*n - 1)];
}

// The row is marked as having children whatever the sequence holds, so an empty sequence can be
// opened too.
PathBrowserRow sequenceRow(const FCPSequence& sequence) {
    return {pathOf({sequence.id}), sequence.name,
            "sequence" + std::string(dot) + number(sequence.duration) + "f" + dot + number(sequence.rate.timebase) +
                "fps" + dot + number(static_cast<std::int64_t>(sequence.markers.size())) + " markers",
            true};
}

// index is the marker's 0-based place in the sequence, the form in which position() reads it back.
PathBrowserRow sequenceMarkerRow(std::size_t index, const FCPMarker& marker, const std::string& sequenceID) {
    return {pathOf({sequenceID, markersComponent, number(static_cast<std::int64_t>(index))}), markerTitle(marker),
            markerSubtitle("in " + number(marker.inFrame), marker), false};
}

std::shared_ptr<const PathLevel> level(const std::shared_ptr<const FCPDocument>& document,
                                       std::string_view browsePath) {
    return std::make_shared<Level>(document, browsePath);
}

// Builds the whole level at once. A caller that needs a few rows can take level() and ask for
// those alone.
std::vector<PathBrowserRow> rows(const std::shared_ptr<const FCPDocument>& document, std::string_view browsePath) {
    const auto shown = level(document, browsePath);
    std::vector<PathBrowserRow> out;
    out.reserve(shown->size());
    for (std::size_t i = 0; i < shown->size(); ++i) out.push_back(shown->row(i));
    return out;
}

// The first crumb is the root, named after the open file. The path then grows by one component per
// crumb, so each crumb carries the full path of its own level, encoded again from the decoded
// part.
std::vector<PathCrumb> breadcrumbs(const FCPDocument* document, const std::optional<std::filesystem::path>& fileURL,
                                   std::string_view browsePath) {
    std::vector<PathCrumb> crumbs{{fileURL ? fileURL->stem().string() : std::string("Document"), "/"}};
    const auto parts = components(browsePath);
    std::string running;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        running += "/" + encodeComponent(part);
        std::string title = part;
        if (i == 0) {
            // An id that finds no sequence is shown as it stands.
            if (const FCPSequence* sequence = document ? document->sequence(part) : nullptr) title = sequence->name;
        } else if (part == markersComponent) {
            // The depth test keeps a clip at i == 2 whose id happens to begin with "m" from being
            // titled as a marker.
            title = "Sequence markers";
        } else if (i >= 3 && part.front() == 'm') {
            title = "Marker";
        }
        crumbs.push_back({std::move(title), running});
    }
    return crumbs;
}

// Depth decides what a path names. A path whose sequence is missing gets the general title, a
// missing clip is shown by its id, and a track label is returned without a check that the track
// exists.
std::string selectionTitle(const FCPDocument* document, std::string_view path) {
    const auto parts = components(path);
    if (parts.empty()) return "FCP XML";
    const FCPSequence* sequence = document ? document->sequence(parts[0]) : nullptr;
    if (!sequence) return "Properties";
    switch (parts.size()) {
        case 1:
            return sequence->name.empty() ? "Sequence" : sequence->name;
        case 2:
            return parts[1] == markersComponent ? "Sequence markers" : parts[1];
        case 3: {
            // Has to come before the clip lookup, which would fail here and return the marker's
            // bare position as the title.
            if (parts[1] == markersComponent) return "Marker";
            const ClipLookup found = findClip(*sequence, parts[1], parts[2]);
            if (!found.clip) return parts[2];
            return found.clip->name.empty() ? "Clip" : found.clip->name;
        }
        case 4:
            return "Marker";
        default:
            return "Properties";
    }
}

std::string selectionSubtitle(const FCPDocument* document, std::string_view path) {
    const auto parts = components(path);
    if (parts.empty())
        return "xmeml" + std::string(dot) +
               number(document ? static_cast<std::int64_t>(document->sequences().size()) : 0) + " seq";
    // The fallback for a path that does not resolve, and for a sequence marker, is the path text
    // itself.
    const std::string itself(path);
    const FCPSequence* sequence = document ? document->sequence(parts[0]) : nullptr;
    if (!sequence) return itself;
    switch (parts.size()) {
        case 1:
            return "sequence" + std::string(dot) + number(sequence->duration) + "f" + dot +
                   number(sequence->rate.timebase) + "fps" + dot +
                   PropertiesPaneTexts::markerText(sequence->markers.size());
        case 2: {
            if (parts[1] == markersComponent)
                return number(static_cast<std::int64_t>(sequence->markers.size())) + " markers";
            const FCPTrack* found = track(*sequence, parts[1]);
            if (!found) return itself;
            return rawValue(found->kind) + std::string(dot) + clipText(found->clipItems.size());
        }
        case 3: {
            if (parts[1] == markersComponent) return itself;
            const ClipLookup found = findClip(*sequence, parts[1], parts[2]);
            if (!found.clip) return itself;
            return rangeText(*found.clip) + dot + PropertiesPaneTexts::markerText(found.clip->markers.size());
        }
        case 4: {
            // A four-part path under the marker folder ends here too, since findClip finds no
            // track of that name.
            const ClipLookup found = findClip(*sequence, parts[1], parts[2]);
            if (!found.clip) return itself;
            const auto marker = clipMarkerPosition(parts[3], *found.clip);
            if (!marker) return itself;
            const FCPMarker& m = found.clip->markers[*marker];
            return "clip-local in " + number(m.inFrame) + dot + "timeline " +
                   number(timelineFrame(*found.track, found.index, m));
        }
        default:
            return itself;
    }
}

// Gives an empty list without a document and for a path that does not resolve. The tests run from
// short paths to long ones, so that parts[1], parts[2] and parts[3] are read only once the length
// is known to allow it.
std::vector<std::pair<std::string, std::string>> propertyRows(const FCPDocument* document, std::string_view path) {
    if (!document) return {};
    const auto parts = components(path);
    if (parts.empty())
        return {{"xmeml", document->xmemlVersion().value_or("?")},
                {"sequences", number(static_cast<std::int64_t>(document->sequences().size()))}};
    const FCPSequence* sequence = document->sequence(parts[0]);
    if (!sequence) return {};
    // Shared by both sorts of marker; a clip's marker gets a timeline row added at the end.
    const auto markerRows = [](const FCPMarker& marker) -> std::vector<std::pair<std::string, std::string>> {
        return {{"name", marker.name},
                {"comment", marker.comment},
                {"in", number(marker.inFrame)},
                {"out", frameText(marker.outFrame)}};
    };
    if (parts.size() == 1) {
        char fps[64];
        // Three decimals keep near rates apart: 30000/1001 shows as "29.970" and 30 as "30.000".
        std::snprintf(fps, sizeof fps, "%.3f", sequence->rate.fps());
        return {{"id", sequence->id},
                {"name", sequence->name},
                {"uuid", sequence->uuid.value_or("")},
                {"duration", number(sequence->duration)},
                {"fps", fps},
                {"startTC", sequence->startTimecode.value_or("")},
                {"markers", number(static_cast<std::int64_t>(sequence->markers.size()))}};
    }
    if (parts[1] == markersComponent) {
        if (parts.size() == 2) return {{"markers", number(static_cast<std::int64_t>(sequence->markers.size()))}};
        if (parts.size() != 3) return {};
        const auto marker = position(parts[2], sequence->markers.size());
        if (!marker) return {};
        return markerRows(sequence->markers[*marker]);
    }
    if (parts.size() == 2) {
        const FCPTrack* found = track(*sequence, parts[1]);
        if (!found) return {};
        return {{"kind", rawValue(found->kind)}, {"clips", number(static_cast<std::int64_t>(found->clipItems.size()))}};
    }
    // Three or four parts remain after this, so parts[2] exists, and parts[3] does too once the
    // three-part case has returned.
    if (parts.size() > 4) return {};
    const ClipLookup found = findClip(*sequence, parts[1], parts[2]);
    if (!found.clip) return {};
    const FCPClipItem& clip = *found.clip;
    if (parts.size() == 3)
        return {{"id", clip.id},
                {"name", clip.name},
                {"start", frameText(clip.start)},
                {"end", frameText(clip.end)},
                {"in", number(clip.sourceIn)},
                {"out", number(clip.sourceOut)},
                {"path", clip.mediaPath.value_or("")},
                {"markers", number(static_cast<std::int64_t>(clip.markers.size()))}};
    const auto marker = clipMarkerPosition(parts[3], clip);
    if (!marker) return {};
    auto out = markerRows(clip.markers[*marker]);
    out.emplace_back("timeline", number(timelineFrame(*found.track, found.index, clip.markers[*marker])));
    return out;
}

// A selection that is a row of the shown level opens when it has children. Beyond that, a path of
// fewer than three parts opens whatever the level shows, so "/s/V2" opens even if that track has
// no clips, while a clip opens only from the level listing it and only with markers.
bool canOpenSelection(const std::shared_ptr<const FCPDocument>& document, std::string_view browsePath,
                      const std::optional<std::string>& selectionPath) {
    if (!selectionPath || *selectionPath == browsePath) return false;
    const auto shown = level(document, browsePath);
    if (const auto index = shown->indexOf(*selectionPath); index && shown->row(*index).hasChildren) return true;
    return components(*selectionPath).size() < 3;
}

// Judges by depth alone; whether the sequence exists is not looked up.
bool isSequencePath(const FCPDocument* document, std::string_view path) {
    return document && components(path).size() == 1;
}

// The id comes back decoded, ready for a document lookup. parts is a local copy, so its first
// element can be moved out.
std::optional<std::string> sequenceID(std::string_view path) {
    auto parts = components(path);
    if (parts.empty()) return std::nullopt;
    return std::move(parts.front());
}

// clipIndex is the clip's place in the track's clipItems. The clip's own start may be -1 where it
// meets a transition, so the resolved start is used: 100 with a marker at 12 gives 112. The start
// is widened to 64 bits before the addition, so the sum does not overflow 32 bits.
std::int64_t timelineFrame(const FCPTrack& track, std::size_t clipIndex, const FCPMarker& marker) {
    return std::int64_t{xmeml::FCPDravis::resolvedEdges(track, clipIndex).start} + marker.inFrame;
}

}  // namespace tovrin::FCPBrowse
