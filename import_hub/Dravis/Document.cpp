/*
 * Wraps an open document of one of five kinds behind one type and tells callers which kind it is.
 * Each constructor fills its own alternative of the payload variant, format() turns the active
 * alternative into a Format, and the typed accessors return a pointer only when their alternative
 * is active. Code elsewhere branches on format() and then dereferences the matching accessor, as
 * getCapabilities does for OTIO.
 */
#include "import_hub/Dravis/Document.hpp"

#include "import_hub/otio/OTIODocument.hpp"

namespace tovrin::hub::Dravis {

Document::Document(std::shared_ptr<avb::Kelmar> document) : payload_(std::move(document)) {}
Document::Document(std::shared_ptr<aaf::Ostrel> document) : payload_(std::move(document)) {}
Document::Document(std::shared_ptr<xmeml::FCPDocument> document) : payload_(std::move(document)) {}
Document::Document(std::shared_ptr<const OTIODocument> document) : payload_(std::move(document)) {}
Document::Document(edl::EDLDocument document) : payload_(std::move(document)) {}

// The case numbers are positions in Payload's type list, so reordering or inserting an alternative
// there must be matched here. For example, a document built from an FCPDocument pointer has index
// 2 and gives fcpxml.
Format Document::format() const {
    switch (payload_.index()) {
        case 0:
            return Format::avb;
        case 1:
            return Format::aaf;
        case 2:
            return Format::fcpxml;
        case 3:
            return Format::otio;
        default:
            return Format::edl;
    }
}

// Null also comes back when the Document was built from a null pointer, though format() still
// answers avb then. The result does not extend the object's life; the shared pointer in the
// payload does that.
avb::Kelmar* Document::avb() const {
    const auto* held = std::get_if<std::shared_ptr<avb::Kelmar>>(&payload_);
    return held ? held->get() : nullptr;
}

aaf::Ostrel* Document::aaf() const {
    const auto* held = std::get_if<std::shared_ptr<aaf::Ostrel>>(&payload_);
    return held ? held->get() : nullptr;
}

xmeml::FCPDocument* Document::fcp() const {
    const auto* held = std::get_if<std::shared_ptr<xmeml::FCPDocument>>(&payload_);
    return held ? held->get() : nullptr;
}

const OTIODocument* Document::otio() const {
    const auto* held = std::get_if<std::shared_ptr<const OTIODocument>>(&payload_);
    return held ? held->get() : nullptr;
}

// The EDL lives inside the payload itself, so this pointer is valid only as long as this Document
// is.
const edl::EDLDocument* Document::edl() const {
    return std::get_if<edl::EDLDocument>(&payload_);
}

Capabilities getCapabilities(const Document& document) {
    Capabilities capabilities;
    capabilities.supportsTrackPicker = true;
    // Flags not set in a branch keep the defaults of Capabilities, so an EDL ends with only the
    // track picker added.
    switch (document.format()) {
        case Format::avb:
            capabilities.supportsSubCapMarkers = true;
            capabilities.supportsAvidMarkerExport = true;
            break;
        case Format::aaf:
            capabilities.supportsSubCapMarkers = true;
            capabilities.supportsEventMarkerToggle = true;
            capabilities.supportsAvidMarkerExport = true;
            break;
        case Format::fcpxml:
            capabilities.supportsSequenceClipMarkerToggles = true;
            break;
        case Format::otio:
            capabilities.supportsOpenAsProject = OTIODocument::classify(*document.otio()).isDravisProject;
            capabilities.supportsOTIOMarkerSourceToggles = true;
            capabilities.supportsCollapseAllMarkersOntoTrack = true;
            break;
        case Format::edl:
            break;
    }
    return capabilities;
}

}  // namespace tovrin::hub::Dravis
