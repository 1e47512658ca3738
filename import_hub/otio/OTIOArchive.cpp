// Zipped OTIO archives, read in memory through libzip: only the directory, the
// local headers and the chosen entry are touched, nothing is written to disk
// and no process is started. An extracting tool would take "../x.otio" as
// "x.otio", follow a link entry out of the archive and fill the disk with a
// bomb; here names are matched as such a tool would leave them, links are
// never read, and the entry is read under a size cap.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <zip.h>

#include "import_hub/Dravis/Error.hpp"
#include "import_hub/otio/OTIODocument.hpp"

namespace tovrin::hub {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

constexpr std::string_view kContentName = "content.otio";
constexpr std::size_t kChunkBytes = 64 * 1024;

[[noreturn]] void couldNotUnzip() {
    throw Dravis::Error::otioParseFailed("Could not unzip .otioz");
}

[[noreturn]] void entryTooLarge() {
    throw Dravis::Error::otioParseFailed("OTIO entry inside .otioz exceeds 64 MiB");
}

// Takes over the source: libzip frees it with the archive, and it is freed
// here when the archive cannot be opened.
Archive openArchive(zip_source_t* source) {
    if (source == nullptr) couldNotUnzip();
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        zip_source_free(source);
        couldNotUnzip();
    }
    return Archive(archive);
}

// The name's parts without empty, "." and ".." parts, as an extraction into a
// folder leaves it: "../x.otio" is "x.otio", "a/../b.otio" is "a/b.otio".
std::vector<std::string_view> nameParts(std::string_view name) {
    std::vector<std::string_view> parts;
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (!part.empty() && part != "." && part != "..") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return parts;
}

std::string joined(const std::vector<std::string_view>& parts) {
    std::string name;
    for (const auto& part : parts) {
        if (!name.empty()) name += '/';
        name += part;
    }
    return name;
}

bool endsWithOTIO(std::string_view name) {
    constexpr std::string_view suffix = ".otio";
    if (name.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
    });
}

// Unix and macOS entries keep their mode in the high half of the external
// attributes. Writers that leave the type bits 0 mean a regular file.
bool isRegularFileEntry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) couldNotUnzip();
    if (system != ZIP_OPSYS_UNIX && system != ZIP_OPSYS_MACINTOSH && system != ZIP_OPSYS_OS_X) return true;
    const zip_uint32_t type = (attributes >> 16) & 0170000;
    return type == 0 || type == 0100000;
}

zip_uint64_t chooseEntry(zip_t* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count <= 0) couldNotUnzip();
    std::optional<zip_uint64_t> content;
    std::optional<zip_uint64_t> firstOTIO;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        if (raw == nullptr) couldNotUnzip();
        const std::string_view name(raw);
        // An extracting tool refuses the whole archive for an absolute name.
        if (name.starts_with('/')) couldNotUnzip();
        if (name.empty() || name.ends_with('/') || !isRegularFileEntry(archive, index)) continue;
        const auto parts = nameParts(name);
        if (parts.empty() || parts.front() == "__MACOSX" || parts.back().starts_with("._")) continue;
        const std::string normalized = joined(parts);
        // A later entry of the same name overwrites an earlier one.
        if (normalized == kContentName) {
            content = index;
        } else if (!firstOTIO && endsWithOTIO(normalized)) {
            firstOTIO = index;
        }
    }
    if (content) return *content;
    if (firstOTIO) return *firstOTIO;
    throw Dravis::Error::otioParseFailed("No .otio entry inside .otioz");
}

// The entry's bytes, read in chunks so that nothing beyond the cap is ever
// allocated, whatever the directory claims. libzip checks the CRC at the end.
std::vector<std::uint8_t> readEntry(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) couldNotUnzip();
    const bool sizeKnown = (stat.valid & ZIP_STAT_SIZE) != 0;
    if (sizeKnown && stat.size > OTIODocument::kMaxEntryBytes) entryTooLarge();

    Entry entry(zip_fopen_index(archive, index, 0));
    if (!entry) couldNotUnzip();
    std::vector<std::uint8_t> bytes;
    // The declared size is at most the cap here; reserving it spares the
    // copies of a growing buffer, and a header that lies costs no more.
    if (sizeKnown) bytes.reserve(static_cast<std::size_t>(stat.size));
    for (;;) {
        const std::size_t have = bytes.size();
        // One byte past the cap is enough to know the entry is too large.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, OTIODocument::kMaxEntryBytes + 1 - have));
        bytes.resize(have + want);
        const zip_int64_t got = zip_fread(entry.get(), bytes.data() + have, want);
        if (got < 0) couldNotUnzip();
        bytes.resize(have + static_cast<std::size_t>(got));
        if (got == 0) break;
        if (bytes.size() > OTIODocument::kMaxEntryBytes) entryTooLarge();
    }
    if (sizeKnown && bytes.size() != stat.size) couldNotUnzip();
    return bytes;
}

std::vector<std::uint8_t> extract(zip_source_t* source) {
    Archive archive = openArchive(source);
    return readEntry(archive.get(), chooseEntry(archive.get()));
}

}  // namespace

std::vector<std::uint8_t> OTIODocument::extractOTIOZ(std::span<const std::uint8_t> archive) {
    // The buffer source reads the caller's bytes in place (never frees them).
    static const std::uint8_t kEmpty = 0;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(archive.empty() ? &kEmpty : archive.data(), archive.size(), 0, &error);
    zip_error_fini(&error);
    return extract(source);
}

std::vector<std::uint8_t> OTIODocument::extractOTIOZ(const std::filesystem::path& archive) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(archive.c_str(), 0, -1, &error);
    zip_error_fini(&error);
    return extract(source);
}

}  // namespace tovrin::hub
