// The export sheet over every real file the application opens: built from
// what the hub lists for the document, as the window prepares it, the sheet
// offers "Export…" exactly when there is something to export, states the
// selected track's own segment count, offers SubCap captions only where a
// composition has them, and names the composition as the document's kind
// asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "Tovrin/model/DravisExportSheetViewModel.hpp"
#include "import_hub/Dravis/Detection.hpp"
#include "import_hub/Dravis/Document.hpp"
#include "import_hub/Dravis/Listing.hpp"
#include "testing/Samples.hpp"

namespace tovrin::test {
namespace {

namespace Dravis = hub::Dravis;
using VM = DravisExportSheetViewModel;
using Element = VM::Element;

bool has(const std::vector<Element>& elements, Element element) {
    return std::find(elements.begin(), elements.end(), element) != elements.end();
}

// Selects the first composition and its first track. Where a list is empty the matching getter
// stays unset and the later lists stay empty, so a caller must look at the lists before it reads a
// selection.
VM::Inputs prepare(const Dravis::Document& document, ExportKind kind) {
    VM::Inputs in;
    in.kind = kind;
    in.format = document.format();
    in.capabilities = Dravis::getCapabilities(document);
    in.compositions = Dravis::listCompositions(document);
    if (!in.compositions.empty()) {
        const std::string id = in.compositions.front().id;
        // Captured by value, because the getter goes on living in the returned inputs after this
        // function's locals are gone.
        in.selectedCompositionID.get = [id] { return id; };
        in.tracks = Dravis::listTracks(document, id);
        in.subCapInfo = Dravis::getSubCapInfo(document, id);
        if (!in.tracks.empty()) {
            const int index = in.tracks.front().index;
            in.selectedTrackIndex.get = [index] { return index; };
        }
    }
    return in;
}

// The expectations are worked out from the inputs the view model holds, so the same checks fit any
// file, with or without compositions, tracks or captions.
void checkSheets(const Dravis::Document& document) {
    for (const ExportKind kind : {ExportKind::otioDravis, ExportKind::markersTXT, ExportKind::markersXML}) {
        SCOPED_TRACE(std::string(exportKindText(kind)));
        const VM model(prepare(document, kind));
        const VM::Inputs& in = model.inputs();
        const auto content = model.content();

        // A marker list needs only a composition, the OTIO project a track as well. One
        // composition without tracks therefore enables both marker kinds and leaves otioDravis
        // disabled.
        const bool something = !in.compositions.empty() && (kind != ExportKind::otioDravis || !in.tracks.empty());
        EXPECT_EQ(model.exportEnabled(), something);

        // With nothing to name, neither the label nor the picker may show, and the checks below
        // would have no composition to speak of.
        if (in.compositions.empty()) {
            EXPECT_TRUE(has(content, Element::noCompositions));
            EXPECT_FALSE(has(content, Element::compositionLabel) || has(content, Element::compositionPicker));
            continue;
        }
        // Only a bin with a single composition gets the fixed label. An AAF with one composition
        // still gets the picker, and the two exclude each other.
        const bool label = in.format == Dravis::Format::avb && in.compositions.size() == 1;
        EXPECT_EQ(has(content, Element::compositionLabel), label);
        EXPECT_EQ(has(content, Element::compositionPicker), !label);

        // The segment line and the caption toggle are checked for the OTIO sheet alone.
        if (kind != ExportKind::otioDravis) continue;
        if (!in.tracks.empty()) {
            // The first track is the one prepare selected. A count of 1 reads "1 segment", while 0
            // and 2 take the plural.
            const int count = in.tracks.front().segmentCount;
            EXPECT_EQ(model.segmentLine(), "Will export " + std::to_string(count) +
                                               (count == 1 ? " segment" : " segments") +
                                               " \u00B7 markers on this track");
        }
        // Both conditions count: an xmeml sequence gets no toggle whatever its count, and a bin or
        // AAF gets none when the count is 0.
        const bool avid = in.format == Dravis::Format::avb || in.format == Dravis::Format::aaf;
        EXPECT_EQ(has(content, Element::subCapToggle), avid && in.subCapInfo.count > 0);
    }
}

TEST(ExportSheetSamples, BinsAAFAndMXFFiles) {
    for (const char* kind : {"avb", "aaf", "mxf"}) {
        // Files whose format is not recognised are left out here, so an exception from opening one
        // of the rest fails the test.
        TOVRIN_SAMPLES_OR_SKIP(
            samples, kind, [](const std::filesystem::path& file) { return Dravis::detectFormat(file).has_value(); });
        for (const auto& file : samples.files) {
            SCOPED_TRACE(file.string());
            checkSheets(Dravis::open(file));
        }
    }
}

TEST(ExportSheetSamples, XmemlFiles) {
    // The filter goes by detected content kind, which keeps other XML files out of the run.
    TOVRIN_SAMPLES_OR_SKIP(samples, "xmeml", [](const std::filesystem::path& file) {
        return Dravis::detectFormat(file) == Dravis::Format::fcpxml;
    });
    for (const auto& file : samples.files) {
        SCOPED_TRACE(file.string());
        // The optional lets the try block cover the opening alone. Were checkSheets inside it, an
        // exception from the sheet would be swallowed as a refused file.
        std::optional<Dravis::Document> document;
        try {
            document.emplace(Dravis::open(file));
        } catch (const std::exception&) {
            continue;  // a file without sequences is rightly refused
        }
        checkSheets(*document);
    }
}

// An MXF file holds no composition: the sheet says so and offers nothing.
TEST(ExportSheetSamples, MXFShowsNoCompositions) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "mxf", ::tovrin::testing::withExtension({".mxf"}));
    // With no composition listed, prepare leaves both selections unset, so this also shows that
    // the view model can be built without them.
    const Dravis::Document document = Dravis::open(samples.files.front());
    const VM model(prepare(document, ExportKind::otioDravis));
    EXPECT_TRUE(has(model.content(), Element::noCompositions));
    EXPECT_EQ(VM::noCompositionsText, "No compositions / sequences found.");
    EXPECT_FALSE(model.exportEnabled());
}

}  // namespace
}  // namespace tovrin::test
