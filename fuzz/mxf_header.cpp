// The KLV scan and the MXF header-metadata reader over any bytes: they either
// give objects or throw the toolkit's errors, and an unedited save of what
// they read is the input itself. An edit of the first set must either save
// at the same size or be refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "aaf/AAFCFBError.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFKLV.hpp"
#include "aaf/AAFMXF.hpp"

using namespace tovrin::aaf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    try {
        AAFKLV::parsePackets(bytes, 0, 50000, false);
    } catch (const AAFError&) {
    }
    auto source = MXFSource::fromBytes(bytes);
    AAFMXF::Loaded loaded;
    try {
        loaded = AAFMXF::makeObjects(*source);
    } catch (const AAFError&) {
        return 0;
    }
    auto unchanged = AAFMXF::rebuild(source, loaded.layout, loaded.objects).materialize();
    if (unchanged != bytes) std::abort();

    auto first = loaded.objects.find("/Set-0001");
    if (first == loaded.objects.end()) return 0;
    std::vector<std::uint8_t> text(size % 64, 0x41);
    first->second.properties.set(
        AAFProperty(0x3C02, AAFStoredForm::data, AAFBytes(text), AAFValue::data(AAFBytes(text))));
    try {
        auto edited = AAFMXF::rebuild(source, loaded.layout, loaded.objects).materialize();
        if (edited.size() != bytes.size()) std::abort();
        auto reread = AAFMXF::makeObjects(*MXFSource::fromBytes(edited));
        if (reread.objects.at("/Set-0001").properties.at(0x3C02).data != AAFBytes(text)) std::abort();
    } catch (const AAFError&) {
    }
    return 0;
}
