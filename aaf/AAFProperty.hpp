#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "aaf/AAFBytes.hpp"
#include "aaf/AAFStoredForm.hpp"
#include "aaf/AAFValue.hpp"

namespace tovrin::aaf {

// One stored property of an object: its pid, the stored form the file
// declares, its bytes exactly as stored and their typed reading.
//
// A form number that names none of the known forms reads as `data` in `form`
// and is kept in `unknownForm`, so that a save writes the file's own number
// back. Whoever changes `form` to another known form should clear it.
struct AAFProperty {
    std::uint16_t pid = 0;
    AAFStoredForm form = AAFStoredForm::data;
    // The stored form number when it is not one of the known forms.
    std::optional<std::uint16_t> unknownForm;
    AAFBytes data;
    AAFValue value;

    AAFProperty() = default;
    AAFProperty(std::uint16_t pid, AAFStoredForm form, AAFBytes data, AAFValue value,
                std::optional<std::uint16_t> unknownForm = std::nullopt)
        : pid(pid), form(form), unknownForm(unknownForm), data(std::move(data)), value(std::move(value)) {}
    // A properties stream's entry: its pid, stored form number and value
    // bytes. The bytes and their typed reading are built in place, since a
    // file's open makes hundreds of thousands of these.
    AAFProperty(std::uint16_t pid, std::uint16_t rawForm, std::span<const std::uint8_t> bytes);

    // The form number an encoder writes: the kept unknown number while the
    // form still reads `data`, else the form's own number.
    std::uint16_t storedFormRaw() const noexcept {
        return (unknownForm && form == AAFStoredForm::data) ? *unknownForm : rawValue(form);
    }

    // The property-name table's name of the pid, or "0x%04X".
    std::string displayName() const;

    // The value's display text, with the names of enumerated values: an
    // integer that fits a signed 32-bit number goes through AAFEnums
    // ("Drop (1)"), everything else through AAFValue::describe.
    std::string displayValue() const;

    // Equal pid, stored form number, bytes and value.
    friend bool operator==(const AAFProperty& a, const AAFProperty& b) {
        return a.pid == b.pid && a.storedFormRaw() == b.storedFormRaw() && a.form == b.form && a.data == b.data &&
               a.value == b.value;
    }

private:
    // The entry's constructor, with the form its number names looked up once.
    AAFProperty(std::uint16_t pid, std::uint16_t rawForm, std::optional<AAFStoredForm> known,
                std::span<const std::uint8_t> bytes);
};

}  // namespace tovrin::aaf
