/*
 * Walks a JSON tree depth first, collects each breach of the schema rules as a line of text, and
 * turns the list into one gtest result. check starts the walk; walk hands an object to
 * checkObject, which picks the rules by the schema name the object itself carries, and then goes
 * down into its members. The collected lines are shared state that check clears first, so one
 * checker can serve several documents in turn, but not from two threads at once.
 */
#pragma once

// A check of the OpenTimelineIO subset this project writes, for every
// exporter's tests: each object names a known schema and version, carries the
// keys that schema requires with the right JSON types, every rate is above 0,
// track kinds and marker colours are OpenTimelineIO's own, and a clip's
// active media reference key names one of its references. Every problem is
// listed with the path of the object that has it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovrin::otio::test {

class OTIOSubsetChecker {
public:
    ::testing::AssertionResult check(const nlohmann::json& root) {
        problems_.clear();
        // A wrong root is noted but does not stop the walk, so problems further down are listed in
        // the same run.
        if (!root.is_object() || schemaOf(root) != "Timeline.1") problem("$", "the root is not a Timeline.1");
        walk(root, "$");
        if (problems_.empty()) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure();
        for (const auto& p : problems_) failure << p << "\n";
        return failure;
    }

private:
    using Json = nlohmann::json;

    // A missing or non-string schema name gives the empty string, which the callers take as "no
    // schema", so they need no type test of their own.
    static std::string schemaOf(const Json& object) {
        const auto found = object.find("OTIO_SCHEMA");
        return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
    }

    void problem(const std::string& path, const std::string& text) { problems_.push_back(path + ": " + text); }

    // The key is there and of the kind asked: "string", "number", "integer",
    // "boolean", "array", "object", or "object?" (an object or null).
    void require(const Json& object, const std::string& path, std::string_view key, std::string_view kind) {
        const auto found = object.find(key);
        if (found == object.end()) return problem(path, "missing \"" + std::string(key) + "\"");
        const Json& v = *found;
        // is_number takes 25 and 25.0 alike, while is_number_integer refuses 25.0. A kind that
        // matches none of the six compared here is treated as "object?", so a new kind needs its
        // own branch before the last one.
        const bool ok = kind == "string"    ? v.is_string()
                        : kind == "number"  ? v.is_number()
                        : kind == "integer" ? v.is_number_integer()
                        : kind == "boolean" ? v.is_boolean()
                        : kind == "array"   ? v.is_array()
                        : kind == "object"  ? v.is_object()
                                            : v.is_object() || v.is_null();
        if (!ok) problem(path, "\"" + std::string(key) + "\" is not " + std::string(kind));
    }

    void checkObject(const Json& object, const std::string& path) {
        const std::string schema = schemaOf(object);
        // A plain map such as media_references has no schema name and is passed over here, though
        // walk still goes into its values. Where a schema is compulsory, requireSchema reports its
        // absence while the parent is checked.
        if (schema.empty()) return;
        if (object.contains("metadata")) require(object, path, "metadata", "object");
        if (schema == "RationalTime.1") {
            require(object, path, "value", "number");
            require(object, path, "rate", "number");
            // contains has to come first: operator[] on a const object is undefined for a missing
            // key. The negated comparison also catches NaN, which "<= 0" would let through.
            if (object.contains("rate") && object["rate"].is_number() && !(object["rate"].get<double>() > 0))
                problem(path, "rate is not above 0");
        } else if (schema == "TimeRange.1") {
            requireSchema(object, path, "start_time", "RationalTime.1");
            requireSchema(object, path, "duration", "RationalTime.1");
        } else if (schema == "Timeline.1") {
            require(object, path, "name", "string");
            requireSchema(object, path, "tracks", "Stack.1");
            // Null passes. An object is not tied to one schema by this call; walk later checks it
            // under the schema it names.
            require(object, path, "global_start_time", "object?");
        } else if (schema == "Stack.1" || schema == "Track.1") {
            require(object, path, "name", "string");
            require(object, path, "children", "array");
            require(object, path, "markers", "array");
            if (schema == "Track.1") {
                require(object, path, "kind", "string");
                const auto kind = object.find("kind");
                // A missing or non-string kind was already reported by require, so it is passed
                // over here and one fault gives one line.
                if (kind != object.end() && kind->is_string() && *kind != "Video" && *kind != "Audio")
                    problem(path, "kind is neither Video nor Audio");
            }
        } else if (schema == "Clip.2") {
            require(object, path, "name", "string");
            require(object, path, "source_range", "object?");
            require(object, path, "markers", "array");
            require(object, path, "media_references", "object");
            require(object, path, "active_media_reference_key", "string");
            const auto refs = object.find("media_references");
            const auto key = object.find("active_media_reference_key");
            // The types are tested before use because get<std::string> throws on a non-string.
            // With empty media_references no key can pass.
            if (refs != object.end() && refs->is_object() && key != object.end() && key->is_string() &&
                !refs->contains(key->get<std::string>()))
                problem(path, "the active media reference key names no reference");
        } else if (schema == "Gap.1") {
            require(object, path, "name", "string");
            requireSchema(object, path, "source_range", "TimeRange.1");
            require(object, path, "markers", "array");
        } else if (schema == "Marker.2") {
            require(object, path, "name", "string");
            require(object, path, "comment", "string");
            requireSchema(object, path, "marked_range", "TimeRange.1");
            static constexpr std::array<std::string_view, 11> colors = {
                "PINK", "RED", "ORANGE", "YELLOW", "GREEN", "CYAN", "BLUE", "PURPLE", "MAGENTA", "BLACK", "WHITE"};
            const auto color = object.find("color");
            // There is no require call for this key: a missing, non-string or unlisted colour
            // gives the one message below. The match is case-sensitive, so "RED" passes and "red"
            // fails.
            if (color == object.end() || !color->is_string() ||
                std::find(colors.begin(), colors.end(), color->get<std::string>()) == colors.end())
                problem(path, "the colour is not one of OpenTimelineIO's");
        } else if (schema == "ExternalReference.1") {
            require(object, path, "target_url", "string");
            require(object, path, "available_range", "object?");
        } else if (schema == "MissingReference.1") {
            require(object, path, "name", "string");
        } else {
            // The version is part of the compared text, so "Clip.1" ends up here although "Clip.2"
            // is known.
            problem(path, "unknown schema " + schema);
        }
    }

    void requireSchema(const Json& object, const std::string& path, std::string_view key, std::string_view schema) {
        require(object, path, key, "object");
        const auto found = object.find(key);
        // Missing values and non-objects were reported by require; what is left is an object with
        // another schema or none, such as a RationalTime.1 where a TimeRange.1 belongs.
        if (found != object.end() && found->is_object() && schemaOf(*found) != schema)
            problem(path, "\"" + std::string(key) + "\" is not a " + std::string(schema));
    }

    // An object is checked before its members, so an outer fault is listed ahead of the inner
    // ones. Numbers, strings, booleans and null end the recursion.
    void walk(const Json& value, const std::string& path) {
        if (value.is_object()) {
            checkObject(value, path);
            for (auto it = value.begin(); it != value.end(); ++it) {
                // Metadata is free-form: its objects are not schema objects.
                if (it.key() == "metadata") continue;
                // From "$" the path grows to, say, "$.tracks.children[0].source_range", the index
                // being added by the array branch.
                walk(it.value(), path + "." + it.key());
            }
        } else if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) walk(value[i], path + "[" + std::to_string(i) + "]");
        }
    }

    std::vector<std::string> problems_;
};

}  // namespace tovrin::otio::test
