#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tovrin::xmeml {

// The xmeml toolkit's one error. `what()` is the user-facing description.
class FCPError : public std::exception {
public:
    enum class Kind {
        parseFailed,           // text: the reader's message or the parser's reason
        sequenceNotFound,      // text: the sequence id asked for
        trackIndexOutOfRange,  // index: the track index asked for
        notFCPXML,             // no payload
    };

    static FCPError parseFailed(std::string reason);
    static FCPError sequenceNotFound(std::string id);
    static FCPError trackIndexOutOfRange(std::int64_t index);
    static FCPError notFCPXML();

    Kind kind() const noexcept { return kind_; }
    // The text payload of parseFailed and sequenceNotFound; empty otherwise.
    const std::string& text() const noexcept { return text_; }
    // The payload of trackIndexOutOfRange; 0 otherwise.
    std::int64_t index() const noexcept { return index_; }

    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const FCPError& a, const FCPError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.index_ == b.index_;
    }

private:
    FCPError(Kind kind, std::string text, std::int64_t index, std::string description)
        : kind_(kind), text_(std::move(text)), index_(index), description_(std::move(description)) {}

    Kind kind_;
    std::string text_;
    std::int64_t index_ = 0;
    std::string description_;
};

}  // namespace tovrin::xmeml
