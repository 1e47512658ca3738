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
#include <array>
#include <chrono>
#include <cstring>
#include <type_traits>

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

static_assert(sizeof(AVBChunk) <= 32, "a large bin holds one chunk record per object");

Kelmar::Kelmar(AVBHeader header, std::vector<AVBChunk> chunks, std::shared_ptr<const AVBBuffer> sourceData)
    : header_(std::move(header)), chunks_(std::move(chunks)), sourceData_(std::move(sourceData)) {
    if (!sourceData_) sourceData_ = std::make_shared<const AVBBuffer>();
    asideData_ = std::make_shared<const AVBBuffer>();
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
    platform::FileBytes bytes = platform::readFileBytes(path);
    if (!isAVBData(bytes.span())) throw AVBError::notAVBFile();
    return parseBuffer(std::make_shared<const AVBBuffer>(std::move(bytes)));
}

std::unique_ptr<Kelmar> Kelmar::parse(AVBBytes input) {
    if (!isAVBData(input)) throw AVBError::notAVBFile();
    return parseBuffer(std::make_shared<const AVBBuffer>(std::move(input)));
}

std::unique_ptr<Kelmar> Kelmar::parseBuffer(std::shared_ptr<const AVBBuffer> buffer) {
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
    const auto at = static_cast<std::size_t>(r.position());
    std::unique_ptr<Kelmar> document(new Kelmar(std::move(header), std::move(chunks), buffer));
    document->readObjects(at);
    return document;
}

std::span<const std::uint8_t> Kelmar::payloadBytes(const AVBChunk& chunk) const noexcept {
    const AVBBuffer& buffer = chunk.payloadAside ? *asideData_ : *sourceData_;
    return {buffer.data() + chunk.fileOffset, chunk.size};
}

AVBData Kelmar::payload(const AVBChunk& chunk) const {
    return AVBData(chunk.payloadAside ? asideData_ : sourceData_, chunk.fileOffset, chunk.size);
}

namespace {

// Decodes `chunk` through `reader`, which spans its payload; a failing codec
// leaves the fallback map, which holds the payload that `stored` gives.
template <typename Stored, typename ShareKeys>
void decodeThrough(AVBChunk& chunk, AVBReader& reader, AVBCodecs::Decoder decoder, Stored stored, ShareKeys shareKeys) {
    try {
        chunk.properties = decoder(chunk.classId, reader);
        // Decoders give maps whose keys are already shared by every map of
        // the same shape, in exact blocks: nearly every object is done here.
        if (!chunk.properties.isSettled()) [[unlikely]] {
            // Shared first: a map that takes a shared key list drops its own,
            // so only what it keeps is shrunk. Only maps keyed on their own
            // (keys read from the file) are matched.
            const auto& own = chunk.properties.keyList();
            if (own && own.use_count() == 1) shareKeys();
            chunk.properties.shrinkToFit();
        }
        chunk.decodeFailed = false;
    } catch (const AVBError& error) {
        AVBPropertyMap fallback;
        fallback.set("_decode_error", AVBValue::string(error.diagnostic(), AVBStringForm::macRoman));
        fallback.set("_raw", AVBValue::data(stored()));
        chunk.properties = std::move(fallback);
        chunk.decodeFailed = true;
    }
    chunk.isDecoded = true;
}

// The decoders of the class codes met in one pass over a bin, each looked up
// once: a bin holds a few classes, and most objects are of the last few seen.
class DecoderCache {
public:
    AVBCodecs::Decoder find(const AVBClassId& classId) {
        std::uint32_t word;
        std::memcpy(&word, classId.bytes().data(), sizeof word);
        Slot& slot = slots_[(word * 0x9E3779B1u) >> (32 - kSlotBits)];
        if (!slot.decoder || slot.word != word) slot = {word, AVBCodecs::decoderOf(classId)};
        return slot.decoder;
    }

private:
    static constexpr unsigned kSlotBits = 6;
    struct Slot {
        std::uint32_t word = 0;
        AVBCodecs::Decoder decoder = nullptr;
    };
    std::array<Slot, std::size_t{1} << kSlotBits> slots_{};
};

}  // namespace

void Kelmar::decode(AVBChunk& chunk) const {
    if (chunk.isDecoded) return;
    const AVBData stored = payload(chunk);
    AVBReader reader(stored, header_.byteOrder);
    decodeThrough(
        chunk, reader, AVBCodecs::decoderOf(chunk.classId), [&] { return stored; }, [&] { shareKeys(chunk); });
}

// For a map that holds a key list no other map shares.
void Kelmar::shareKeys(AVBChunk& chunk) const {
    constexpr std::size_t kShapesPerClass = 8;
    const auto& own = chunk.properties.keyList();
    const auto& code = chunk.classId.bytes();
    auto& shapes = keyLists_[static_cast<std::uint32_t>(code[0]) << 24 | static_cast<std::uint32_t>(code[1]) << 16 |
                             static_cast<std::uint32_t>(code[2]) << 8 | code[3]];
    for (const auto& shape : shapes)
        if (chunk.properties.shareKeys(shape)) return;
    if (shapes.size() < kShapesPerClass) shapes.push_back(own);
}

void Kelmar::decodeAll() {
    // Decoded maps live as long as the document, mostly: their values come
    // from a few large slabs rather than one allocation each.
    AVBValueArena arena;
    // Objects in the file's buffer are read through one view of it, not a
    // slice each.
    const AVBData source(sourceData_, 0, sourceData_->size());
    DecoderCache decoders;
    for (std::uint32_t k = 1; k <= header_.numObjects; ++k) {
        if (k > chunks_.size()) throw AVBError::missingChunk(k);
        AVBChunk& chunk = chunks_[k - 1];
        if (chunk.isDecoded) continue;
        if (chunk.payloadAside) {
            decode(chunk);
            continue;
        }
        AVBReader reader(source, chunk.fileOffset, chunk.size, header_.byteOrder);
        decodeThrough(
            chunk, reader, decoders.find(chunk.classId), [&] { return payload(chunk); }, [&] { shareKeys(chunk); });
    }
}

void Kelmar::readObjects(std::size_t at) {
    // Each object is framed (its code and payload size read straight from the
    // buffer, its record made) and decoded in the same step, so that a large
    // file's bytes come into the cache once, not once to frame and again to
    // decode. A framing error still fails the whole read.
    AVBValueArena arena;
    const AVBData source(sourceData_, 0, sourceData_->size());
    DecoderCache decoders;
    const std::uint8_t* const data = sourceData_->data();
    const std::size_t end = sourceData_->size();
    // The framing of every object is read in the file's byte order, known
    // here once: each code and size is then a plain load.
    const auto readAll = [&](auto knownOrder) {
        constexpr AVBByteOrder order = decltype(knownOrder)::value;
        for (std::uint32_t k = 1; k <= header_.numObjects; ++k) {
            if (end - at < kObjectFramingBytes) throw AVBError::truncated();
            const std::uint8_t* p = data + at;
            const std::uint32_t size = loadOrdered<std::uint32_t>(p + 4, order);
            at += kObjectFramingBytes;
            if (size > end - at) throw AVBError::truncated();
            AVBChunk& chunk = chunks_.emplace_back();
            chunk.index = k;
            chunk.classId = AVBClassId(classCodeBytesAt(p, order));
            chunk.fileOffset = at;
            chunk.size = size;
            at += size;
            AVBReader reader(source, chunk.fileOffset, chunk.size, order);
            decodeThrough(
                chunk, reader, decoders.find(chunk.classId), [&] { return payload(chunk); },
                [&] { shareKeys(chunk); });
        }
    };
    if (header_.byteOrder == AVBByteOrder::little)
        readAll(std::integral_constant<AVBByteOrder, AVBByteOrder::little>{});
    else
        readAll(std::integral_constant<AVBByteOrder, AVBByteOrder::big>{});
}

AVBBytes Kelmar::headerBytes(const AVBHeader& header) const {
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
    return w.take();
}

namespace {

// Whether a chunk is written again as an encoding of its properties. An
// object whose payload never decoded has no properties worth writing: its
// stored bytes are the only faithful form.
bool isReencoded(const AVBChunk& chunk) {
    return chunk.isDirty && chunk.isDecoded && !chunk.decodeFailed;
}

std::array<std::uint8_t, 8> framingOf(const AVBClassId& classId, std::uint32_t size, bool little) {
    const auto& code = classId.bytes();
    std::array<std::uint8_t, 8> framing{};
    for (std::size_t i = 0; i < 4; ++i) {
        framing[i] = little ? code[3 - i] : code[i];
        framing[4 + i] = static_cast<std::uint8_t>(size >> (8 * (little ? i : 3 - i)));
    }
    return framing;
}

}  // namespace

Kelmar::Layout Kelmar::layOut(const AVBHeader& header, std::size_t headerSize) const {
    if (header.numObjects > chunks_.size())
        throw AVBError::missingChunk(static_cast<std::uint32_t>(chunks_.size() + 1));
    Layout layout;
    layout.offsets.reserve(header.numObjects);
    layout.sizes.reserve(header.numObjects);
    std::uint64_t at = headerSize;
    for (std::uint32_t k = 1; k <= header.numObjects; ++k) {
        const AVBChunk& chunk = chunks_[k - 1];
        std::uint64_t size = chunk.size;
        if (isReencoded(chunk)) {
            // A refusal by an encoder drops the whole output, so nothing half-made is written.
            AVBData encoded = AVBCodecs::encode(chunk.classId, chunk.properties, header.byteOrder, payload(chunk));
            if (encoded.size() > 0xFFFFFFFFull)
                throw AVBError::invalidPropertyValue("#" + std::to_string(k) + " " + chunk.classId + ": a payload of " +
                                                     std::to_string(encoded.size()) +
                                                     " bytes does not fit its 32-bit size field");
            size = encoded.size();
            layout.encoded.push_back(encoded.toVector());
        }
        layout.offsets.push_back(at + kObjectFramingBytes);
        layout.sizes.push_back(static_cast<std::uint32_t>(size));
        at += kObjectFramingBytes + size;
    }
    layout.total = at;
    return layout;
}

template <typename Sink>
void Kelmar::emitFile(const AVBBytes& head, const Layout& layout, Sink&& sink) const {
    sink(std::span<const std::uint8_t>(head));
    const bool little = header_.byteOrder == AVBByteOrder::little;
    const AVBBuffer& source = *sourceData_;
    // Objects that are unchanged and lie back to back in the source buffer
    // (framing included) are handed on in runs; small pieces in between are
    // gathered so the sink sees few, large pieces.
    AVBBytes pending;
    std::uint64_t runBegin = 0, runEnd = 0;
    auto flushRun = [&] {
        if (runEnd > runBegin) sink(std::span<const std::uint8_t>(source.data() + runBegin, runEnd - runBegin));
        runBegin = runEnd = 0;
    };
    auto flushPending = [&] {
        if (!pending.empty()) sink(std::span<const std::uint8_t>(pending));
        pending.clear();
    };
    constexpr std::size_t kPendingBytes = 1 << 20;
    std::size_t encoded = 0;
    for (std::size_t i = 0; i < layout.sizes.size(); ++i) {
        const AVBChunk& chunk = chunks_[i];
        const std::uint32_t size = layout.sizes[i];
        const auto framing = framingOf(chunk.classId, size, little);
        std::span<const std::uint8_t> bytes;
        if (isReencoded(chunk)) {
            bytes = layout.encoded[encoded++];
        } else {
            bytes = payloadBytes(chunk);
            const std::uint64_t at = chunk.fileOffset;
            if (!chunk.payloadAside && at >= kObjectFramingBytes &&
                std::equal(framing.begin(), framing.end(), source.begin() + static_cast<std::ptrdiff_t>(at - 8))) {
                if (runEnd != at - kObjectFramingBytes) {
                    flushPending();
                    flushRun();
                    runBegin = at - kObjectFramingBytes;
                }
                runEnd = at + size;
                continue;
            }
        }
        flushRun();
        pending.insert(pending.end(), framing.begin(), framing.end());
        if (bytes.size() >= kPendingBytes) {
            flushPending();
            sink(bytes);
        } else {
            pending.insert(pending.end(), bytes.begin(), bytes.end());
            if (pending.size() >= kPendingBytes) flushPending();
        }
    }
    flushPending();
    flushRun();
}

AVBBytes Kelmar::serialize() const {
    const AVBBytes head = headerBytes(header_);
    const Layout layout = layOut(header_, head.size());
    AVBBytes out;
    out.reserve(layout.total);
    emitFile(head, layout,
             [&](std::span<const std::uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    return out;
}

void Kelmar::save(const std::filesystem::path& path, const platform::Clock& clock, const platform::TimeZone& zone) {
    AVBHeader stamped = header_;
    stamped.lastSave = std::chrono::floor<std::chrono::seconds>(clock());
    stamped.lastSaveString = platform::formatTime(stamped.lastSave, "%Y/%m/%d %H:%M:%S", zone);
    const AVBBytes head = headerBytes(stamped);
    Layout layout = layOut(stamped, head.size());
    // Re-encoded payloads move to a buffer of their own, made before the
    // write so that nothing can fail once the file is replaced; unchanged
    // chunks keep their bytes where they are (the same bytes the file holds).
    std::uint64_t asideBytes = 0;
    for (std::size_t i = 0; i < layout.sizes.size(); ++i)
        if (isReencoded(chunks_[i]) || chunks_[i].payloadAside) asideBytes += layout.sizes[i];
    AVBBytes aside;
    aside.reserve(asideBytes);
    std::vector<std::uint64_t> asideOffsets(layout.sizes.size(), 0);
    std::size_t encoded = 0;
    for (std::size_t i = 0; i < layout.sizes.size(); ++i) {
        const AVBChunk& chunk = chunks_[i];
        std::span<const std::uint8_t> bytes;
        if (isReencoded(chunk))
            bytes = layout.encoded[encoded++];
        else if (chunk.payloadAside)
            bytes = payloadBytes(chunk);
        else
            continue;
        asideOffsets[i] = aside.size();
        aside.insert(aside.end(), bytes.begin(), bytes.end());
    }
    auto asideBuffer = std::make_shared<const AVBBuffer>(std::move(aside));
    platform::writeFileAtomically(path, [&](int fd, const std::filesystem::path& temporary) {
        emitFile(head, layout, [&](std::span<const std::uint8_t> piece) { platform::writeAll(fd, piece, temporary); });
    });

    // The write succeeded: from here on nothing can fail.
    for (std::size_t i = 0; i < layout.sizes.size(); ++i) {
        AVBChunk& chunk = chunks_[i];
        if (isReencoded(chunk) || chunk.payloadAside) {
            chunk.payloadAside = true;
            chunk.fileOffset = asideOffsets[i];
            chunk.size = layout.sizes[i];
        }
        chunk.isDirty = false;
    }
    asideData_ = std::move(asideBuffer);
    header_ = std::move(stamped);
    savedSerial_ = undoStack_.headSerial();
}

}  // namespace tovrin::avb
