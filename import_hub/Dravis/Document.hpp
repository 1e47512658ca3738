#pragma once

#include <memory>
#include <variant>

#include "edl/EDLDocument.hpp"
#include "import_hub/Dravis/Capabilities.hpp"
#include "import_hub/Dravis/Format.hpp"

namespace tovrin::avb {
class Kelmar;
}
namespace tovrin::aaf {
class Ostrel;
}
namespace tovrin::xmeml {
class FCPDocument;
}
namespace tovrin::hub {
class OTIODocument;
}

namespace tovrin::hub::Dravis {

// An open document of any kind, so that every operation of the facade takes
// one argument type. The four document objects are shared, never copied:
// a caller may wrap the document it already holds for each call, and two
// wrappers of one document see the same object. An EDL is a plain value and
// is copied in.
class Document {
public:
    using Payload =
        std::variant<std::shared_ptr<avb::Kelmar>, std::shared_ptr<aaf::Ostrel>, std::shared_ptr<xmeml::FCPDocument>,
                     std::shared_ptr<const OTIODocument>, edl::EDLDocument>;

    explicit Document(std::shared_ptr<avb::Kelmar> document);
    explicit Document(std::shared_ptr<aaf::Ostrel> document);
    explicit Document(std::shared_ptr<xmeml::FCPDocument> document);
    explicit Document(std::shared_ptr<const OTIODocument> document);
    explicit Document(edl::EDLDocument document);

    // avb, aaf, fcpxml (for an xmeml document), otio, edl.
    Format format() const;
    const Payload& payload() const { return payload_; }

    // The wrapped document of that kind; null for a document of another kind.
    avb::Kelmar* avb() const;
    aaf::Ostrel* aaf() const;
    xmeml::FCPDocument* fcp() const;
    const OTIODocument* otio() const;
    const edl::EDLDocument* edl() const;

private:
    Payload payload_;
};

// Which export controls the document's kind offers. For an OTIO document
// "open as project" is whether it is a companion project, decided afresh on
// every call. Never fails.
Capabilities getCapabilities(const Document& document);

}  // namespace tovrin::hub::Dravis
