#pragma once

namespace tovrin::hub::Dravis {

// The switches of one timeline load or export. Each toolkit reads only its
// own; a switch a kind does not read has no effect on it.
struct Options {
    int selectedTrackIndex;                         // every kind: the track to flatten
    bool includeSubCapAsMarkers;                    // AVB, AAF
    bool includeEventMarkers;                       // AAF
    bool includeSequenceMarkers;                    // xmeml; OTIO: the timeline's top stack
    bool includeClipMarkers;                        // xmeml
    bool openAsProject = false;                     // OTIO: hand back a companion project
    bool collapseAllMarkersOntoTargetTrack = true;  // OTIO marker sources
    bool includeSelectedTrackMarkers = true;
    bool includeSelectedTrackClipMarkers = true;
    bool includeOtherTrackMarkers = false;

    Options(int selectedTrackIndex, bool includeSubCapAsMarkers, bool includeEventMarkers, bool includeSequenceMarkers,
            bool includeClipMarkers, bool openAsProject = false, bool collapseAllMarkersOntoTargetTrack = true,
            bool includeSelectedTrackMarkers = true, bool includeSelectedTrackClipMarkers = true,
            bool includeOtherTrackMarkers = false)
        : selectedTrackIndex(selectedTrackIndex),
          includeSubCapAsMarkers(includeSubCapAsMarkers),
          includeEventMarkers(includeEventMarkers),
          includeSequenceMarkers(includeSequenceMarkers),
          includeClipMarkers(includeClipMarkers),
          openAsProject(openAsProject),
          collapseAllMarkersOntoTargetTrack(collapseAllMarkersOntoTargetTrack),
          includeSelectedTrackMarkers(includeSelectedTrackMarkers),
          includeSelectedTrackClipMarkers(includeSelectedTrackClipMarkers),
          includeOtherTrackMarkers(includeOtherTrackMarkers) {}

    friend bool operator==(const Options&, const Options&) = default;
};

}  // namespace tovrin::hub::Dravis
