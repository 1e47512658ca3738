/*
 * Builds the bounded text that the value viewer shows for a bin property. `forValue` picks the
 * form by the value's kind and passes it to `hex` or `outline`, which fill in the text and an id.
 * The id is hashed from the full input, so values that differ only past the cut still normally get
 * different ids.
 */
#include "Tovrin/model/AVBValueViewerContent.hpp"

#include <functional>
#include <string_view>

#include "avb/AVBHexDump.hpp"
#include "avb/AVBPropertyMap.hpp"

namespace tovrin {

AVBValueViewerContent AVBValueViewerContent::hex(avb::AVBData bytes) {
    AVBValueViewerContent content;
    content.kind_ = Kind::hex;
    content.byteCount_ = bytes.size();
    const auto view = bytes.bytes();
    // The dump is limited to `maxDumpBytes`, while `byteCount_` keeps the full size for
    // `subtitle()`.
    content.text_ = view.empty() ? "(empty)"
                                 : avb::AVBHexDump::dump(view, avb::AVBHexDump::defaultBytesPerLine,
                                                         static_cast<std::int64_t>(maxDumpBytes), false);
    const std::string_view raw(reinterpret_cast<const char*>(view.data()), view.size());
    content.id_ = "hex:" + std::to_string(view.size()) + ":" + std::to_string(std::hash<std::string_view>()(raw));
    return content;
}

AVBValueViewerContent AVBValueViewerContent::outline(std::string text) {
    AVBValueViewerContent content;
    content.kind_ = Kind::outline;
    content.id_ = "outline:" + std::to_string(std::hash<std::string>()(text));
    // Only the first lines are kept, so a deeply nested value never builds a
    // text the view cannot lay out.
    std::size_t lines = 0, at = 0;
    // Afterwards `at` is the start of the first line to drop, or the end of the text when
    // everything fits.
    while (at < text.size() && lines < maxOutlineLines) {
        const std::size_t end = text.find('\n', at);
        ++lines;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    if (at < text.size()) {
        std::size_t more = 0;
        for (std::size_t i = at; i < text.size(); ++i)
            if (text[i] == '\n') ++more;
        // A last line without a newline counts too: a remainder of "x\ny" is 2 more lines, and so
        // is "x\ny\n".
        if (text.back() != '\n') ++more;
        text.resize(at);
        text += "\u2026 (" + std::to_string(more) + " more lines)";
        content.outlineCut_ = true;
    }
    content.text_ = text.empty() ? "(empty)" : std::move(text);
    return content;
}

std::optional<AVBValueViewerContent> AVBValueViewerContent::forValue(const avb::AVBValue& value) {
    switch (value.kind()) {
        case avb::AVBValue::Kind::data:
            return hex(*value.asData());
        case avb::AVBValue::Kind::dict:
            return outline(avb::AVBHexDump::describe(0, value));
        case avb::AVBValue::Kind::list:
            // One reference anywhere in the list is enough to refuse it; an empty list still gets
            // an outline.
            for (const auto& row : *value.asList())
                for (const auto& entry : row)
                    if (!entry.second.references().empty()) return std::nullopt;
            return outline(avb::AVBHexDump::describe(0, value));
        default:
            return std::nullopt;
    }
}

std::string AVBValueViewerContent::subtitle() const {
    if (kind_ == Kind::outline)
        return outlineCut_ ? "structure \u00B7 showing first " + std::to_string(maxOutlineLines) + " lines"
                           : "structure";
    // Exactly 262144 bytes are shown whole, so only a larger count is reported as cut.
    if (byteCount_ > maxDumpBytes)
        return std::to_string(byteCount_) + " bytes \u00B7 showing first " + std::to_string(maxDumpBytes);
    return std::to_string(byteCount_) + " bytes \u00B7 hex";
}

}  // namespace tovrin
