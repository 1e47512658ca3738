#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tovrin::avb {

// The one error of the AVB toolkit. `what()` is the sentence shown to users;
// `diagnostic()` is the case name with its values, kept beside undecodable objects.
class AVBError : public std::exception {
public:
    enum class Case {
        unexpectedTag,
        unknownAttrType,
        missingChunk,
        cannotEncode,
        invalidPropertyValue,
        unknownExtTag,
        unknownTrackFlags,
        notAVBFile,
        truncated,
        noActiveTransaction,
        transactionAlreadyActive,
        cancelled,
    };

    static AVBError unexpectedTag(std::uint8_t got, std::uint8_t expected);
    static AVBError unknownAttrType(std::uint32_t type);
    static AVBError missingChunk(std::uint32_t index);
    static AVBError cannotEncode(std::string classId);
    static AVBError invalidPropertyValue(std::string text);
    static AVBError unknownExtTag(std::uint8_t id, std::string classId);
    static AVBError unknownTrackFlags(std::uint16_t flags);
    static AVBError notAVBFile();
    static AVBError truncated();
    static AVBError noActiveTransaction();
    static AVBError transactionAlreadyActive();
    static AVBError cancelled();

    Case errorCase() const noexcept { return case_; }
    // The numeric payload: got byte, type, index, ext id or track flags.
    std::uint32_t number() const noexcept { return number_; }
    // The second number: the expected byte of unexpectedTag.
    std::uint32_t expected() const noexcept { return expected_; }
    // The text payload: class code or the invalid-value text.
    const std::string& text() const noexcept { return text_; }

    const std::string& errorDescription() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    std::string diagnostic() const;

    friend bool operator==(const AVBError& a, const AVBError& b) {
        return a.case_ == b.case_ && a.number_ == b.number_ && a.expected_ == b.expected_ && a.text_ == b.text_;
    }

private:
    AVBError(Case c, std::uint32_t number, std::uint32_t expected, std::string text);

    Case case_;
    std::uint32_t number_ = 0;
    std::uint32_t expected_ = 0;
    std::string text_;
    std::string message_;
};

}  // namespace tovrin::avb
