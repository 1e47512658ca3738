#include "platform/JsonWriter.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/PlatformError.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::platform {

namespace {

[[noreturn]] void refuse(const std::string& why) {
    throw PlatformError(PlatformError::Kind::json, "The value cannot be written as JSON: " + why);
}

void writeString(std::string& out, const std::string& text) {
    if (!isValidUtf8(text)) refuse("a text is not valid UTF-8");
    out.push_back('"');
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out.push_back(kHex[byte >> 4]);
                    out.push_back(kHex[byte & 0x0F]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

template <typename Integer>
void writeInteger(std::string& out, Integer value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void newline(std::string& out, JsonStyle style, int depth) {
    if (style == JsonStyle::compact) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

template <typename Json>
void writeValue(std::string& out, const Json& value, JsonStyle style, int depth) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
            out += "null";
            break;
        case Type::boolean:
            out += value.template get<bool>() ? "true" : "false";
            break;
        case Type::number_integer:
            writeInteger(out, value.template get<std::int64_t>());
            break;
        case Type::number_unsigned:
            writeInteger(out, value.template get<std::uint64_t>());
            break;
        case Type::number_float: {
            double number = value.template get<double>();
            if (!std::isfinite(number)) refuse("a number is not finite");
            out += formatDouble(number);
            break;
        }
        case Type::string:
            writeString(out, value.template get_ref<const std::string&>());
            break;
        case Type::array: {
            if (value.empty()) {
                out += "[]";
                break;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.push_back(',');
                first = false;
                newline(out, style, depth + 1);
                writeValue(out, element, style, depth + 1);
            }
            newline(out, style, depth);
            out.push_back(']');
            break;
        }
        case Type::object: {
            if (value.empty()) {
                out += "{}";
                break;
            }
            out.push_back('{');
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                newline(out, style, depth + 1);
                writeString(out, it.key());
                out += style == JsonStyle::pretty ? " : " : ":";
                writeValue(out, it.value(), style, depth + 1);
            }
            newline(out, style, depth);
            out.push_back('}');
            break;
        }
        case Type::binary:
            refuse("binary data has no JSON form");
        case Type::discarded:
            refuse("the value is empty");
    }
}

template <typename Json>
std::string write(const Json& value, JsonStyle style) {
    std::string out;
    writeValue(out, value, style, 0);
    return out;
}

}  // namespace

std::string writeJson(const nlohmann::json& value, JsonStyle style) {
    return write(value, style);
}

std::string writeJson(const nlohmann::ordered_json& value, JsonStyle style) {
    return write(value, style);
}

std::string formatDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    double magnitude = std::fabs(value);
    bool exponent = magnitude < 1e-4 || magnitude >= 18014398509481984.0;  // 2^54
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (!exponent && text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace tovrin::platform
