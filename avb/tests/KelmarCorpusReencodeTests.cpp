// Every decoded object of every bin under $TOVRIN_SAMPLES/avb/ (recursively)
// re-encodes to exactly the bytes it was read from, so an edit to one
// property never rewrites fields of the same object that the user left alone.
#include <gtest/gtest.h>

#include "avb/AVBCodecs.hpp"
#include "avb/AVBError.hpp"
#include "avb/Kelmar.hpp"
#include "testing/Bytes.hpp"
#include "testing/Samples.hpp"

namespace tovrin::avb {
namespace {

TEST(KelmarCorpusReencodeTest, EveryDecodedObjectOfEverySampleReencodesToItsStoredBytes) {
    TOVRIN_SAMPLES_OR_SKIP(bins, "avb", testing::withExtension({".avb"}));
    for (const auto& path : bins.files) {
        SCOPED_TRACE(path.string());
        std::unique_ptr<Kelmar> doc;
        try {
            doc = Kelmar::load(path);
        } catch (const AVBError& error) {
            ADD_FAILURE() << "does not open: " << error.what();
            continue;
        }
        std::size_t checked = 0;
        for (const AVBChunk& chunk : doc->chunks()) {
            if (chunk.decodeFailed || !AVBCodecs::hasCodec(chunk.classId)) continue;
            SCOPED_TRACE("object #" + std::to_string(chunk.index) + " (" + std::string(chunk.classId) + ")");
            const AVBData stored = doc->payload(chunk);
            try {
                const AVBData encoded =
                    AVBCodecs::encode(chunk.classId, chunk.properties, doc->header().byteOrder, stored);
                EXPECT_BYTES_EQ(encoded.bytes(), stored.bytes());
            } catch (const AVBError& error) {
                ADD_FAILURE() << "encoding refused: " << error.what();
            }
            ++checked;
        }
        EXPECT_GT(checked, 0u);
    }
}

}  // namespace
}  // namespace tovrin::avb
