#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tovrin/model/PathBrowser.hpp"
#include "xmeml/FCPDocument.hpp"

// The xmeml browser over a document, one level at a time: plain functions of
// the document and a path, so every lookup is made again from the path and
// a path that names nothing gives no rows, never an error.
//
// Paths: "/" is the document (its sequences); below it come a sequence's id,
// then "#markers" (its markers folder, then a marker's 0-based position) or a
// track label ("V1", "A2": 1-based positions among the video or audio
// tracks), then a clip item's id, then "m" and a clip marker's 0-based
// position. A component is percent-encoded in a path ("%" as "%25", "/" as
// "%2F"), so ids holding either can be browsed.
namespace tovrin::FCPBrowse {

using xmeml::FCPDocument;
using xmeml::FCPMarker;
using xmeml::FCPSequence;
using xmeml::FCPTrack;

std::string encodeComponent(std::string_view component);
std::string decodeComponent(std::string_view component);
// The decoded pieces between "/" characters, empty pieces dropped.
std::vector<std::string> components(std::string_view path);
// "/" followed by the encoded components joined with "/".
std::string pathOf(const std::vector<std::string>& components);

// An optional "+" or "-" and at least one digit, nothing else, within 64 bits.
std::optional<std::int64_t> decimal(std::string_view text);

// "V" or "A" and a 1-based position among the video or audio tracks; labels
// go by position, whatever number the document gives a track.
const FCPTrack* track(const FCPSequence& sequence, std::string_view label);

PathBrowserRow sequenceRow(const FCPSequence& sequence);
PathBrowserRow sequenceMarkerRow(std::size_t position, const FCPMarker& marker, const std::string& sequenceID);

// The level shown at `browsePath`: empty without a document or when the
// path names nothing.
std::shared_ptr<const PathLevel> level(const std::shared_ptr<const FCPDocument>& document, std::string_view browsePath);
std::vector<PathBrowserRow> rows(const std::shared_ptr<const FCPDocument>& document, std::string_view browsePath);

// From the document's crumb ("/", titled by the file name without its
// extension, or "Document") down to `browsePath`.
std::vector<PathCrumb> breadcrumbs(const FCPDocument* document, const std::optional<std::filesystem::path>& fileURL,
                                   std::string_view browsePath);

// The properties pane's header and key/value rows for a path (the selection,
// else the level shown).
std::string selectionTitle(const FCPDocument* document, std::string_view path);
std::string selectionSubtitle(const FCPDocument* document, std::string_view path);
std::vector<std::pair<std::string, std::string>> propertyRows(const FCPDocument* document, std::string_view path);

// Whether the selected row can be entered: a row of the level that has
// children can; otherwise sequences and tracks can (a track without clips
// opens to an empty level) and nothing deeper.
bool canOpenSelection(const std::shared_ptr<const FCPDocument>& document, std::string_view browsePath,
                      const std::optional<std::string>& selectionPath);

// The path names exactly one sequence component.
bool isSequencePath(const FCPDocument* document, std::string_view path);
// The sequence id a path starts with, decoded: what an export preselects.
std::optional<std::string> sequenceID(std::string_view path);

// A clip marker's place on the timeline: the clip's start (a -1 edge resolved
// as the flattening resolves it) plus the marker's in frame, in 64 bits.
std::int64_t timelineFrame(const FCPTrack& track, std::size_t clipIndex, const FCPMarker& marker);

}  // namespace tovrin::FCPBrowse
