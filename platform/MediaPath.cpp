#include "platform/MediaPath.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::platform {

namespace {

int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every "%" followed by two hexadecimal digits, and the result UTF-8; else
// none, and the caller keeps the text it had.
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
    if (!isValidUtf8(decoded)) return std::nullopt;
    return decoded;
}

bool isASCIILetter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "C:" or "C|" (the old URL spelling), alone or before a separator.
bool startsWithDrive(std::string_view text) noexcept {
    return text.size() >= 2 && isASCIILetter(text[0]) && (text[1] == ':' || text[1] == '|') &&
           (text.size() == 2 || text[2] == '/' || text[2] == '\\');
}

// The drive, ":", and the rest with "/" between the folders.
std::string drivePath(std::string_view text) {
    std::string path(text);
    path[1] = ':';
    std::replace(path.begin() + 2, path.end(), '\\', '/');
    return path;
}

struct FileURL {
    std::string_view host;
    std::string_view path;
};

// "file:" in any case, then "//host/path", "///path" or "/path"; none for any
// other text. With an empty host the path may itself begin with "//" (a
// share written "file:////nas/share").
std::optional<FileURL> fileURL(std::string_view text) {
    constexpr std::string_view scheme = "file:";
    if (text.size() < scheme.size() || !equalsIgnoringASCIICase(text.substr(0, scheme.size()), scheme))
        return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return FileURL{rest, {}};
        return FileURL{rest.substr(0, slash), rest.substr(slash)};
    }
    if (rest.starts_with('/')) return FileURL{{}, rest};
    return std::nullopt;
}

// A folder that a doubled slash cannot make a share of.
bool isDoubledSlashBefore(std::string_view afterSlashes) {
    static constexpr std::array<std::string_view, 3> roots{"Users/", "private/", "Volumes/"};
    return std::any_of(roots.begin(), roots.end(),
                       [&](std::string_view root) { return afterSlashes.starts_with(root); });
}

}  // namespace

std::string localMediaPath(std::string_view locator) {
    std::string text = trimWhitespace(locator);

    // Escapes are decoded once, whichever way the text came.
    if (const auto url = fileURL(text)) {
        const auto host = percentDecoded(url->host);
        const auto path = percentDecoded(url->path);
        if (host && path) {
            if (host->size() == 2 && startsWithDrive(*host)) {
                text = *host + *path;  // "file://C:/x"
            } else if (!host->empty() && !equalsIgnoringASCIICase(*host, "localhost")) {
                text = "//" + *host + (path->starts_with('/') ? "" : "/") + *path;
            } else if (path->size() >= 3 && (*path)[0] == '/' && startsWithDrive(std::string_view(*path).substr(1))) {
                text = path->substr(1);  // "file:///C:/x"
            } else {
                text = *path;
            }
        }
    } else if (text.find('%') != std::string::npos) {
        if (auto decoded = percentDecoded(text)) text = std::move(*decoded);
    }

    if (startsWithDrive(text)) return drivePath(text);
    if (text.size() >= 3 && isASCIILetter(text[0]) && text[1] == '/' && text[2] == '/') {
        text[1] = ':';
        return drivePath(text);
    }
    if (text.starts_with("\\\\")) {
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    }

    if (text.starts_with("//") && isDoubledSlashBefore(std::string_view(text).substr(2))) text.erase(0, 1);

    // A volume path under one leading folder (a startup disk's name) is cut
    // back to the part that begins with "/Volumes/".
    constexpr std::string_view volumes = "/Volumes/";
    const std::size_t found = text.find(volumes);
    if (found != std::string::npos && found > 0 && text.front() == '/' &&
        std::string_view(text).substr(1, found - 1).find('/') == std::string_view::npos) {
        text.erase(0, found);
    }
    return text;
}

}  // namespace tovrin::platform
