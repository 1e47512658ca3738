// Every bin under $TOVRIN_SAMPLES/avb/ (recursively) must open, keep every
// object byte for byte through an unedited serialize, and decode without
// error every object whose class has a codec in this build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "avb/AVBCodecs.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBReader.hpp"
#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"

namespace tovrin::avb {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> sampleBins() {
    const char* root = std::getenv("TOVRIN_SAMPLES");
    if (!root) return {};
    std::vector<fs::path> bins;
    const fs::path folder = fs::path(root) / "avb";
    if (!fs::is_directory(folder)) return bins;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".avb") bins.push_back(entry.path());
    }
    std::sort(bins.begin(), bins.end());
    return bins;
}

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

TEST(KelmarCorpusTest, EverySampleBinRoundTripsUnedited) {
    if (!std::getenv("TOVRIN_SAMPLES")) GTEST_SKIP() << "TOVRIN_SAMPLES is not set";
    const auto bins = sampleBins();
    ASSERT_FALSE(bins.empty()) << "no .avb files under $TOVRIN_SAMPLES/avb";
    for (const auto& path : bins) {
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
        for (const auto& [begin, end] : before.keptHeader) {
            for (std::size_t i = begin; i < end; ++i)
                ASSERT_EQ(original[i], written[i]) << "header differs at offset " << i;
        }
        const std::size_t length = before.objectsEnd - before.objectsBegin;
        ASSERT_EQ(after.objectsEnd - after.objectsBegin, length) << "the objects' total size changed";
        const auto mismatch = std::mismatch(original.begin() + static_cast<std::ptrdiff_t>(before.objectsBegin),
                                            original.begin() + static_cast<std::ptrdiff_t>(before.objectsEnd),
                                            written.begin() + static_cast<std::ptrdiff_t>(after.objectsBegin));
        if (mismatch.first != original.begin() + static_cast<std::ptrdiff_t>(before.objectsEnd)) {
            const auto offset = static_cast<std::size_t>(mismatch.first - original.begin());
            ADD_FAILURE() << "objects differ at file offset " << offset << ", in " << ownerOf(*doc, offset);
        }
    }
}

}  // namespace
}  // namespace tovrin::avb
