#include "Tovrin/model/FirstBinConversion.hpp"

#include <algorithm>
#include <string>

#include "avb/AVBError.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin {

std::vector<std::uint32_t> convertFirstBinToBin(avb::Kelmar& bin, std::optional<std::uint32_t> index) {
    using avb::AVBValue;
    const std::uint32_t i = index.value_or(bin.header().rootIndex);
    bin.decodeAll();
    // A copy: the edits below change the object the reference would point at.
    const avb::AVBChunk object = bin.chunk(i);
    if (object.classId != "BINF")
        throw avb::AVBError::invalidPropertyValue("Chunk #" + std::to_string(i) + " is " + object.classId.text() +
                                                  ", not BINF");

    bin.beginTransaction(firstBinConversionName);
    try {
        bin.setClassId(i, "ABIN");
        if (object.properties.contains("binf_attributes")) bin.setProperty(i, "binf_attributes", std::nullopt);
        if (object.properties.contains("unknown_s32")) bin.setProperty(i, "unknown_s32", std::nullopt);
        const AVBValue* items = object.properties.find("items");
        const auto* rows = items ? items->asList() : nullptr;
        if (rows && rows->size() > 65535) {
            const AVBValue* large = object.properties.find("large_bin");
            if (!large || large->asBool() != std::optional<bool>(true))
                bin.setProperty(i, "large_bin", AVBValue::bool_(true));
        }
        // Highest first, each as it stood when it went: as numbered before.
        std::vector<std::uint32_t> removed = bin.purgeOrphans();
        bin.commitTransaction();
        std::sort(removed.begin(), removed.end());
        return removed;
    } catch (...) {
        try {
            bin.rollbackTransaction();
        } catch (...) {
            // The step's own error is the one to report.
        }
        throw;
    }
}

}  // namespace tovrin
