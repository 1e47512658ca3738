// Installing into a desktop as `./run.sh --install-desktop` does, into a
// temporary prefix, and reading the result back as the desktop would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QMimeDatabase>
#include <QStandardPaths>

#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "aaf/Ostrel.hpp"
#include "avb/Kelmar.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;

namespace {

int run(const std::string& command) {
    return std::system(command.c_str());
}

std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// One case per process: QMimeDatabase reads the data folders once.
TEST(DesktopInstall, TheInstalledTypesNameEachKindOfFile) {
    tovrin::testing::TempDir prefix("tovrin-prefix");
    const fs::path script = fs::path(TOVRIN_APP_SOURCE_DIR) / "desktop-integration.sh";
    ASSERT_EQ(run("bash " + quoted(script) + " install " + quoted(prefix.path()) + " " + quoted(TOVRIN_BINARY) +
                  " >/dev/null"),
              0);
    const fs::path desktop = prefix / "share/applications/tovrin.desktop";
    ASSERT_TRUE(fs::exists(prefix / "bin/tovrin"));
    ASSERT_TRUE(fs::exists(prefix / "share/mime/mime.cache"));
    ASSERT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps/tovrin.svg"));
    const std::string entry = readText(desktop);
    EXPECT_NE(entry.find("Exec=" + (prefix / "bin/tovrin").string() + " %f"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=application/x-avid-bin;application/x-aaf;application/mxf;application/x-xmeml;"),
              std::string::npos);
    EXPECT_EQ(run("desktop-file-validate " + quoted(desktop)), 0);

    // The files, named as a user might name them.
    tovrin::testing::TempDir files;
    writeFile(files / "Reel 3.avb", binBytes(reelObjects(), reelRoot));
    writeFile(files / "Reel 3.dat", binBytes(reelObjects(), reelRoot));
    avb::Kelmar::newBin(avb::AVBByteOrder::big)->save(files / "big.dat");
    aaf::Ostrel::makeEmpty()->saveToURL(files / "Edit.aaf");
    // Qt 6.4 trusts a lone "*.xml" pattern, and lets the system's "<?xml" magic
    // override a user-installed one, so the content test is shown on a
    // document without a declaration or an extension.
    std::string body = xmemlText(1);
    writeText(files / "cut", body.substr(body.find("<!DOCTYPE")));
    writeText(files / "plain.xml", "<?xml version=\"1.0\"?>\n<root><item/></root>\n");
    const bool haveMXF = makeMXF(files / "clip.mxf");

    setenv("XDG_DATA_HOME", (prefix / "share").c_str(), 1);
    setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
    QMimeDatabase types;
    struct Case {
        const char* file;
        const char* type;
    };
    std::vector<Case> cases = {{"Reel 3.avb", "application/x-avid-bin"}, {"Reel 3.dat", "application/x-avid-bin"},
                               {"big.dat", "application/x-avid-bin"},    {"Edit.aaf", "application/x-aaf"},
                               {"cut", "application/x-xmeml"},           {"plain.xml", "application/xml"}};
    if (haveMXF)
        cases.push_back({"clip.mxf", "application/mxf"});
    else
        ADD_FAILURE() << "ffmpeg could not make an MXF file";
    for (const auto& c : cases) {
        const auto found = types.mimeTypeForFile(QString::fromStdString((files / c.file).string()));
        EXPECT_EQ(found.name().toStdString(), c.type) << c.file;
    }
    EXPECT_TRUE(types.mimeTypeForName("application/x-aaf").inherits("application/x-ole-storage"));
    EXPECT_TRUE(types.mimeTypeForName("application/x-xmeml").inherits("application/xml"));

    ASSERT_EQ(run("bash " + quoted(script) + " uninstall " + quoted(prefix.path()) + " >/dev/null"), 0);
    EXPECT_FALSE(fs::exists(prefix / "bin/tovrin"));
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_FALSE(fs::exists(prefix / "share/mime/packages/tovrin.xml"));
}

}  // namespace tovrin::test
