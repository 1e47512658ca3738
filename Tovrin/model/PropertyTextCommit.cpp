// DocumentModel: a property row's typed text committed to the bin.
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/DocumentModelBatch.hpp"
#include "Tovrin/model/PropertyValueParsing.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin {

namespace {

// The rule of the field that stores the property, for the kinds whose fields
// may hold less than the kind: the text is then refused with the field's own
// range. None when the encoder cannot say.
std::optional<avb::AVBFieldRule> ruleOf(avb::Kelmar& bin, const PropertyEditTarget& target, const std::string& key,
                                        const std::optional<avb::AVBValue>& current) {
    using Kind = avb::AVBValue::Kind;
    if (!current || (current->kind() != Kind::int_ && current->kind() != Kind::uint && current->kind() != Kind::string))
        return std::nullopt;
    try {
        return target.isTrack() ? bin.trackFieldRule(target.index, target.trackIndex, key)
                                : bin.fieldRule(target.index, key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

PropertyEditOutcome DocumentModel::commitPropertyText(const PropertyEditTarget& target, const std::string& key,
                                                      const std::string& text,
                                                      const std::optional<avb::AVBValue>& current, bool hexMode) {
    if (!document_) return PropertyEditOutcome::unchanged();
    avb::AVBValue value;
    try {
        // While a mob graph job reads the document it is not read here either:
        // the store below refuses the edit.
        const auto rule = isMobGraphReadingDocument() ? std::nullopt : ruleOf(*document_, target, key, current);
        value = PropertyValueParsing::parsePropertyValue(text, current, key, hexMode, rule);
    } catch (const std::exception& error) {
        Batch batch(*this);
        reportEditFailure(QStringLiteral("Edit failed: "), error);
        return PropertyEditOutcome::refused(QString::fromUtf8(error.what()));
    }
    return storeProperty(target, key, value, Edit::checked);
}

}  // namespace tovrin
