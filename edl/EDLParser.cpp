#include "edl/EDLParser.hpp"

#include <array>
#include <exception>

#include "edl/EDLText.hpp"
#include "platform/FileIO.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::edl::EDLParser {

namespace {

constexpr std::size_t sniffLineCount = 40;
constexpr std::size_t sniffByteCount = 4096;

bool isTokenSeparator(char c) {
    return c == ' ' || c == '\t';
}

// A timecode token: exactly four non-empty numeric pieces between ":" and ";".
bool isTimecodeToken(std::string_view token) {
    std::size_t pieces = 0;
    bool numeric = true;
    text::forEachTimecodeField(token, [&](std::string_view piece) {
        numeric = ++pieces <= 4 && text::isNumeric(piece);
        return numeric;
    });
    return numeric && pieces == 4;
}

void applyFrameCodeMode(std::string_view line, EDLDocument& document) {
    const std::string mode = text::upper(text::trim(text::dropCharacters(line, 4)));
    if (mode.find("NON-DROP") != std::string::npos) {
        document.isDropFrame = false;
    } else if (mode.find("DROP") != std::string::npos) {
        document.isDropFrame = true;
    }
}

// Event lines start with their number and hold at least eight tokens, four
// of them timecodes ("1 A V C 0:0:0:0 0:0:0:0 0:0:0:0 0:0:0:0" is the
// shortest). Counting the lines of at least that length whose first
// non-blank byte is a digit bounds the events closely in one cheap pass, so
// the events are placed once instead of moved at every growth, and a file of
// short numbered lines cannot make the estimate outgrow the file.
constexpr std::size_t shortestEventLine = 39;

std::size_t estimatedEventCount(std::string_view text) {
    std::size_t count = 0;
    std::size_t lineStart = 0;
    const auto endLine = [&](std::size_t end) {
        std::size_t first = lineStart;
        while (first < end && isTokenSeparator(text[first])) ++first;
        if (end - first >= shortestEventLine && text[first] >= '0' && text[first] <= '9') ++count;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            endLine(i);
            lineStart = i + 1;
        }
    }
    endLine(text.size());
    return count;
}

}  // namespace

EDLDocument parse(std::string_view text, std::optional<std::filesystem::path> fileURL) {
    EDLDocument document;
    document.fileURL = std::move(fileURL);
    document.events.reserve(estimatedEventCount(text));
    text::forEachLine(text, false, [&](std::string_view rawLine) {
        const std::string_view line = text::trim(rawLine);
        if (line.empty()) return true;
        if (text::upperStartsWith(line, "TITLE:")) {
            document.title = std::string(text::trim(text::dropCharacters(line, 6)));
        } else if (text::upperStartsWith(line, "FCM:")) {
            applyFrameCodeMode(line, document);
        } else if (auto event = parseEventLine(line)) {
            document.events.push_back(std::move(*event));
        } else if (!document.events.empty()) {
            // A comment belongs to the event above it.
            document.events.back().comments.emplace_back(line);
        }
        return true;
    });
    return document;
}

EDLDocument parseData(std::span<const std::uint8_t> bytes, std::optional<std::filesystem::path> fileURL) {
    return parse(EDLTextDecoder::decode(bytes).text, std::move(fileURL));
}

DecodedDocument parseWithDecoding(std::span<const std::uint8_t> bytes, std::optional<std::filesystem::path> fileURL) {
    DecodedDocument result;
    result.decoded = EDLTextDecoder::decode(bytes);
    result.document = parse(result.decoded.text, std::move(fileURL));
    return result;
}

EDLDocument parseFile(const std::filesystem::path& fileURL) {
    // The file's bytes go as soon as they are decoded, so the parse never
    // holds the file twice over.
    std::string text = EDLTextDecoder::decode(platform::readFile(fileURL)).text;
    return parse(text, fileURL);
}

std::optional<EDLEvent> parseEventLine(std::string_view line) {
    // The grammar needs the first five tokens and the last four; the tokens
    // between them are skipped without being kept.
    std::array<std::string_view, 5> head;
    std::array<std::string_view, 4> tail;
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isTokenSeparator(line[i])) ++i;
        if (i == line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && !isTokenSeparator(line[i])) ++i;
        const std::string_view token = line.substr(start, i - start);
        if (count < head.size()) head[count] = token;
        tail[count % tail.size()] = token;
        ++count;
    }
    if (count < 8 || !text::isNumeric(head[0])) return std::nullopt;
    // tail holds the last four tokens, the oldest at count % 4.
    std::array<std::string_view, 4> timecodes;
    for (std::size_t k = 0; k < 4; ++k) timecodes[k] = tail[(count + k) % tail.size()];
    for (std::string_view timecode : timecodes) {
        if (!isTimecodeToken(timecode)) return std::nullopt;
    }

    EDLEvent event;
    event.number = std::string(head[0]);
    event.reel = std::string(head[1]);
    event.channels = std::string(head[2]);
    event.transition = EDLTransition::parse(head[3]);
    if (count > 8) event.transitionDuration = text::readInteger(head[4]);
    event.sourceIn = std::string(timecodes[0]);
    event.sourceOut = std::string(timecodes[1]);
    event.recordIn = std::string(timecodes[2]);
    event.recordOut = std::string(timecodes[3]);
    return event;
}

bool looksLikeEDLFile(const std::filesystem::path& fileURL) {
    std::string extension = fileURL.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    if (platform::toLower(extension) == "edl") return true;
    std::vector<std::uint8_t> prefix;
    try {
        prefix = platform::readFilePrefix(fileURL, sniffByteCount);
    } catch (const std::exception&) {
        return false;
    }
    return looksLikeEDLData(prefix);
}

bool looksLikeEDLData(std::span<const std::uint8_t> bytes) {
    return looksLikeEDLText(EDLTextDecoder::decode(bytes).text);
}

bool looksLikeEDLText(std::string_view text) {
    // A Windows EDL must be judged over as many lines as a Unix one, so CR LF
    // is one line end here (empty lines count towards the limit).
    std::size_t seen = 0;
    bool headerSeen = false;
    bool eventSeen = false;
    text::forEachLine(text, true, [&](std::string_view rawLine) {
        if (seen++ == sniffLineCount) return false;
        const std::string_view line = text::trim(rawLine);
        if (line.empty()) return true;
        if (text::upperStartsWith(line, "TITLE:") || text::upperStartsWith(line, "FCM:")) {
            headerSeen = true;
            return true;
        }
        eventSeen = parseEventLine(line).has_value();
        return !eventSeen;
    });
    return eventSeen || headerSeen;
}

}  // namespace tovrin::edl::EDLParser
