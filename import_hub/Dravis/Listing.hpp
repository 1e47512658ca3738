#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "import_hub/Dravis/CompositionChoice.hpp"
#include "import_hub/Dravis/Document.hpp"
#include "import_hub/Dravis/ProgressReporter.hpp"
#include "import_hub/Dravis/SubCapInfo.hpp"
#include "import_hub/Dravis/TrackChoice.hpp"
#include "import_hub/otio/OTIOClassification.hpp"
#include "import_hub/otio/OTIOMarkerSourceChoice.hpp"

// What a document offers before a timeline is loaded or exported. Composition
// ids by kind: AVB the composition's object number in decimal, AAF the
// composition mob's object path, xmeml the sequence id, OTIO "timeline", EDL
// "edl".
namespace tovrin::hub::Dravis {

// In the toolkit's order. Never fails.
std::vector<CompositionChoice> listCompositions(const Document& document);

// Throws Error: compositionNotFound for an AVB id that is not a number or an
// EDL id other than "edl" or empty; cancelled; trackListFailed with the
// description of any other error of the owning toolkit's own type; the OTIO
// reader's own errors unchanged. Without a reporter nothing is reported and
// no cancel test is made.
std::vector<TrackChoice> listTracks(const Document& document, std::string_view compositionID,
                                    const std::shared_ptr<ProgressReporter>& reporter = nullptr);

// The composition's SubCap captions; 0 for xmeml, OTIO and EDL, and where the
// AVB toolkit cannot count them. Never fails.
SubCapInfo getSubCapInfo(const Document& document, std::string_view compositionID);
SubCapInfo countSubCaps(const Document& document, std::string_view compositionID);

// None for a document that is not OTIO. Never fails.
std::optional<OTIOClassification> classifyOTIO(const Document& document);
// The OTIO reader's four marker sources; throws Error::trackListFailed for a
// document of another kind.
std::vector<OTIOMarkerSourceChoice> otioMarkerSources(const Document& document, std::string_view compositionID,
                                                      int selectedTrackIndex);

}  // namespace tovrin::hub::Dravis
