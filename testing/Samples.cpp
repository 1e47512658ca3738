/*
 * Turns a folder of real files, named by the environment, into lists that tests can loop over.
 * findSamples walks one kind's folder and records the outcome as a status, which message() puts
 * into words. withExtension builds the filter that the walk applies, and shardOf cuts the finished
 * list into parts. The parts fit together across separate test runs because the list is sorted
 * before it is returned.
 */
#include "testing/Samples.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace tovrin::testing {

namespace fs = std::filesystem;

std::string SampleSet::message() const {
    switch (status) {
        case Status::unset:
            return std::string(kSamplesUnsetText);
        case Status::missingFolder:
            return "no sample folder " + folder.string();
        case Status::noFiles:
            return "no sample files of this kind under " + folder.string();
        case Status::found:
            return std::to_string(files.size()) + " sample files under " + folder.string();
    }
    // Reached only when status holds a value outside its four enumerators.
    return {};
}

SampleSet findSamples(std::string_view kind, const SampleFilter& accept) {
    SampleSet set;
    const char* root = std::getenv("TOVRIN_SAMPLES");
    // An empty variable counts as unset; the set still has its default status, unset.
    if (!root || !*root) return set;
    set.folder = fs::path(root) / fs::path(kind);
    std::error_code ec;
    // The error_code overload does not throw, so a folder that cannot be examined also ends as
    // missingFolder.
    if (!fs::is_directory(set.folder, ec)) {
        set.status = SampleSet::Status::missingFolder;
        return set;
    }
    for (fs::recursive_directory_iterator it(set.folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so an entry whose type cannot be read is skipped without ending the
        // walk.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        if (accept && !accept(it->path())) continue;
        set.files.push_back(it->path());
    }
    // Directory order is unspecified; without the sort two processes could put different files in
    // the same shard.
    std::sort(set.files.begin(), set.files.end());
    set.status = set.files.empty() ? SampleSet::Status::noFiles : SampleSet::Status::found;
    return set;
}

std::vector<fs::path> shardOf(const SampleSet& set, int shard) {
    std::vector<fs::path> files;
    // With 26 files shard 1 takes places 1, 9, 17 and 25; a shard past the end of the list gets
    // nothing.
    for (std::size_t i = static_cast<std::size_t>(shard); i < set.files.size(); i += kSampleShards) {
        files.push_back(set.files[i]);
    }
    return files;
}

SampleFilter withExtension(std::initializer_list<std::string_view> extensions) {
    std::vector<std::string> wanted;
    for (auto extension : extensions) {
        std::string lower(extension);
        // Folds A to Z by hand, so the locale has no say and other bytes stay as they are.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        wanted.push_back(std::move(lower));
    }
    return [wanted = std::move(wanted)](const fs::path& path) {
        std::string name = path.filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& extension) {
            // Strictly longer, so a file called just ".edl" does not pass as having that
            // extension.
            return name.size() > extension.size() &&
                   name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
        });
    };
}

}  // namespace tovrin::testing
