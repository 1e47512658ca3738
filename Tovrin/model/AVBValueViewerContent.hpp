#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "avb/AVBData.hpp"
#include "avb/AVBValue.hpp"

namespace tovrin {

// What the value viewer shows of one bin property: a hex dump of bytes, or
// an indented outline of a list or dictionary. The shown text is made once,
// when the content is, and is bounded however large the value: at most
// `maxDumpBytes` dumped and `maxOutlineLines` outline lines.
class AVBValueViewerContent {
public:
    enum class Kind { hex, outline };
    static constexpr std::size_t maxDumpBytes = 262144;
    static constexpr std::size_t maxOutlineLines = 16384;

    static AVBValueViewerContent hex(avb::AVBData bytes);
    static AVBValueViewerContent outline(std::string text);
    // Bytes give a dump; a dictionary, and a list none of whose rows refers
    // to an object, an outline; anything else none (a list of references is
    // offered as a list of objects instead).
    static std::optional<AVBValueViewerContent> forValue(const avb::AVBValue& value);

    Kind kind() const noexcept { return kind_; }
    // "structure" (with " · showing first 16384 lines" when cut), "N bytes ·
    // hex", or "N bytes · showing first 262144".
    std::string subtitle() const;
    // The text shown and copied; "(empty)" for no bytes or no text.
    const std::string& text() const noexcept { return text_; }
    // Identifies the content: "hex:" + count + ":" + hash, or "outline:" + hash.
    const std::string& id() const noexcept { return id_; }

    friend bool operator==(const AVBValueViewerContent& a, const AVBValueViewerContent& b) {
        return a.kind_ == b.kind_ && a.id_ == b.id_ && a.text_ == b.text_;
    }

private:
    AVBValueViewerContent() = default;

    Kind kind_ = Kind::hex;
    std::size_t byteCount_ = 0;
    bool outlineCut_ = false;
    std::string text_;
    std::string id_;
};

}  // namespace tovrin
