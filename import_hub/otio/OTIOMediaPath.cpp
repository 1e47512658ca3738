#include <algorithm>

#include "import_hub/otio/OTIODocument.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::hub {

namespace {

constexpr std::string_view kVolumes = "/Volumes/";

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every "%" followed by two hexadecimal digits, and the result UTF-8; else
// none, and the text stays as it was.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!platform::isValidUtf8(decoded)) return std::nullopt;
    return decoded;
}

// A file URL read by hand: "file:" in any case, then "//host/path",
// "///path" or "/path". Host and path are percent-decoded; "?" and "#" are
// part of the name. A path on another machine is that machine's disk as
// mounted here.
std::optional<std::string> filePathFromURL(std::string_view text) {
    constexpr std::string_view scheme = "file:";
    if (text.size() < scheme.size() || !equalsIgnoringASCIICase(text.substr(0, scheme.size()), scheme))
        return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    std::string_view host;
    std::string_view path;
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        host = rest.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    } else if (rest.starts_with('/')) {
        path = rest;
    } else {
        return std::nullopt;
    }
    const auto decodedHost = percentDecoded(host);
    const auto decodedPath = percentDecoded(path);
    if (!decodedHost || !decodedPath) return std::nullopt;
    if (decodedHost->empty() || equalsIgnoringASCIICase(*decodedHost, "localhost")) return *decodedPath;
    return "/Volumes/" + *decodedHost + (decodedPath->starts_with('/') ? "" : "/") + *decodedPath;
}

}  // namespace

const std::array<std::string_view, 18>& OTIODocument::rootFolderNames() {
    static constexpr std::array<std::string_view, 18> names = {
        "Users", "private", "Volumes", "System", "Applications", "Library", "usr", "bin",   "sbin",
        "etc",   "var",     "tmp",     "opt",    "dev",          "home",    "net", "cores", "Macintosh HD",
    };
    return names;
}

std::string OTIODocument::normalizeMediaPath(std::string_view text, OTIOPathProbe& probe) {
    std::string path(text);

    // "file:////x" and longer runs of slashes after the scheme shrink to three.
    if (path.starts_with("file:////")) {
        const std::size_t slashes = path.find_first_not_of('/', 5);
        path.erase(5, (slashes == std::string::npos ? path.size() : slashes) - 5 - 3);
    }

    // Decoded once: either as a file URL or, failing that, as a plain path.
    if (auto filePath = filePathFromURL(path)) {
        path = std::move(*filePath);
    } else if (path.find('%') != std::string::npos) {
        if (auto decoded = percentDecoded(path)) path = std::move(*decoded);
    }

    if (path.starts_with("//") && !path.starts_with("//Volumes/")) {
        const std::string_view after = std::string_view(path).substr(2);
        if (after.starts_with("Users/") || after.starts_with("private/") || after.starts_with("Volumes/")) {
            path.erase(0, 1);
        }
    }

    // A volume path under one leading folder (a boot volume's name) is cut back
    // to the part that begins with "/Volumes/".
    const std::size_t volumes = path.find(kVolumes);
    if (volumes != std::string::npos && volumes > 0 && path.front() == '/' &&
        std::string_view(path).substr(1, volumes - 1).find('/') == std::string_view::npos) {
        return path.substr(volumes);
    }
    return volumeFallback(path, probe);
}

std::string OTIODocument::normalizeMediaPath(std::string_view text) {
    OTIOPathProbe probe;
    return normalizeMediaPath(text, probe);
}

std::string OTIODocument::volumeFallback(std::string_view text, OTIOPathProbe& probe) {
    if (!text.starts_with('/') || text.starts_with("//") || text.starts_with(kVolumes)) return std::string(text);
    const std::string_view rest = text.substr(1);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::string(text);
    const std::string_view folder = rest.substr(0, slash);
    const auto& roots = rootFolderNames();
    if (folder.empty() || std::find(roots.begin(), roots.end(), folder) != roots.end()) return std::string(text);
    // A disk's name written without its "/Volumes" folder gets it back, unless
    // something really is there.
    const std::string path(text);
    if (probe.isAbsent(path)) return "/Volumes" + path;
    return path;
}

std::string OTIODocument::volumeFallback(std::string_view text) {
    OTIOPathProbe probe;
    return volumeFallback(text, probe);
}

}  // namespace tovrin::hub
