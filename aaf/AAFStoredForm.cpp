/*
 * Maps each stored form to the fixed text shown as a property's type; the views point at string
 * literals, so they stay valid for the whole run.
 */
#include "aaf/AAFStoredForm.hpp"

namespace tovrin::aaf {

std::string_view getShortName(AAFStoredForm form) noexcept {
    switch (form) {
        case AAFStoredForm::weakObjectReference:
            return "WeakRef";
        case AAFStoredForm::weakObjectReferenceVector:
            return "WeakRefVector";
        case AAFStoredForm::weakObjectReferenceSet:
            return "WeakRefSet";
        case AAFStoredForm::strongObjectReference:
            return "StrongRef";
        case AAFStoredForm::strongObjectReferenceVector:
            return "StrongRefVector";
        case AAFStoredForm::strongObjectReferenceSet:
            return "StrongRefSet";
        case AAFStoredForm::opaqueStream:
            return "OpaqueStream";
        case AAFStoredForm::dataStream:
            return "DataStream";
        case AAFStoredForm::data:
            return "Data";
        case AAFStoredForm::uniqueObjectID:
            return "UniqueID";
        case AAFStoredForm::dataVector:
            return "DataVector";
        case AAFStoredForm::dataSet:
            return "DataSet";
    }
    // Reached when a cast has put some other number into the enum, which its fixed 16-bit type
    // allows: 0x99 reads as "Data", just as 0x82 does.
    return "Data";
}

}  // namespace tovrin::aaf
