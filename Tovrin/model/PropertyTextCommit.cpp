// DocumentModel: a property row's typed text committed to the bin.
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/DocumentModelBatch.hpp"
#include "Tovrin/model/PropertyValueParsing.hpp"

namespace tovrin {

PropertyEditOutcome DocumentModel::commitPropertyText(const PropertyEditTarget& target, const std::string& key,
                                                      const std::string& text,
                                                      const std::optional<avb::AVBValue>& current, bool hexMode) {
    if (!document_) return PropertyEditOutcome::unchanged();
    avb::AVBValue value;
    try {
        value = PropertyValueParsing::parsePropertyValue(text, current, key, hexMode);
    } catch (const std::exception& error) {
        Batch batch(*this);
        reportEditFailure(QStringLiteral("Edit failed: "), error);
        return PropertyEditOutcome::refused(QString::fromUtf8(error.what()));
    }
    return storeProperty(target, key, value);
}

}  // namespace tovrin
