#pragma once

#include <string_view>

namespace tovrin {

// What the export sheet exports; each case's text is its name.
enum class ExportKind { otioDravis, markersTXT, markersXML };

constexpr std::string_view exportKindText(ExportKind kind) {
    switch (kind) {
        case ExportKind::otioDravis:
            return "otioDravis";
        case ExportKind::markersTXT:
            return "markersTXT";
        case ExportKind::markersXML:
            return "markersXML";
    }
    return "otioDravis";
}

}  // namespace tovrin
