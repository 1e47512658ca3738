#pragma once

namespace tovrin::hub::Dravis {

// Which export controls a document kind offers.
struct Capabilities {
    bool supportsSubCapMarkers = false;              // SubCap captions as markers
    bool supportsEventMarkerToggle = false;          // event markers on and off
    bool supportsSequenceClipMarkerToggles = false;  // sequence and clip markers apart
    bool supportsAvidMarkerExport = false;           // Avid marker lists
    bool supportsOpenAsProject = false;              // open as a companion project
    bool supportsTrackPicker = false;                // the user picks the track
    bool supportsOTIOMarkerSourceToggles = false;    // OTIO marker sources
    bool supportsCollapseAllMarkersOntoTrack = false;

    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

}  // namespace tovrin::hub::Dravis
