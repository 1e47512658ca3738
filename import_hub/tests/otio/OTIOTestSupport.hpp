#pragma once
// Small OTIO fixtures for the reader's tests: JSON from text, documents from a
// root object, and zip archives written in memory by libzip.
#include <gtest/gtest.h>

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "import_hub/Dravis/Error.hpp"
#include "import_hub/otio/OTIODocument.hpp"
#include "platform/JsonReader.hpp"
#include "platform/PlatformError.hpp"

namespace tovrin::hub::testing {

using Json = OTIODocument::Json;

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

inline Json json(std::string_view text) {
    return platform::readJson(text);
}

// A document whose root is `root` with "OTIO_SCHEMA" "Timeline.1" added.
inline OTIODocument timelineDocumentOf(Json root) {
    root["OTIO_SCHEMA"] = "Timeline.1";
    return OTIODocument(bytesOf(root.dump()));
}

inline OTIODocument timelineDocument(std::string_view rootText) {
    return timelineDocumentOf(json(rootText));
}

// The text of the hub error a call throws, or "no error".
template <typename Call>
std::string hubError(Call&& call) {
    try {
        call();
    } catch (const Dravis::Error& error) {
        return error.what();
    }
    return "no error";
}

// A zip archive built in memory.
class ZipWriter {
public:
    ZipWriter() {
        zip_error_t error;
        zip_error_init(&error);
        source_ = zip_source_buffer_create(nullptr, 0, 0, &error);
        archive_ = zip_open_from_source(source_, ZIP_CREATE | ZIP_TRUNCATE, &error);
        zip_error_fini(&error);
        if (archive_ == nullptr) throw std::runtime_error("zip_open_from_source");
        zip_source_keep(source_);
    }
    ~ZipWriter() {
        if (archive_ != nullptr) zip_discard(archive_);
        zip_source_free(source_);
    }
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    enum class Method { stored, deflated };

    // The index of the new entry. Names are written as given, "../" and "/"
    // included.
    zip_uint64_t add(const std::string& name, std::string data, Method method = Method::deflated) {
        const std::string& kept = data_.emplace_back(std::move(data));
        zip_source_t* entry = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
        const zip_int64_t index = zip_file_add(archive_, name.c_str(), entry, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(entry);
            throw std::runtime_error("zip_file_add " + name);
        }
        zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index),
                                 method == Method::stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        return static_cast<zip_uint64_t>(index);
    }

    zip_uint64_t addDirectory(const std::string& name) {
        const zip_int64_t index = zip_dir_add(archive_, name.c_str(), ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("zip_dir_add " + name);
        return static_cast<zip_uint64_t>(index);
    }

    // A Unix mode, file type bits included (0120777 a link, 0600 a file that
    // names no type).
    void setUnixMode(zip_uint64_t index, std::uint32_t mode) {
        zip_file_set_external_attributes(archive_, index, 0, ZIP_OPSYS_UNIX, mode << 16);
    }

    void encrypt(zip_uint64_t index) { zip_file_set_encryption(archive_, index, ZIP_EM_AES_256, "secret"); }

    std::vector<std::uint8_t> finish() {
        if (zip_close(archive_) != 0) throw std::runtime_error("zip_close");
        archive_ = nullptr;
        zip_stat_t stat;
        zip_stat_init(&stat);
        zip_source_stat(source_, &stat);
        std::vector<std::uint8_t> bytes(stat.size);
        zip_source_open(source_);
        const zip_int64_t got = zip_source_read(source_, bytes.data(), bytes.size());
        zip_source_close(source_);
        bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return bytes;
    }

private:
    zip_source_t* source_ = nullptr;
    zip_t* archive_ = nullptr;
    std::deque<std::string> data_;
};

// Byte surgery on a finished archive, for damage libzip will not write.
namespace zipbytes {

inline std::uint32_t read32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
inline void write16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void write32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    write16(b, at, static_cast<std::uint16_t>(v));
    write16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
inline void write64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    write32(b, at, static_cast<std::uint32_t>(v));
    write32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Offsets of every record with the signature "PK" a b.
inline std::vector<std::size_t> records(const std::vector<std::uint8_t>& b, std::uint8_t first, std::uint8_t second) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
        if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == first && b[i + 3] == second) found.push_back(i);
    }
    return found;
}

// Where the first entry's data begins, after its local header.
inline std::size_t firstDataOffset(const std::vector<std::uint8_t>& b) {
    const std::size_t local = records(b, 3, 4).front();
    return local + 30 + (b[local + 26] | b[local + 27] << 8) + (b[local + 28] | b[local + 29] << 8);
}

// The compression method in every local and central header.
inline void setMethod(std::vector<std::uint8_t>& b, std::uint16_t method) {
    for (std::size_t at : records(b, 3, 4)) write16(b, at + 8, method);
    for (std::size_t at : records(b, 1, 2)) write16(b, at + 10, method);
}

// Turns the end-of-central-directory record into a zip64 one: the classic
// record's counts and offsets become 0xFFFF.. and a zip64 record and locator
// carry them.
inline void makeZip64(std::vector<std::uint8_t>& b) {
    const std::size_t end = records(b, 5, 6).back();
    const std::uint16_t entries = static_cast<std::uint16_t>(b[end + 10] | b[end + 11] << 8);
    const std::uint32_t directorySize = read32(b, end + 12);
    const std::uint32_t directoryOffset = read32(b, end + 16);
    std::vector<std::uint8_t> tail(b.begin() + static_cast<std::ptrdiff_t>(end), b.end());
    b.resize(end);
    const std::size_t record = b.size();
    b.resize(record + 56 + 20);
    write32(b, record, 0x06064b50);
    write64(b, record + 4, 44);
    write16(b, record + 12, 45);
    write16(b, record + 14, 45);
    write32(b, record + 16, 0);
    write32(b, record + 20, 0);
    write64(b, record + 24, entries);
    write64(b, record + 32, entries);
    write64(b, record + 40, directorySize);
    write64(b, record + 48, directoryOffset);
    const std::size_t locator = record + 56;
    write32(b, locator, 0x07064b50);
    write32(b, locator + 4, 0);
    write64(b, locator + 8, record);
    write32(b, locator + 16, 1);
    write16(tail, 8, 0xFFFF);
    write16(tail, 10, 0xFFFF);
    write32(tail, 12, 0xFFFFFFFF);
    write32(tail, 16, 0xFFFFFFFF);
    b.insert(b.end(), tail.begin(), tail.end());
}

}  // namespace zipbytes

}  // namespace tovrin::hub::testing
