#include "platform/JsonReader.hpp"

#include <utility>
#include <vector>

#include "platform/PlatformError.hpp"

namespace tovrin::platform {

namespace {

using Json = nlohmann::json;

// Where a parse stopped: the offset of the byte at fault, or of the opening
// bracket one level too deep.
struct Failure {
    std::optional<std::size_t> offset;
    bool tooDeep = false;
};

// Shared by both passes: nlohmann's SAX events, with the depth limit and the
// error position kept.
class DepthGuard {
public:
    bool open() { return ++depth_ <= kJsonMaxDepth; }
    void close() { --depth_; }
    std::size_t depth() const { return depth_; }

private:
    std::size_t depth_ = 0;
};

// The offset of the bracket that opens level kJsonMaxDepth + 1. Only called
// after the parser refused that level, so everything before it is valid JSON
// and a plain bracket count outside texts finds it.
std::size_t tooDeepOffset(std::span<const std::uint8_t> bytes) {
    std::size_t depth = 0;
    bool inText = false;
    bool escaped = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t c = bytes[i];
        if (inText) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inText = false;
            }
            continue;
        }
        if (c == '"') {
            inText = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kJsonMaxDepth) return i;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return bytes.size();
}

// Builds the value. The parent of an object member is a map node and of an
// array element the array's last element; neither moves while its children are
// filled, so the pointers on the stack stay valid (nlohmann's own builder works
// the same way). A repeated key finds its earlier slot and overwrites it.
class DomBuilder {
public:
    explicit DomBuilder(Json& root) : root_(root) {}

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(Json::number_integer_t value) { return place(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return place(value); }
    bool string(Json::string_t& value) { return place(std::move(value)); }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) {
        if (!depth_.open()) return tooDeep();
        stack_.push_back(slot(Json::value_t::object));
        return true;
    }
    bool key(Json::string_t& key) {
        pendingMember_ = &(*stack_.back()->get_ptr<Json::object_t*>())[std::move(key)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        if (!depth_.open()) return tooDeep();
        stack_.push_back(slot(Json::value_t::array));
        return true;
    }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        failure_.offset = position > 0 ? position - 1 : 0;
        return false;
    }

    const Failure& failure() const { return failure_; }

private:
    template <typename Value>
    bool place(Value&& value) {
        *slot(Json::value_t::null) = Json(std::forward<Value>(value));
        return true;
    }

    // The slot the next value goes into, created as an empty value of `type`.
    Json* slot(Json::value_t type) {
        if (stack_.empty()) {
            root_ = Json(type);
            return &root_;
        }
        Json* parent = stack_.back();
        if (parent->is_array()) {
            auto& elements = *parent->get_ptr<Json::array_t*>();
            elements.emplace_back(type);
            return &elements.back();
        }
        *pendingMember_ = Json(type);
        return pendingMember_;
    }

    bool close() {
        depth_.close();
        stack_.pop_back();
        return true;
    }

    bool tooDeep() {
        failure_.tooDeep = true;
        return false;
    }

    Json& root_;
    std::vector<Json*> stack_;
    Json* pendingMember_ = nullptr;
    DepthGuard depth_;
    Failure failure_;
};

// Follows the same events without keeping any value, except the root member
// asked for.
class Validator {
public:
    explicit Validator(std::string_view rootKey) : rootKey_(rootKey) {}

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(Json::number_integer_t) { return scalar(); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(); }
    bool string(Json::string_t& value) {
        if (atRootMember()) {
            scan_.rootText = std::move(value);
            awaitingRootValue_ = false;
        }
        return true;
    }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) {
        if (depth_.depth() == 0) scan_.rootIsObject = true;
        scalar();
        if (!depth_.open()) return tooDeep();
        return true;
    }
    bool key(Json::string_t& key) {
        if (depth_.depth() == 1) awaitingRootValue_ = key == rootKey_;
        return true;
    }
    bool end_object() {
        depth_.close();
        return true;
    }
    bool start_array(std::size_t) {
        scalar();
        if (!depth_.open()) return tooDeep();
        return true;
    }
    bool end_array() {
        depth_.close();
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        failure_.offset = position > 0 ? position - 1 : 0;
        return false;
    }

    const JsonScan& scan() const { return scan_; }

private:
    bool atRootMember() const { return awaitingRootValue_ && depth_.depth() == 1; }

    // Any value other than a text under the root key: the key's text is gone.
    bool scalar() {
        if (atRootMember()) {
            scan_.rootText.reset();
            awaitingRootValue_ = false;
        }
        return true;
    }

    bool tooDeep() {
        failure_.tooDeep = true;
        return false;
    }

    std::string_view rootKey_;
    bool awaitingRootValue_ = false;
    DepthGuard depth_;
    Failure failure_;
    JsonScan scan_;
};

template <typename Handler>
bool parse(std::span<const std::uint8_t> bytes, Handler& handler) {
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    // An empty span may carry a null pointer; the parser wants a range.
    static const char kEmpty = 0;
    if (begin == nullptr) begin = &kEmpty;
    return Json::sax_parse(begin, begin + bytes.size(), &handler, nlohmann::json::input_format_t::json, true, false);
}

[[noreturn]] void refuse(std::span<const std::uint8_t> bytes, const Failure& failure) {
    std::optional<std::size_t> offset = failure.tooDeep ? tooDeepOffset(bytes) : failure.offset;
    throw PlatformError(PlatformError::Kind::json,
                        offset ? "Invalid JSON at byte " + std::to_string(*offset) : std::string("Invalid JSON"));
}

}  // namespace

Json readJson(std::span<const std::uint8_t> bytes) {
    Json root;
    DomBuilder builder(root);
    if (!parse(bytes, builder)) refuse(bytes, builder.failure());
    return root;
}

Json readJson(std::string_view text) {
    return readJson(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<JsonScan> scanJson(std::span<const std::uint8_t> bytes, std::string_view rootKey) {
    Validator validator(rootKey);
    if (!parse(bytes, validator)) return std::nullopt;
    return validator.scan();
}

}  // namespace tovrin::platform
