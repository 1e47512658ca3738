#pragma once

#include <exception>
#include <string>

namespace tovrin::hub::Dravis {

// The hub's one error. `what()` is the user-facing description.
class Error : public std::exception {
public:
    enum class Case {
        compositionNotFound,             // text: the composition id
        trackListFailed,                 // text: the description itself
        otioParseFailed,                 // text: a detail
        unsupportedFile,                 // no payload
        otioProjectLoadRequiresPayload,  // no payload
        cancelled,                       // no payload
    };

    static Error compositionNotFound(std::string id) { return Error(Case::compositionNotFound, std::move(id)); }
    static Error trackListFailed(std::string text) { return Error(Case::trackListFailed, std::move(text)); }
    static Error otioParseFailed(std::string detail) { return Error(Case::otioParseFailed, std::move(detail)); }
    static Error unsupportedFile() { return Error(Case::unsupportedFile, {}); }
    static Error otioProjectLoadRequiresPayload() { return Error(Case::otioProjectLoadRequiresPayload, {}); }
    static Error cancelled() { return Error(Case::cancelled, {}); }

    Case kind() const noexcept { return kind_; }
    // The payload of the text cases; empty for the others.
    const std::string& text() const noexcept { return text_; }
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const Error& a, const Error& b) { return a.kind_ == b.kind_ && a.text_ == b.text_; }

private:
    Error(Case kind, std::string text);

    Case kind_;
    std::string text_;
    std::string description_;
};

}  // namespace tovrin::hub::Dravis
