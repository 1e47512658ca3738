/*
 * Finds a sequence by id in document order; the pointer refers into the document, which must
 * outlive it.
 */
#include "xmeml/FCPDocument.hpp"

#include "xmeml/TextKey.hpp"

namespace tovrin::xmeml {

const FCPSequence* FCPDocument::sequence(std::string_view id) const {
    for (const FCPSequence& candidate : sequences_) {
        if (detail::canonicallyEqualText(candidate.id, id)) {
            return &candidate;
        }
    }
    return nullptr;
}

}  // namespace tovrin::xmeml
