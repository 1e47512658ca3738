// The one way to make a new bin: its objects are built as maps, written out
// and read back.
#include <chrono>
#include <string_view>

#include "avb/Kelmar.hpp"

namespace tovrin::avb {

namespace {

// These numbers double as positions: the chunk with index n is element n - 1 of the vector newBin
// fills. The maps below refer to each other by them, so renumbering a chunk means moving its
// push_back as well.
constexpr std::uint32_t kBinViewIndex = 2;
constexpr std::uint32_t kBinViewAttributesIndex = 1;
constexpr std::uint32_t kBinAttributesIndex = 3;
constexpr std::uint32_t kRootIndex = 4;
constexpr std::size_t kSiftedSettings = 6;
// A broken random source that keeps giving 0 must not hang the command.
constexpr int kUidDraws = 64;

// Marks the chunk decoded and dirty, the same flags an edit leaves behind, because its contents
// exist only in the map and no stored bytes stand behind them.
AVBChunk newChunk(std::uint32_t index, std::string_view classId, AVBPropertyMap properties) {
    AVBChunk chunk;
    chunk.index = index;
    chunk.classId = AVBClassId::fromText(classId);
    chunk.properties = std::move(properties);
    chunk.isDecoded = true;
    chunk.isDirty = true;
    return chunk;
}

AVBPropertyMap binView() {
    AVBPropertyMap map;
    map.set("name", AVBValue::string("Untitled", AVBStringForm::macRoman));
    map.set("kind", AVBValue::string("Bin View", AVBStringForm::macRoman));
    map.set("attr_count", AVBValue::int_(1));
    map.set("attr_type", AVBValue::int_(20));
    // A reference holds the number of another chunk, not the chunk itself, so it can be set before
    // that chunk is built.
    map.set("attributes", AVBValue::ref(kBinViewAttributesIndex));
    map.set("columns", AVBValue::list(Kelmar::defaultBinColumns()));
    map.set("format_descriptors", AVBValue::list({}));
    return map;
}

// Returns the first nonzero draw, so a working source is normally asked once. If all 64 draws give
// 0 the uid is 1, which keeps the result nonzero in every case.
std::uint64_t newUid(const platform::RandomSource& random) {
    for (int i = 0; i < kUidDraws; ++i) {
        if (const std::uint64_t uid = platform::randomU64(random)) return uid;
    }
    return 1;
}

// One value goes to all three channels, so the result is a grey: rgb(3328) gives r = g = b = 3328.
AVBPropertyMap rgb(std::int32_t value) {
    AVBPropertyMap map;
    for (AVBKey key : {AVBKey("r"), AVBKey("g"), AVBKey("b")}) map.set(key, AVBValue::int_(value));
    return map;
}

// Refers to chunk 2 as its view and chunk 3 as its attributes; both must be in the bin that holds
// this map.
AVBPropertyMap bin(std::uint64_t uid) {
    AVBPropertyMap sifted;
    sifted.set("method", AVBValue::int_(0));
    sifted.set("string", AVBValue::string("", AVBStringForm::macRoman));
    sifted.set("column", AVBValue::string("", AVBStringForm::macRoman));
    AVBPropertyMap homeRect;
    homeRect.set("top", AVBValue::int_(0));
    homeRect.set("left", AVBValue::int_(0));
    // With top and left at 0, the rectangle is 300 high and 600 wide.
    homeRect.set("bottom", AVBValue::int_(300));
    homeRect.set("right", AVBValue::int_(600));

    AVBPropertyMap map;
    map.set("large_bin", AVBValue::bool_(false));
    map.set("view_setting", AVBValue::ref(kBinViewIndex));
    map.set("uid", AVBValue::uint(uid));
    map.set("items", AVBValue::list({}));
    map.set("display_mask", AVBValue::int_(98999));
    map.set("display_mode", AVBValue::int_(0));
    map.set("sifted", AVBValue::bool_(false));
    // The vector is filled with six equal rows, each with method 0 and empty texts.
    map.set("sifted_settings", AVBValue::list(std::vector<AVBPropertyMap>(kSiftedSettings, sifted)));
    map.set("sort_columns", AVBValue::list({}));
    map.set("mac_font", AVBValue::int_(1));
    map.set("mac_font_size", AVBValue::int_(11));
    map.set("mac_image_scale", AVBValue::int_(5));
    map.set("home_rect", AVBValue::dict(std::move(homeRect)));
    map.set("background_color", AVBValue::dict(rgb(45568)));
    map.set("foreground_color", AVBValue::dict(rgb(3328)));
    map.set("ql_image_scale", AVBValue::int_(6));
    map.set("attributes", AVBValue::ref(kBinAttributesIndex));
    map.set("was_iconic", AVBValue::bool_(false));
    return map;
}

}  // namespace

std::vector<AVBPropertyMap> Kelmar::defaultBinColumns() {
    struct Column {
        const char* title;
        std::int32_t format;
        std::int32_t type;
    };
    // Rows are emitted in this order, so it is the column order of the view. The second title is
    // three spaces, not an empty text.
    static constexpr Column kColumns[] = {
        {"Color", 105, 51},  {"   ", 0, 200},     {"Name", 20, 201},   {"Creation Date", 102, 12}, {"Duration", 100, 4},
        {"Drive", 2, 14},    {"IN-OUT", 100, 7},  {"Mark IN", 100, 5}, {"Mark OUT", 100, 6},       {"Tracks", 2, 1},
        {"Start", 100, 2},   {"Tape", 2, 8},      {"Video", 2, 13},    {"Plug-in", 2, 133},        {"TapeID", 2, 50},
        {"Audio SR", 2, 11}, {"Comments", 2, 40},
    };
    std::vector<AVBPropertyMap> columns;
    columns.reserve(std::size(kColumns));
    for (const auto& column : kColumns) {
        AVBPropertyMap row;
        row.set("title", AVBValue::string(column.title, AVBStringForm::macRoman));
        row.set("format", AVBValue::int_(column.format));
        row.set("type", AVBValue::int_(column.type));
        row.set("hidden", AVBValue::bool_(false));
        columns.push_back(std::move(row));
    }
    return columns;
}

std::unique_ptr<Kelmar> Kelmar::newBin(AVBByteOrder order, const platform::Clock& clock, const platform::TimeZone& zone,
                                       const platform::RandomSource& random) {
    std::vector<AVBChunk> chunks;
    // The literal 1 has to equal kBinViewAttributesIndex, which the bin view refers to.
    chunks.push_back(newChunk(1, "ATTR", {}));
    chunks.push_back(newChunk(kBinViewIndex, "BVst", binView()));
    chunks.push_back(newChunk(kBinAttributesIndex, "ATTR", {}));
    chunks.push_back(newChunk(kRootIndex, "ABIN", bin(newUid(random))));

    AVBHeader header;
    header.byteOrder = order;
    // Rounded down to whole seconds before the text is made, so number and text name the same
    // moment: 10:15:30.9 is kept as 10:15:30 in both.
    header.lastSave = std::chrono::floor<std::chrono::seconds>(clock());
    // The same text as a save writes.
    header.lastSaveString = platform::formatTime(header.lastSave, "%Y/%m/%d %H:%M:%S", zone);
    header.lastSaveExtra = 0;
    // Taken from the vector, here 4, so the count follows when a chunk is added; the root index
    // does not.
    header.numObjects = static_cast<std::uint32_t>(chunks.size());
    header.rootIndex = kRootIndex;
    header.creatorVersion = "kelmar";

    // The draft lives only long enough to be written out. The caller gets the parsed bin, and an
    // exception from either step passes through.
    const Kelmar draft(std::move(header), std::move(chunks), nullptr);
    return Kelmar::parse(draft.serialize());
}

}  // namespace tovrin::avb
