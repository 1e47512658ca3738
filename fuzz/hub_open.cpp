// Opens arbitrary bytes through the import hub, then asks every listing,
// count, load and export of the first compositions and tracks. Only the
// owning toolkit's errors, the platform's and the hub's may come out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "aaf/AAFCFBError.hpp"
#include "aaf/AAFError.hpp"
#include "avb/AVBError.hpp"
#include "import_hub/Dravis/Detection.hpp"
#include "import_hub/Dravis/Error.hpp"
#include "import_hub/Dravis/ExportOTIO.hpp"
#include "import_hub/Dravis/Listing.hpp"
#include "import_hub/Dravis/Loading.hpp"
#include "import_hub/Dravis/MarkerSourceCounting.hpp"
#include "platform/PlatformError.hpp"
#include "xmeml/FCPError.hpp"

using namespace tovrin;
using namespace tovrin::hub;

namespace {

constexpr std::size_t kFirst = 4;

// Runs `call`; an error of an expected type is an answer, anything else
// escapes and is a finding.
template <class Call>
void expected(Call&& call) {
    try {
        call();
    } catch (const Dravis::Error&) {
    } catch (const platform::PlatformError&) {
    } catch (const avb::AVBError&) {
    } catch (const aaf::AAFError&) {
    } catch (const aaf::AAFCFBError&) {
    } catch (const xmeml::FCPError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<Dravis::Document> document;
    expected([&] { document.emplace(Dravis::openData(std::vector<std::uint8_t>(data, data + size))); });
    if (!document) return 0;

    const auto compositions = Dravis::listCompositions(*document);
    for (std::size_t c = 0; c < compositions.size() && c < kFirst; ++c) {
        const std::string& id = compositions[c].id;
        std::vector<Dravis::TrackChoice> tracks;
        expected([&] { tracks = Dravis::listTracks(*document, id); });
        if (Dravis::getSubCapInfo(*document, id).count < 0) __builtin_trap();
        for (std::size_t t = 0; t < tracks.size() && t < kFirst; ++t) {
            const int index = tracks[t].index;
            expected([&] { (void)Dravis::countSequenceMarkerSources(*document, id, index); });
            for (const bool on : {true, false}) {
                const Dravis::Options options(index, on, on, on, on, on, on, on, on, on);
                expected([&] { (void)Dravis::loadResult(*document, id, options); });
            }
            expected([&] { (void)Dravis::exportOTIO(*document, id, Dravis::Options(index, true, true, true, true)); });
        }
    }
    return 0;
}
