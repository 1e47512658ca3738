// The bin container: signature, header, object framing, decode-all, serialize and save.
//
// Header layout (numbers in the file's byte order; n = byte count of the save text):
//   0   2      byte-order mark 06 00 (little) or 00 06 (big)
//   2   6      "Domain"
//   8   4      fourCC "OBJD"
//   12  2+7    counted text "AObjDoc"
//   21  1      version 4
//   22  2+n    last-save text, counted MacRoman
//   24+n 4     object count         28+n 4  root index
//   32+n 4     "IIII" / "MMMM"      36+n 4  last-save seconds since 1970
//   40+n 4     extra word           44+n 8  fourCCs "ATob", "ATve"
//   52+n 2+30  creator, space-padded 84+n 16 zero bytes
//   100+n      objects: fourCC class code, u32 payload size, payload
#include "avb/Kelmar.hpp"

#include <algorithm>
#include <chrono>

#include "avb/AVBCodecs.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBReader.hpp"
#include "avb/AVBWriter.hpp"
#include "platform/FileIO.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::avb {

namespace {

constexpr std::uint8_t kVersion = 4;
constexpr std::size_t kCreatorBytes = 30;
constexpr std::uint64_t kObjectFramingBytes = 8;

}  // namespace

Kelmar::Kelmar(AVBHeader header, std::vector<AVBChunk> chunks, std::shared_ptr<const AVBBytes> sourceData)
    : header_(std::move(header)), chunks_(std::move(chunks)), sourceData_(std::move(sourceData)) {
    if (!sourceData_) sourceData_ = std::make_shared<const AVBBytes>();
}

bool Kelmar::isAVBData(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12) return false;
    const bool little = bytes[0] == 0x06 && bytes[1] == 0x00;
    const bool big = bytes[0] == 0x00 && bytes[1] == 0x06;
    if (!little && !big) return false;
    static constexpr char kDomain[] = "Domain";
    for (std::size_t i = 0; i < 6; ++i)
        if (bytes[2 + i] != static_cast<std::uint8_t>(kDomain[i])) return false;
    static constexpr char kObjd[] = "OBJD";
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t expected = static_cast<std::uint8_t>(kObjd[little ? 3 - i : i]);
        if (bytes[8 + i] != expected) return false;
    }
    return true;
}

bool Kelmar::isAVBFile(const std::filesystem::path& path) {
    try {
        const auto prefix = platform::readFilePrefix(path, 12);
        return prefix.size() >= 12 && isAVBData(prefix);
    } catch (...) {
        return false;
    }
}

std::unique_ptr<Kelmar> Kelmar::load(const std::filesystem::path& path) {
    AVBBytes bytes = platform::readFile(path);
    if (!isAVBData(bytes)) throw AVBError::notAVBFile();
    return parse(std::move(bytes));
}

std::unique_ptr<Kelmar> Kelmar::parse(AVBBytes input) {
    if (!isAVBData(input)) throw AVBError::notAVBFile();
    const auto buffer = std::make_shared<const AVBBytes>(std::move(input));
    const AVBData whole(buffer, 0, buffer->size());
    AVBHeader header;
    header.byteOrder = (*buffer)[0] == 0x06 ? AVBByteOrder::little : AVBByteOrder::big;

    AVBReader r(whole, header.byteOrder, 8);
    if (r.readFourCC() != "OBJD") throw AVBError::notAVBFile();
    if (r.readString(AVBTextEncoding::macRoman) != "AObjDoc") throw AVBError::notAVBFile();
    const std::uint8_t version = r.readUInt8();
    if (version != kVersion) throw AVBError::unexpectedTag(version, kVersion);
    header.lastSaveString = r.readString(AVBTextEncoding::macRoman);
    header.numObjects = r.readUInt32();
    header.rootIndex = r.readUInt32();
    r.readUInt32();  // "IIII" or "MMMM": the mark at offset 0 decides
    header.lastSave = r.readDate();
    header.lastSaveExtra = r.readUInt32();
    r.readFourCC();
    r.readFourCC();
    header.creatorVersion = r.readString(AVBTextEncoding::macRoman);
    r.skip(16);

    r.requireElements(header.numObjects, kObjectFramingBytes);
    std::vector<AVBChunk> chunks;
    chunks.reserve(header.numObjects);
    for (std::uint32_t k = 1; k <= header.numObjects; ++k) {
        AVBChunk chunk;
        chunk.index = k;
        chunk.classBytes = r.readFourCCBytes();
        chunk.classId = fourCCText(chunk.classBytes);
        const std::uint32_t size = r.readUInt32();
        chunk.fileOffset = static_cast<std::uint64_t>(r.position());
        chunk.size = size;
        chunk.rawPayload = r.readData(size);
        chunks.push_back(std::move(chunk));
    }
    auto document = std::make_unique<Kelmar>(std::move(header), std::move(chunks), buffer);
    document->decodeAll();
    return document;
}

const AVBChunk* Kelmar::lookupChunk(std::uint32_t index) const noexcept {
    if (index == 0 || index > chunks_.size()) return nullptr;
    return &chunks_[index - 1];
}

void Kelmar::decode(AVBChunk& chunk) const {
    if (chunk.isDecoded) return;
    try {
        chunk.properties = AVBCodecs::decode(chunk.classId, chunk.rawPayload, header_.byteOrder);
        chunk.properties.shrinkToFit();
        shareKeys(chunk);
        chunk.decodeFailed = false;
    } catch (const AVBError& error) {
        AVBPropertyMap fallback;
        fallback.set("_decode_error", AVBValue::string(error.diagnostic(), AVBStringForm::macRoman));
        fallback.set("_raw", AVBValue::data(chunk.rawPayload));
        chunk.properties = std::move(fallback);
        chunk.decodeFailed = true;
    }
    chunk.isDecoded = true;
}

void Kelmar::shareKeys(AVBChunk& chunk) const {
    constexpr std::size_t kShapesPerClass = 8;
    const auto& own = chunk.properties.keyList();
    if (!own) return;
    auto& shapes = keyLists_[chunk.classId];
    for (const auto& shape : shapes)
        if (chunk.properties.shareKeys(shape)) return;
    if (shapes.size() < kShapesPerClass) shapes.push_back(own);
}

void Kelmar::decodeAll() {
    for (std::uint32_t k = 1; k <= header_.numObjects; ++k) {
        if (k > chunks_.size()) throw AVBError::missingChunk(k);
        decode(chunks_[k - 1]);
    }
}

Kelmar::Written Kelmar::write(const AVBHeader& header) const {
    if (header.numObjects > chunks_.size())
        throw AVBError::missingChunk(static_cast<std::uint32_t>(chunks_.size() + 1));
    AVBWriter w(header.byteOrder);
    w.reserve(256);
    const bool little = header.byteOrder == AVBByteOrder::little;
    const std::uint8_t first = little ? 0x06 : 0x00, second = little ? 0x00 : 0x06;
    const std::uint8_t signature[8] = {first, second, 'D', 'o', 'm', 'a', 'i', 'n'};
    w.writeData(signature);
    w.writeFourCC("OBJD");
    w.writeCountedString("AObjDoc", AVBTextEncoding::macRoman);
    w.writeUInt8(kVersion);
    try {
        w.writeCountedString(header.lastSaveString, AVBTextEncoding::macRoman);
        w.writeUInt32(header.numObjects);
        w.writeUInt32(header.rootIndex);
        w.writeData(platform::bytesOf(little ? "IIII" : "MMMM"));
        w.writeDate(header.lastSave);
    } catch (const AVBError& error) {
        if (error.errorCase() != AVBError::Case::invalidPropertyValue) throw;
        throw AVBError::invalidPropertyValue("header: " + error.text());
    }
    w.writeUInt32(header.lastSaveExtra);
    w.writeFourCC("ATob");
    w.writeFourCC("ATve");
    w.writeUInt16(kCreatorBytes);
    AVBBytes creator = platform::encodeMacRoman(header.creatorVersion).value_or(AVBBytes{});
    creator.resize(kCreatorBytes, 0x20);
    w.writeData(creator);
    const std::uint8_t zeros[16] = {};
    w.writeData(zeros);

    Written out;
    out.bytes = w.take();
    out.bytes.reserve(out.bytes.size() + sourceData_->size());
    out.offsets.reserve(header.numObjects);
    out.sizes.reserve(header.numObjects);
    // Objects that are unchanged and lie back to back in the source buffer are
    // copied in runs, each with one copy of its framing and payloads.
    const AVBBytes& source = *sourceData_;
    std::uint64_t runBegin = 0, runEnd = 0;
    auto flushRun = [&] {
        out.bytes.insert(out.bytes.end(), source.begin() + static_cast<std::ptrdiff_t>(runBegin),
                         source.begin() + static_cast<std::ptrdiff_t>(runEnd));
        runBegin = runEnd = 0;
    };
    for (std::uint32_t k = 1; k <= header.numObjects; ++k) {
        const AVBChunk& chunk = chunks_[k - 1];
        // An object whose payload never decoded has no properties worth
        // writing: its raw bytes are the only faithful form. A refusal by an
        // encoder drops the whole output, so nothing half-made is returned.
        AVBData encoded;
        const AVBData* payload = &chunk.rawPayload;
        if (chunk.isDirty && chunk.isDecoded && !chunk.decodeFailed) {
            encoded = AVBCodecs::encode(chunk.classId, chunk.properties, header.byteOrder, chunk.rawPayload);
            if (encoded.size() > 0xFFFFFFFFull)
                throw AVBError::invalidPropertyValue("#" + std::to_string(k) + " " + chunk.classId + ": a payload of " +
                                                     std::to_string(encoded.size()) +
                                                     " bytes does not fit its 32-bit size field");
            payload = &encoded;
        }
        const auto code = chunk.classBytesForWriting();
        const auto size = static_cast<std::uint32_t>(payload->size());
        std::uint8_t framing[8];
        for (std::size_t i = 0; i < 4; ++i) {
            framing[i] = little ? code[3 - i] : code[i];
            framing[4 + i] = static_cast<std::uint8_t>(size >> (8 * (little ? i : 3 - i)));
        }
        const std::uint64_t at = chunk.fileOffset;
        const bool inSource = payload == &chunk.rawPayload && payload->isViewOf(&source) && payload->offset() == at &&
                              at >= 8 &&
                              std::equal(framing, framing + 8, source.begin() + static_cast<std::ptrdiff_t>(at - 8));
        if (inSource) {
            if (runEnd != at - 8) {
                flushRun();
                runBegin = runEnd = at - 8;
            }
            out.offsets.push_back(out.bytes.size() + (runEnd - runBegin) + 8);
            runEnd = at + size;
        } else {
            flushRun();
            out.bytes.insert(out.bytes.end(), framing, framing + 8);
            out.offsets.push_back(out.bytes.size());
            out.bytes.insert(out.bytes.end(), payload->bytes().begin(), payload->bytes().end());
        }
        out.sizes.push_back(size);
    }
    flushRun();
    return out;
}

AVBBytes Kelmar::serialize() const {
    return write(header_).bytes;
}

void Kelmar::save(const std::filesystem::path& path, const platform::Clock& clock, const platform::TimeZone& zone) {
    AVBHeader stamped = header_;
    stamped.lastSave = std::chrono::floor<std::chrono::seconds>(clock());
    stamped.lastSaveString = platform::formatTime(stamped.lastSave, "%Y/%m/%d %H:%M:%S", zone);
    Written written = write(stamped);
    platform::writeFileAtomically(path, written.bytes);

    // The write succeeded: from here on nothing can fail.
    auto buffer = std::make_shared<const AVBBytes>(std::move(written.bytes));
    header_ = std::move(stamped);
    sourceData_ = buffer;
    for (std::size_t i = 0; i < written.offsets.size(); ++i) {
        AVBChunk& chunk = chunks_[i];
        chunk.rawPayload = AVBData(buffer, written.offsets[i], written.sizes[i]);
        chunk.size = written.sizes[i];
        chunk.fileOffset = written.offsets[i];
        chunk.isDirty = false;
    }
}

}  // namespace tovrin::avb
