#pragma once

#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "avb/exports/AVBDravis.hpp"
#include "edl/EDLDravis.hpp"
#include "import_hub/DravisModel.hpp"
#include "xmeml/FCPDravis.hpp"

// The toolkits' twins of the shared timeline, mapped into it. Pure, never
// fail, keep the order of segments and markers; what the model has no place
// for (a track's offset) is dropped, what the twin does not know is absent.
namespace tovrin::hub::DravisModel {

// Kinds by raw text; the composition id is the AVB composition's object
// number in decimal, the AAF composition's path.
Timeline initFromAVB(const avb::AVBDravis::Timeline& timeline);
Timeline initFromAAF(const aaf::AAFDravis::Timeline& timeline);

Timeline initFromFCP(const xmeml::FCPDravis::Timeline& timeline);

// An EDL's clips lie end to end; each hole before a clip's record position
// becomes a "Filler" gap, so clips keep the places its markers count from:
//
//     record   [clip 25)      [clip 25)         [clip 25)
//                       ^16 frames     ^40 frames
//     mapped   [clip 25)[gap 16)[clip 25)[gap 40)[clip 25)
//
// A clip that starts at or before the end of the segments before it (an
// overlap, or events out of record order) follows end to end.
Timeline initFromEDL(const edl::EDLDravis::Timeline& timeline);

}  // namespace tovrin::hub::DravisModel
