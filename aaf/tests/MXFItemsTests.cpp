// MXF header sets named by their registered class and items shown and
// edited by their registered type, the Primer giving each tag its UL: over a
// small MXF file built here, and over every MXF file of the samples, whose
// RegXML reference dumps are the oracle for a few values.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "aaf/AAFError.hpp"
#include "aaf/AAFMXFItems.hpp"
#include "aaf/AAFObject.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFTypeTables.hpp"
#include "aaf/AAFTypedValues.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/tests/MXFBuilder.hpp"
#include "platform/FileIO.hpp"
#include "platform/TextEncoding.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

namespace fs = std::filesystem;
using namespace testing;

struct Texts {
    std::map<std::string, AAFTypedText> byName;
    const AAFTypedText& operator[](const std::string& name) const { return byName.at(name); }
};

Texts textsOf(const Ostrel& document, const std::string& path) {
    const AAFObject* object = document.findObject(path);
    EXPECT_TRUE(object) << path;
    Texts texts;
    if (!object) return texts;
    const auto dictionary = &document.typeDictionary();
    const auto primer = AAFMXF::documentPrimer(document);
    for (const AAFProperty& item : object->properties)
        texts.byName[AAFMXF::itemName(*dictionary, primer, *object, item.pid)] =
            AAFMXF::itemText(document, *object, item);
    return texts;
}

TEST(MXFItems, SetsAreTitledByTheirRegisteredClass) {
    auto document = Ostrel::initWithData(typedMXF());
    const std::pair<std::string, std::string> expected[] = {
        {"/", "Partition Pack"},         {"/Primer", "Primer Pack"}, {"/Set-0001", "Material Package"},
        {"/Set-0002", "Timeline Track"}, {"/Set-0003", "Timecode"},  {"/Set-0004", "Dark Set"},
    };
    for (const auto& [path, title] : expected) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(document->findObject(path));
        EXPECT_EQ(AAFMXF::objectTitle(*document->findObject(path)), title);
    }
    EXPECT_EQ(AAFMXF::objectPlace(*document->findObject("/Set-0002")), "Set-0002");
}

TEST(MXFItems, EachItemReadsAsItsRegisteredType) {
    auto document = Ostrel::initWithData(typedMXF());
    const Texts package = textsOf(*document, "/Set-0001");
    EXPECT_EQ(package["InstanceID"].text, "urn:uuid:11111111-1111-1111-1111-111111111101");
    EXPECT_EQ(package["PackageID"].text,
              "urn:smpte:umid:060a2b34.01010105.01010f20.13000000.07070707.07070707.07070707.07070707");
    EXPECT_EQ(package["PackageName"].text, "Reel");
    EXPECT_TRUE(package["PackageName"].editable);
    EXPECT_EQ(package["PackageTracks"].text, "[2 refs]");
    EXPECT_FALSE(package["PackageTracks"].editable);
    EXPECT_EQ(package["PackageLastModified"].text.substr(0, 19), "2018-11-07 01:14:09");
    EXPECT_TRUE(package["PackageLastModified"].editable);

    const Texts track = textsOf(*document, "/Set-0002");
    EXPECT_EQ(track["TrackID"].text, "2");
    EXPECT_EQ(track["TrackName"].text, "Picture");
    EXPECT_EQ(track["EditRate"].text, "24000/1001") << "a dynamic tag, typed through the Primer";
    EXPECT_EQ(track["EditRate"].typeName, "Rational");
    EXPECT_EQ(track["Origin"].text, "-3");
    EXPECT_TRUE(track["TrackSegment"].text.find("11111111") != std::string::npos) << track["TrackSegment"].text;
    EXPECT_FALSE(track["TrackSegment"].editable);
    // Items no register types: hex with their size, never text, never edited.
    for (const std::string name : {"0x8002", "0x7F7E"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(track[name].text.find("looks"), std::string::npos);
        EXPECT_NE(track[name].text.find(" bytes)"), std::string::npos) << track[name].text;
        EXPECT_FALSE(track[name].editable);
    }
    EXPECT_EQ(track["0x8002"].text.substr(0, 17), "006c006f 006f006b");

    const Texts timecode = textsOf(*document, "/Set-0003");
    EXPECT_TRUE(timecode["DropFrame"].editable);
    EXPECT_NE(timecode["DropFrame"].text.find("rue"), std::string::npos) << timecode["DropFrame"].text;

    // An array carries its count and item size, though its items alone would divide evenly.
    const Bytes lineMap{0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 42, 0, 0, 1, 0x21};
    const auto int32Array = AAFTypeTables::typeByName("Int32Array");
    ASSERT_TRUE(int32Array);
    EXPECT_EQ(AAFTypedValues::describe(document->typeDictionary(), AAFTypeTables::rowOf(*int32Array), lineMap,
                                       AAFByteOrder::big),
              "[42, 289]");

    const Texts dark = textsOf(*document, "/Set-0004");
    EXPECT_EQ(dark["0x8002"].text.find("dark"), std::string::npos);
    const Texts primer = textsOf(*document, "/Primer");
    EXPECT_FALSE(primer.byName.begin()->second.editable);
}

// Each value as the file holds it: a string whole, also where it ends in
// " (…)"; 8-bit text by its type, up to its NUL; a version record as its
// numbers; an empty batch of either item size as an empty list; the Primer
// as its table of local tags; only an enumeration's edit text drops its
// number.
TEST(MXFItems, ValuesReadAsTheFileHoldsThem) {
    auto document = Ostrel::initWithData(valuesMXF());
    const struct {
        const char* path;
        const char* name;
        const char* type;
        std::string text;
        bool editable;
        std::string editText;
    } cases[] = {
        {"/Set-0001", "ApplicationName", "UTF16String", "Audio Mixdown (1)", true, "Audio Mixdown (1)"},
        {"/Set-0001", "ApplicationPlatform", "UTF16String", "Lavf (linux)", true, "Lavf (linux)"},
        {"/Set-0001", "ApplicationVersion", "ProductVersionType", "59.27.100.0.0", false, "59.27.100.0.0"},
        {"/Set-0001", "ToolkitVersion", "ProductVersionType", "1.2.0.19.4", false, "1.2.0.19.4"},
        {"/Set-0002", "DescriptiveSchemes", "AUIDSet", "[]", false, "[]"},
        {"/Set-0002", "EssenceContainers", "AUIDSet", "[]", false, "[]"},
        {"/Set-0003", "FrameLayout", "LayoutType", "FullFrame (0)", true, "FullFrame"},
        {"/Set-0004", "RFC5646SpokenLanguage", "ISO7", "en-GB", true, "en-GB"},
        {"/Set-0005", "UTF8TextData", "UTF8String", "Gr\u00fc\u00dfe \u65e5\u672c", true,
         "Gr\u00fc\u00dfe \u65e5\u672c"},
        // ISO7 holds no byte above 0x7F: such bytes are no text of its.
        {"/Set-0006", "RFC5646SpokenLanguage", "bytes", "636166e9 (4 bytes)", false, "636166e9 (4 bytes)"},
        {"/Primer", "LocalTagEntries", "LocalTagEntryBatch", "[11 items]", false, "[11 items]"},
        {"/", "PartitionPack", "bytes", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.name);
        const Texts texts = textsOf(*document, c.path);
        ASSERT_TRUE(texts.byName.contains(c.name));
        const AAFTypedText& text = texts[c.name];
        EXPECT_EQ(text.typeName, c.type);
        EXPECT_EQ(text.editable, c.editable);
        if (c.text.empty()) {
            EXPECT_TRUE(text.text.ends_with(" bytes)")) << text.text;
            continue;
        }
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(text.editText, c.editText);
    }
}

class MXFItemEdits : public ::testing::Test {
protected:
    tovrin::testing::TempDir dir_;
    fs::path file_ = dir_ / "typed.mxf";
    void SetUp() override { platform::writeFileAtomically(file_, typedMXF()); }
    void edit(Ostrel& document, const std::string& path, const std::string& name, const std::string& text) {
        const AAFObject& object = *document.findObject(path);
        const auto primer = AAFMXF::documentPrimer(document);
        for (const AAFProperty& item : object.properties)
            if (AAFMXF::itemName(document.typeDictionary(), primer, object, item.pid) == name) {
                document.setProperty(path, item.pid, AAFMXF::editedItem(document, object, item, text));
                return;
            }
        ADD_FAILURE() << "no item " << name;
    }
};

TEST_F(MXFItemEdits, TypedEditsRoundTripThroughSaveAndReopen) {
    auto document = Ostrel::openURL(file_);
    edit(*document, "/Set-0002", "EditRate", "25/1");
    edit(*document, "/Set-0002", "TrackID", "7");
    edit(*document, "/Set-0002", "Origin", "-12");
    edit(*document, "/Set-0003", "DropFrame", "False");
    edit(*document, "/Set-0001", "PackageLastModified", "2020-02-29 23:59:58");
    edit(*document, "/Set-0001", "PackageName", "Longer reel name");
    EXPECT_EQ(document->undoStack().undoStack().size(), 6u);
    document->saveToURL(file_);

    auto reopened = Ostrel::openURL(file_);
    const Texts track = textsOf(*reopened, "/Set-0002");
    EXPECT_EQ(track["EditRate"].text, "25/1");
    EXPECT_EQ(reopened->findObject("/Set-0002")->properties.find(0x8001)->data,
              AAFBytes(Bytes{0, 0, 0, 25, 0, 0, 0, 1}));
    EXPECT_EQ(track["TrackID"].text, "7");
    EXPECT_EQ(track["Origin"].text, "-12");
    EXPECT_EQ(textsOf(*reopened, "/Set-0003")["DropFrame"].text.find("rue"), std::string::npos);
    EXPECT_EQ(textsOf(*reopened, "/Set-0001")["PackageLastModified"].text.substr(0, 19), "2020-02-29 23:59:58");
    EXPECT_EQ(textsOf(*reopened, "/Set-0001")["PackageName"].text, "Longer reel name");
    EXPECT_EQ(platform::readFile(file_).size(), typedMXF().size()) << "the fill took up the longer name";
}

TEST_F(MXFItemEdits, RefusedEditsLeaveTheFileAsItWas) {
    const auto before = platform::readFile(file_);
    auto document = Ostrel::openURL(file_);
    const struct {
        std::string path, name, text, reason;
    } cases[] = {
        {"/Set-0002", "EditRate", "fast", "EditRate needs a rational such as 25/1"},
        {"/Set-0002", "TrackID", "-1", "TrackID needs a whole number from 0 to 4294967295"},
        {"/Set-0002", "TrackSegment", "x", "TrackSegment cannot be edited"},
        {"/Set-0002", "0x8002", "x", "0x8002 cannot be edited"},
        {"/Set-0001", "PackageTracks", "x", "PackageTracks cannot be edited"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            edit(*document, c.path, c.name, c.text);
            ADD_FAILURE() << "accepted";
        } catch (const AAFError& error) {
            EXPECT_EQ(error.errorCase(), AAFError::Case::editRefused);
            EXPECT_EQ(error.text(), c.reason);
        }
    }
    EXPECT_TRUE(document->undoStack().undoStack().empty());
    // A name the header's fill cannot hold is refused by the save.
    edit(*document, "/Set-0001", "PackageName", std::string(200, 'L'));
    EXPECT_THROW(document->saveToURL(file_), AAFError);
    EXPECT_EQ(platform::readFile(file_), before);
}

// Strings are written whole, 8-bit text types as 8-bit text of their kind
// (no UTF-16, no terminator: the item's length ends it), and text an ISO7
// item cannot hold is refused.
TEST_F(MXFItemEdits, StringsAreWrittenWholeAndByTheirType) {
    platform::writeFileAtomically(file_, valuesMXF());
    auto document = Ostrel::openURL(file_);
    edit(*document, "/Set-0001", "ApplicationName", "Audio Mixdown (2)");
    edit(*document, "/Set-0004", "RFC5646SpokenLanguage", "fr-CA");
    edit(*document, "/Set-0005", "UTF8TextData", "Gr\u00f6\u00dfe");
    edit(*document, "/Set-0003", "FrameLayout", "SeparateFields");
    for (const auto& [path, name, text, reason] :
         {std::tuple<const char*, const char*, const char*, const char*>{
              "/Set-0004", "RFC5646SpokenLanguage", "fran\u00e7ais", "RFC5646SpokenLanguage needs ASCII text"},
          {"/Set-0001", "ApplicationVersion", "60.0.0.0.0", "ApplicationVersion cannot be edited"},
          {"/Set-0006", "RFC5646SpokenLanguage", "en", "RFC5646SpokenLanguage cannot be edited"}}) {
        SCOPED_TRACE(name);
        try {
            edit(*document, path, name, text);
            ADD_FAILURE() << "accepted";
        } catch (const AAFError& error) {
            EXPECT_EQ(error.text(), reason);
        }
    }
    document->saveToURL(file_);

    auto reopened = Ostrel::openURL(file_);
    EXPECT_EQ(textsOf(*reopened, "/Set-0001")["ApplicationName"].text, "Audio Mixdown (2)");
    EXPECT_EQ(reopened->findObject("/Set-0001")->properties.find(0x3C02)->data, AAFBytes(utf16be("Audio Mixdown (2)")));
    EXPECT_EQ(textsOf(*reopened, "/Set-0004")["RFC5646SpokenLanguage"].text, "fr-CA");
    EXPECT_EQ(reopened->findObject("/Set-0004")->properties.find(0x8001)->data, AAFBytes(bytesOf("fr-CA")));
    EXPECT_EQ(textsOf(*reopened, "/Set-0005")["UTF8TextData"].text, "Gr\u00f6\u00dfe");
    EXPECT_EQ(reopened->findObject("/Set-0005")->properties.find(0x8002)->data, AAFBytes(bytesOf("Gr\u00f6\u00dfe")));
    EXPECT_EQ(textsOf(*reopened, "/Set-0003")["FrameLayout"].text, "SeparateFields (1)");
    EXPECT_EQ(platform::readFile(file_).size(), valuesMXF().size()) << "the fill took up the changes";
}

// The text of one RegXML element, by its local name, among the children of
// the element that carries `instance` as its InstanceID: the reference
// dump's reading of an item of the set with that InstanceID. The dumps put
// each child on its own line, indented one step deeper than its parent.
std::optional<std::string> regxmlValue(const std::string& xml, const std::string& instance, const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(xml);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const auto indent = [](const std::string& line) { return line.find_first_not_of(' '); };
    const std::string id = "<r1:InstanceID>urn:uuid:" + instance + "</r1:InstanceID>";
    const auto at =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(id) != std::string::npos; });
    if (at == lines.end()) return std::nullopt;
    const std::size_t depth = indent(*at);
    auto first = at;
    while (first != lines.begin() && indent(*std::prev(first)) >= depth) --first;
    const std::string open = "<r1:" + name + ">", close = "</r1:" + name + ">";
    for (auto line = first; line != lines.end() && indent(*line) >= depth; ++line) {
        if (indent(*line) != depth || line->compare(depth, open.size(), open) != 0) continue;
        const auto end = line->find(close);
        if (end == std::string::npos) return std::nullopt;
        return line->substr(depth + open.size(), end - depth - open.size());
    }
    return std::nullopt;
}

// The character set of a string type's characters; none for another type.
AAFCharacterSet charsetOf(const AAFTypeDictionary& dictionary, const AAFTypeDef& def) {
    if (def.kind != AAFTypeKind::string) return AAFCharacterSet::none;
    const auto element = dictionary.resolved(def.element);
    if (!element || dictionary.type(*element).kind != AAFTypeKind::character) return AAFCharacterSet::none;
    return dictionary.type(*element).charset;
}

bool isEightBit(AAFCharacterSet charset) {
    return charset == AAFCharacterSet::ascii || charset == AAFCharacterSet::utf8;
}

// The text of 8-bit characters up to the first NUL; none where a byte is not
// one the set holds.
std::optional<std::string> eightBitText(AAFCharacterSet charset, std::span<const std::uint8_t> bytes) {
    const std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), std::uint8_t{0}));
    if (charset == AAFCharacterSet::ascii &&
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
        return std::nullopt;
    if (charset == AAFCharacterSet::utf8 && !platform::isValidUtf8(text)) return std::nullopt;
    return text;
}

// Whether a value of the type is bytes and nothing else: opaque data, an
// array of bytes, or an indirect value whose own type is such.
bool holdsBytes(const AAFTypeDictionary& dictionary, std::int32_t type, std::span<const std::uint8_t> bytes) {
    const auto resolved = dictionary.resolved(type);
    if (!resolved) return false;
    const AAFTypeDef& def = dictionary.type(*resolved);
    switch (def.kind) {
        case AAFTypeKind::opaque:
        case AAFTypeKind::stream:
            return true;
        case AAFTypeKind::fixedArray:
        case AAFTypeKind::variableArray:
        case AAFTypeKind::set: {
            const auto element = dictionary.resolved(def.element);
            return element && dictionary.type(*element).kind == AAFTypeKind::integer &&
                   dictionary.type(*element).size == 1;
        }
        case AAFTypeKind::indirect: {
            if (bytes.size() < 17) return false;
            const auto order = bytes[0] == 0x42 ? AAFByteOrder::big : AAFByteOrder::little;
            const auto inner =
                dictionary.typeIndexByID(AAFTypeTables::ulOfAuid(AAFAuid::fromData(bytes.subspan(1, 16)), order));
            return inner && holdsBytes(dictionary, *inner, bytes.subspan(17));
        }
        default:
            return false;
    }
}

bool isHex(std::string_view text) {
    return text.ends_with(" bytes)") || text.ends_with(" byte)");
}

// Every MXF file of the samples: no item of a registered type is shown as
// text it is not, as a bare count of bytes or as hex (but for values that are
// bytes, and 8-bit text holding bytes its character set does not), no dark
// item as text, and a set title is a class name. 8-bit text reads as its
// bytes up to the first NUL, a version record as five numbers, an empty batch
// as an empty list. Where a RegXML reference dump of the file is there, the
// integers, rationals and strings it records read the same.
TEST(MXFItemsSamples, EveryItemByItsType) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "mxf", tovrin::testing::withExtension({".mxf"}));
    std::size_t compared = 0;
    for (const fs::path& file : samples.files) {
        SCOPED_TRACE(file.string());
        std::unique_ptr<Ostrel> document;
        try {
            document = Ostrel::openURL(file);
        } catch (const AAFError&) {
            continue;  // refused with the toolkit's own error
        }
        std::string xml;
        if (const fs::path dump = file.parent_path() / "expected-regxml" / (file.stem().string() + ".xml");
            fs::exists(dump)) {
            std::ifstream in(dump);
            xml.assign(std::istreambuf_iterator<char>(in), {});
        }
        const auto& dictionary = document->typeDictionary();
        const auto primer = AAFMXF::documentPrimer(*document);
        for (const auto& [path, object] : document->objects()) {
            const std::string title = AAFMXF::objectTitle(object);
            EXPECT_TRUE(
                std::all_of(title.begin(), title.end(),
                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-'; }))
                << path << ": " << title;
            std::optional<std::string> instance;
            for (const AAFProperty& item : object.properties) {
                const AAFTypedText text = AAFMXF::itemText(*document, object, item);
                const AAFPropertyType type = AAFMXF::itemType(dictionary, primer, object, item.pid);
                const std::string name = AAFMXF::itemName(dictionary, primer, object, item.pid);
                SCOPED_TRACE(path + " " + name + " = " + text.text);
                EXPECT_FALSE(text.text.starts_with('<') && text.text.ends_with(" bytes>"));
                EXPECT_TRUE(platform::isValidUtf8(text.text));
                if (type.type == AAFTypeDef::kNone) {
                    EXPECT_TRUE(isHex(text.text));
                    EXPECT_FALSE(text.editable);
                    continue;
                }
                const auto resolved = dictionary.resolved(type.type);
                ASSERT_TRUE(resolved);
                const AAFTypeDef& def = dictionary.type(*resolved);
                const AAFCharacterSet charset = charsetOf(dictionary, def);
                const auto bytes = item.data.span();
                if (isHex(text.text)) {
                    EXPECT_TRUE(holdsBytes(dictionary, type.type, bytes) ||
                                (isEightBit(charset) && !eightBitText(charset, bytes)))
                        << "a value of type " << def.name << " shown as hex";
                    EXPECT_FALSE(text.editable);
                    continue;
                }
                if (isEightBit(charset)) {
                    EXPECT_EQ(text.text, eightBitText(charset, bytes));
                }
                if (def.kind != AAFTypeKind::string && text.typeName.find("String") == std::string::npos &&
                    item.data.size() >= 4) {
                    EXPECT_NE(text.text, AAFProperties::decodeUTF16String(item.data.span(), AAFByteOrder::big));
                }
                if (def.name == "ProductVersionType") {
                    EXPECT_TRUE(std::regex_match(text.text, std::regex("[0-9]+(\\.[0-9]+){4}")));
                }
                if ((def.kind == AAFTypeKind::variableArray || def.kind == AAFTypeKind::set) && bytes.size() == 8 &&
                    std::all_of(bytes.begin(), bytes.begin() + 4, [](std::uint8_t b) { return b == 0; })) {
                    EXPECT_TRUE(text.text == "[]" || text.text == "[0 refs]");
                }
                if (name == "InstanceID") instance = text.text.substr(std::string("urn:uuid:").size());
            }
            if (xml.empty() || !instance) continue;
            for (const AAFProperty& item : object.properties) {
                const std::string name = AAFMXF::itemName(dictionary, primer, object, item.pid);
                const AAFTypedText text = AAFMXF::itemText(*document, object, item);
                const AAFPropertyType type = AAFMXF::itemType(dictionary, primer, object, item.pid);
                const auto resolved = dictionary.resolved(type.type);
                const bool isString = resolved && dictionary.type(*resolved).kind == AAFTypeKind::string;
                if (text.typeName != "Rational" && !isString && !text.typeName.starts_with("UInt") &&
                    !text.typeName.starts_with("Int") && !text.typeName.starts_with("Length") &&
                    !text.typeName.starts_with("Position"))
                    continue;
                if (auto expected = regxmlValue(xml, *instance, name)) {
                    EXPECT_EQ(text.text, *expected) << path << " " << name;
                    ++compared;
                }
            }
        }
    }
    RecordProperty("compared", static_cast<int>(compared));
    EXPECT_GT(compared, 0u) << "no value was compared with a reference dump";
}

}  // namespace
}  // namespace tovrin::aaf
