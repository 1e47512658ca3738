// DocumentModel: a property row's typed text committed to the bin.
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/DocumentModelBatch.hpp"
#include "Tovrin/model/PropertyValueParsing.hpp"

namespace tovrin {

bool DocumentModel::commitPropertyText(const PropertyEditTarget& target, const std::string& key,
                                       const std::string& text, const std::optional<avb::AVBValue>& current,
                                       bool hexMode) {
    if (!document_) return false;
    avb::AVBValue value;
    try {
        value = PropertyValueParsing::parsePropertyValue(text, current, key, hexMode);
    } catch (const std::exception& error) {
        Batch batch(*this);
        reportEditFailure(QStringLiteral("Edit failed: "), error);
        return false;
    }
    // Only a taken edit moves the revision on.
    const qint64 before = treeRevision_;
    if (target.isTrack())
        setTrackProperty(target.index, target.trackIndex, key, value);
    else
        setObjectProperty(target.index, key, value);
    return treeRevision_ != before;
}

}  // namespace tovrin
