#pragma once

#include "import_hub/Dravis/Options.hpp"

namespace tovrin::hub::Dravis {

// Which of an OTIO timeline's four marker sources a conversion gathers.
struct OTIOMarkerSourceFlags {
    bool sequence = false;            // the timeline's top stack
    bool selectedTrack = false;       // the flattened track itself
    bool selectedTrackClips = false;  // the children of the flattened track
    bool otherTracks = false;         // every other track of the stack, audio included

    OTIOMarkerSourceFlags() = default;
    OTIOMarkerSourceFlags(bool sequence, bool selectedTrack, bool selectedTrackClips, bool otherTracks)
        : sequence(sequence),
          selectedTrack(selectedTrack),
          selectedTrackClips(selectedTrackClips),
          otherTracks(otherTracks) {}
    // Collapsing all markers onto the target track turns every source on.
    explicit OTIOMarkerSourceFlags(const Options& options)
        : sequence(options.includeSequenceMarkers || options.collapseAllMarkersOntoTargetTrack),
          selectedTrack(options.includeSelectedTrackMarkers || options.collapseAllMarkersOntoTargetTrack),
          selectedTrackClips(options.includeSelectedTrackClipMarkers || options.collapseAllMarkersOntoTargetTrack),
          otherTracks(options.includeOtherTrackMarkers || options.collapseAllMarkersOntoTargetTrack) {}

    friend bool operator==(const OTIOMarkerSourceFlags&, const OTIOMarkerSourceFlags&) = default;
};

}  // namespace tovrin::hub::Dravis
