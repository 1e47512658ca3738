// Compound-file reader and the AAF backend over it: any input must give an
// AAFCFBError or AAFError, never a crash, a hang or a huge allocation; a
// file that opens must list every storage without an error; a file that
// loads must read every value by its declared type and save, and the saved
// bytes must parse again, whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "aaf/AAFCFBBackend.hpp"
#include "aaf/AAFCompoundFile.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFTypeDictionary.hpp"
#include "aaf/AAFTypedValues.hpp"

using namespace tovrin::aaf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    try {
        AAFCompoundFile file(bytes);
        for (const AAFCFBStorageRecord& record : file.listStorages(true)) {
            std::vector<AAFDirEntry> children;
            try {
                children = file.children(record.path);
            } catch (const AAFCFBError&) {
                // Checked at open: every storage lists, found by its path
                // where names tell paths apart.
                if (!file.hasAmbiguousNames()) __builtin_trap();
            }
            for (const AAFDirEntry& child : children) {
                // Names a path cannot tell apart may lead a lookup elsewhere.
                try {
                    if (child.type == AAFDirEntryType::stream) file.streamData(record.path + "/" + child.name);
                } catch (const AAFCFBError&) {
                }
            }
        }
        for (const auto& [sid, entry] : file.entries()) (void)file.readStream(entry);
        (void)file.rootStreams();
    } catch (const AAFCFBError&) {
    }

    try {
        AAFCFBBackend backend(bytes);
        AAFObjectMap objects = backend.loadObjects();
        // Whatever the file's MetaDictionary defines, every value reads by
        // its type without fault.
        const AAFTypeDictionary types = AAFTypeDictionary::build(objects);
        for (const auto& [path, object] : objects) {
            for (const AAFProperty& property : object.properties) {
                const AAFPropertyType type = types.typeForPid(property.pid);
                if (type.type != AAFTypeDef::kNone)
                    (void)AAFTypedValues::describe(types, type.type, property.data.span(), AAFByteOrder::little);
            }
        }
        std::vector<std::uint8_t> saved = backend.serialize(objects);
        AAFCFBBackend reopened(saved);
        if (reopened.loadObjects().size() != objects.size()) __builtin_trap();
        if (reopened.compound().checkStreams().total() != 0) __builtin_trap();
    } catch (const AAFCFBError&) {
    } catch (const AAFError&) {
    }
    return 0;
}
