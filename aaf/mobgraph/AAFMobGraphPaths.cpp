// Locator texts turned into local paths, and the UMID text of a MobID.
#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "platform/Hex.hpp"
#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::aaf {

namespace {

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %HH escapes decoded; none when an escape is malformed or the result is
// not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!platform::isValidUtf8(out)) return std::nullopt;
    return out;
}

// Characters a URL may hold as they stand (RFC 3986), besides "%" escapes.
bool isURLCharacter(char c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return allowed.find(c) != std::string_view::npos;
}

struct FileURL {
    std::string host;
    std::string path;  // percent escapes decoded
};

// A text that begins with "file:", read as a URL. None when it holds a
// character a URL cannot hold (an unescaped space, for instance), a broken
// escape, or escapes that do not decode to UTF-8.
std::optional<FileURL> parseFileURL(std::string_view text) {
    if (!std::all_of(text.begin(), text.end(), isURLCharacter)) return std::nullopt;
    std::string_view rest = text.substr(5);  // after "file:"
    const std::size_t queryOrFragment = rest.find_first_of("?#");
    if (queryOrFragment != std::string_view::npos) rest = rest.substr(0, queryOrFragment);
    FileURL url;
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        if (authority.starts_with('[')) {
            const std::size_t close = authority.find(']');
            authority = authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1);
        } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
            authority = authority.substr(0, colon);
        }
        auto host = percentDecoded(authority);
        if (!host) return std::nullopt;
        url.host = std::move(*host);
    }
    auto path = percentDecoded(rest);
    if (!path) return std::nullopt;
    url.path = std::move(*path);
    return url;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// First components that are never a lost volume name.
constexpr std::array<std::string_view, 18> kSystemRoots{
    "Users", "private", "Volumes", "System", "Applications", "Library", "usr", "bin",   "sbin",
    "etc",   "var",     "tmp",     "opt",    "dev",          "home",    "net", "cores", "Macintosh HD"};

}  // namespace

std::string AAFMobGraph::posixPath(std::string_view locator) {
    std::string text = platform::trimWhitespace(locator);
    if (text.starts_with("file:////")) {
        // "file:////" becomes "file:///" for as long as it lasts: three slashes stay.
        const std::size_t slashes =
            text.find_first_not_of('/', 5) == std::string::npos ? text.size() - 5 : text.find_first_not_of('/', 5) - 5;
        text.erase(5, slashes - 3);
    }
    if (text.starts_with("file:")) {
        if (auto url = parseFileURL(text)) {
            if (!url->host.empty() && !equalsIgnoringASCIICase(url->host, "localhost")) {
                text = "/Volumes/" + url->host + (url->path.starts_with('/') ? "" : "/") + url->path;
            } else {
                text = url->path;
            }
        }
    }
    if (text.find('%') != std::string::npos) {
        if (auto decoded = percentDecoded(text)) text = std::move(*decoded);
    }
    if (text.starts_with("//") && !text.starts_with("//Volumes/")) {
        const std::string_view rest = std::string_view(text).substr(2);
        if (rest.starts_with("Users/") || rest.starts_with("private/")) text = "/" + std::string(rest);
    }
    const std::size_t volumes = text.find("/Volumes/");
    if (volumes != std::string::npos && volumes != 0 && text.starts_with('/') && text.find('/', 1) == volumes) {
        return text.substr(volumes);
    }
    return volumeFixedPath(text);
}

std::string AAFMobGraph::volumeFixedPath(std::string_view path) {
    if (!path.starts_with('/') || path.starts_with("//") || path.starts_with("/Volumes/")) return std::string(path);
    const std::string_view rest = path.substr(1);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::string(path);
    const std::string_view first = rest.substr(0, slash);
    if (first.empty() || std::find(kSystemRoots.begin(), kSystemRoots.end(), first) != kSystemRoots.end()) {
        return std::string(path);
    }
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(std::string(path)), error)) return std::string(path);
    return "/Volumes" + std::string(path);
}

std::optional<std::string> AAFMobGraph::umidText(std::optional<std::span<const std::uint8_t>> bytes) {
    if (!bytes || bytes->size() < 32) return std::nullopt;
    const std::span<const std::uint8_t> umid = bytes->first(32);
    if (std::all_of(umid.begin(), umid.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
    std::string text = "0x";
    text.reserve(66);
    text += formatHexBytes(umid.first(16));
    text += formatHexBytes(swapGUIDByteOrder(umid.subspan(16)));
    return text;
}

std::vector<std::string> AAFMobGraph::hexByteTexts(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> texts;
    texts.reserve(bytes.size());
    for (std::uint8_t b : bytes) texts.push_back(platform::hexNumber(b, 2, platform::HexCase::lower));
    return texts;
}

}  // namespace tovrin::aaf
