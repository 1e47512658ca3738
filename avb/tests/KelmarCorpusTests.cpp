// Every bin under $TOVRIN_SAMPLES/avb/ (recursively) must open, keep every
// object byte for byte through an unedited serialize, and decode without
// error every object whose class has a codec in this build.
#include <gtest/gtest.h>

#include <span>

#include "avb/AVBCodecs.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBReader.hpp"
#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"
#include "testing/Bytes.hpp"
#include "testing/Samples.hpp"

namespace tovrin::avb {
namespace {

// The parts of a file that the writer keeps: the header without the fields it
// rebuilds (the byte-order word, the creator field and the 16 bytes before the
// objects), and the objects up to the end of the last one.
struct Layout {
    std::vector<std::pair<std::size_t, std::size_t>> keptHeader;  // [begin, end) ranges
    std::size_t objectsBegin = 0;
    std::size_t objectsEnd = 0;
};

Layout layoutOf(const std::vector<std::uint8_t>& bytes, AVBByteOrder order, std::uint32_t numObjects) {
    AVBReader r(bytes, order, 22);
    const std::size_t saveText = r.readUInt16();
    const std::size_t n = saveText == 0xFFFF ? 0 : saveText;
    Layout layout;
    layout.keptHeader.emplace_back(0, 32 + n);       // through the root index
    layout.keptHeader.emplace_back(36 + n, 52 + n);  // save seconds, extra word, two class codes
    r.seek(static_cast<std::int64_t>(52 + n));
    const std::size_t creator = r.readUInt16();
    layout.objectsBegin = 52 + n + 2 + creator + 16;
    r.seek(static_cast<std::int64_t>(layout.objectsBegin));
    for (std::uint32_t k = 0; k < numObjects; ++k) {
        r.skip(4);
        r.skip(r.readUInt32());
    }
    layout.objectsEnd = static_cast<std::size_t>(r.position());
    return layout;
}

std::string ownerOf(const Kelmar& doc, std::size_t objectOffset) {
    for (const auto& chunk : doc.chunks()) {
        if (objectOffset < chunk.fileOffset + chunk.size)
            return "object #" + std::to_string(chunk.index) + " (" + chunk.classId + ")";
    }
    return "after the last object";
}

TEST(KelmarSamples, EverySampleBinRoundTripsUnedited) {
    TOVRIN_SAMPLES_OR_SKIP(bins, "avb", testing::withExtension({".avb"}));
    for (const auto& path : bins.files) {
        SCOPED_TRACE(path.string());
        const auto original = platform::readFile(path);
        std::unique_ptr<Kelmar> doc;
        try {
            doc = Kelmar::load(path);
        } catch (const AVBError& error) {
            ADD_FAILURE() << "does not open: " << error.what();
            continue;
        }
        for (const auto& chunk : doc->chunks()) {
            if (AVBCodecs::hasCodec(chunk.classId)) {
                EXPECT_FALSE(chunk.decodeFailed) << "object #" << chunk.index << " (" << chunk.classId
                                                 << "): " << chunk.properties.find("_decode_error")->displayText();
            }
        }

        const auto written = doc->serialize();
        const Layout before = layoutOf(original, doc->header().byteOrder, doc->header().numObjects);
        const Layout after = layoutOf(written, doc->header().byteOrder, doc->header().numObjects);
        const std::span<const std::uint8_t> originalBytes(original), writtenBytes(written);
        for (const auto& [begin, end] : before.keptHeader) {
            ASSERT_BYTES_EQ(originalBytes.subspan(begin, end - begin), writtenBytes.subspan(begin, end - begin))
                << "in the header bytes from offset " << begin;
        }
        const std::size_t length = before.objectsEnd - before.objectsBegin;
        ASSERT_EQ(after.objectsEnd - after.objectsBegin, length) << "the objects' total size changed";
        const auto objectsBefore = originalBytes.subspan(before.objectsBegin, length);
        const auto objectsAfter = writtenBytes.subspan(after.objectsBegin, length);
        EXPECT_BYTES_EQ(objectsBefore, objectsAfter)
            << "in the objects from file offset " << before.objectsBegin << ": "
            << ownerOf(*doc, before.objectsBegin + testing::firstDifference(objectsBefore, objectsAfter).value_or(0));
    }
}

}  // namespace
}  // namespace tovrin::avb
