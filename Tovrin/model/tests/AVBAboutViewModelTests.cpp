// The About view's texts and cards over injected sources, so that every
// fallback is reached; and the running program's own source.
#include <gtest/gtest.h>

#include <regex>

#include "Tovrin/model/AVBAboutViewModel.hpp"

namespace tovrin::test {

namespace {

using About = AVBAboutViewModel;

// A source with a value in every place.
AboutSource fullSource() {
    // No author, address or openURL is set here, so tests that use this source also see how the
    // author card falls back.
    AboutSource source;
    source.displayName = "Tovrin Display";
    source.applicationName = "tovrin-app";
    source.version = "0.1.0";
    source.revision = "e5b9d06";
    source.configuration = "Release";
    source.applicationID = "tovrin";
    source.copyright = "Copyright line";
    // A fixed moment instead of a real file time. Together with the formatter below it gives "at
    // 1700000000" on every machine, whatever its clock, locale or time zone.
    source.executableModified = [] { return platform::TimePoint(std::chrono::seconds(1700000000)); };
    source.formatDateTime = [](platform::TimePoint time) {
        return "at " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
    };
    // The binary's machine (62, shown as x86_64) differs on purpose from the running one below, so
    // that swapping the two rows would fail a test.
    source.executableMachine = [] { return std::optional<std::uint16_t>(62); };
    source.runningMachine = [] { return std::optional<std::string>("aarch64"); };
    source.glibcVersion = "2.36";
    source.qtVersion = "6.4";
    return source;
}

// The source with nothing known: every place empty, every reader failing.
AboutSource emptySource() {
    AboutSource source;
    source.executableModified = [] { return std::optional<platform::TimePoint>(); };
    // With no modification time there is nothing to format. If the model called this anyway,
    // "never used" would appear where the tests expect a dash.
    source.formatDateTime = [](platform::TimePoint) { return std::string("never used"); };
    source.executableMachine = [] { return std::optional<std::uint16_t>(); };
    source.runningMachine = [] { return std::optional<std::string>(); };
    return source;
}

// Returns a copy of the rows of the first card with this title. An unknown title gives an empty
// list, so a comparison with expected rows fails plainly, but front() on the result needs a title
// that exists.
std::vector<About::Row> rowsOf(const About& about, const std::string& title) {
    for (const auto& card : about.cards())
        if (card.title == title) return card.rows;
    return {};
}

}  // namespace

TEST(AboutViewModel, DisplayNameChain) {
    struct Case {
        // The display name wins if it is set at all, then the application name, then the fixed
        // "Tovrin". Only nullopt moves on to the next step; an empty string does not.
        std::optional<std::string> displayName, applicationName;
        std::string shown;
    };
    const Case cases[] = {
        {"Tovrin Display", "tovrin-app", "Tovrin Display"},
        {"", "tovrin-app", ""},  // an empty display name is still the name
        {std::nullopt, "tovrin-app", "tovrin-app"},
        {std::nullopt, std::nullopt, "Tovrin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Starting from the empty source leaves the two names as the only inputs that vary.
        AboutSource source = emptySource();
        source.displayName = c.displayName;
        source.applicationName = c.applicationName;
        const About about(source);
        EXPECT_EQ(about.appDisplayName(), c.shown);
        // The first card is titled with the shown name, which is why the next line can look its
        // rows up by that same name, even when it is empty.
        EXPECT_EQ(about.cards().front().title, c.shown);
        EXPECT_EQ(rowsOf(about, c.shown).front(), (About::Row{"Name", c.shown, false}));
    }
}

TEST(AboutViewModel, EveryMissingValueIsADash) {
    const About empty(emptySource());
    const std::string dash = "\u2014";
    EXPECT_EQ(empty.versionText(), dash);
    EXPECT_EQ(empty.buildText(), dash);
    EXPECT_EQ(empty.configurationText(), dash);
    EXPECT_EQ(empty.builtDateText(), dash);
    EXPECT_EQ(empty.applicationIDText(), dash);
    EXPECT_EQ(empty.executableArchitecturesText(), dash);
    EXPECT_EQ(empty.runningArchitectureText(), dash);
    EXPECT_EQ(empty.copyrightText(), "Copyright \u00A9 the Tovrin developers");
    // No readers at all count as failing ones.
    const About bare(AboutSource{});
    EXPECT_EQ(bare.builtDateText(), dash);
    EXPECT_EQ(bare.executableArchitecturesText(), dash);
    EXPECT_EQ(bare.runningArchitectureText(), dash);

    const About full(fullSource());
    // Vectors compare element by element, so this pins the order of the rows as well as their
    // contents. "Built" passes through both callables: the reader gives the time and the formatter
    // turns it into "at 1700000000".
    EXPECT_EQ(rowsOf(full, "Tovrin Display"), (std::vector<About::Row>{
                                                  {"Name", "Tovrin Display", false},
                                                  {"Version", "0.1.0", true},
                                                  {"Build", "e5b9d06", true},
                                                  {"Configuration", "Release", false},
                                                  {"Built", "at 1700000000", false},
                                                  {"Application ID", "tovrin", true},
                                                  {"Copyright", "Copyright line", false},
                                              }));
    // With both names missing, the card is found under the last fallback, "Tovrin". Missing values
    // keep their rows and show a dash; no row is dropped.
    EXPECT_EQ(rowsOf(About(emptySource()), "Tovrin"),
              (std::vector<About::Row>{
                  {"Name", "Tovrin", false},
                  {"Version", dash, true},
                  {"Build", dash, true},
                  {"Configuration", dash, false},
                  {"Built", dash, false},
                  {"Application ID", dash, true},
                  {"Copyright", "Copyright \u00A9 the Tovrin developers", false},
              }));
}

TEST(AboutViewModel, Architectures) {
    // Numbers without a name are shown in lower-case hex without padding: 18 becomes 0x12 and
    // 0xBEEF becomes 0xbeef. Zero is treated the same way and gives 0x0, since the dash is kept
    // for a machine that could not be read.
    const std::pair<unsigned, std::string> names[] = {
        {3, "i386"}, {40, "arm"}, {62, "x86_64"}, {183, "aarch64"}, {18, "0x12"}, {0, "0x0"}, {0xBEEF, "0xbeef"},
    };
    for (const auto& [machine, name] : names) EXPECT_EQ(About::cpuTypeName(machine), name);

    const About full(fullSource());
    // "Binary" is the number 62 put through cpuTypeName, while "Running" shows its string as
    // given. "Deployment" joins the glibc and Qt versions, each followed by a plus sign.
    EXPECT_EQ(rowsOf(full, "Architectures"), (std::vector<About::Row>{
                                                 {"Binary", "x86_64", true},
                                                 {"Running", "aarch64", true},
                                                 {"Deployment", "Linux (glibc 2.36+, Qt 6.4+)", false},
                                             }));
}

TEST(AboutViewModel, ElfHeaders) {
    // Builds the start of an ELF file. Byte 5 (data) gives the byte order, 1 for little-endian and
    // 2 for big-endian; bytes 18 and 19 hold the machine number and are passed in file order.
    auto header = [](std::uint8_t data, std::uint8_t first, std::uint8_t second, std::size_t size = 64) {
        std::vector<std::uint8_t> bytes(size, 0);
        const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, data, 1};
        // The copy is capped at the vector's size so that a header shorter than seven bytes is not
        // overrun.
        std::copy(std::begin(ident), std::begin(ident) + std::min<std::size_t>(size, 7), bytes.begin());
        // Both machine bytes exist only from 20 bytes up. At size 19 neither is written.
        if (size > 19) {
            bytes[18] = first;
            bytes[19] = second;
        }
        return bytes;
    };
    EXPECT_EQ(elfMachine(header(1, 62, 0)), 62);    // little-endian x86-64
    EXPECT_EQ(elfMachine(header(1, 183, 0)), 183);  // little-endian AArch64
    // Big-endian puts the high byte first: 0 * 256 + 21 = 21. Read in the wrong order, the same
    // bytes would give 21 * 256 = 5376.
    EXPECT_EQ(elfMachine(header(2, 0, 21)), 21);    // big-endian PowerPC 64
    // Twenty bytes is the shortest input that still holds the whole machine field, so this and the
    // next line mark the two sides of the limit.
    EXPECT_EQ(elfMachine(header(1, 62, 0, 20)), 62);
    EXPECT_EQ(elfMachine(header(1, 62, 0, 19)), std::nullopt);  // truncated
    EXPECT_EQ(elfMachine(header(0, 62, 0)), std::nullopt);      // no byte order
    // Longer than 20 bytes, so it is refused for lacking the ELF magic and not for its length.
    const std::string script = "#!/bin/sh\necho not an executable of ours\n";
    EXPECT_EQ(elfMachine({reinterpret_cast<const std::uint8_t*>(script.data()), script.size()}), std::nullopt);
    EXPECT_EQ(elfMachine({}), std::nullopt);
}

TEST(AboutViewModel, CardsInOrder) {
    const About about(fullSource());
    const auto cards = about.cards();
    std::vector<std::string> titles;
    for (const auto& card : cards) titles.push_back(card.title);
    // What this build does not contain has no card.
    EXPECT_EQ(titles, (std::vector<std::string>{"Tovrin Display", "Author", "Architectures", "Qt", "Libraries",
                                                "OpenTimelineIO"}));
    // The source names no author, so the card body falls back to this text.
    EXPECT_EQ(cards[1].body, "The Tovrin developers");
    EXPECT_TRUE(cards[1].links.empty());  // no addresses given at build time
    EXPECT_EQ(cards[3].rows, (std::vector<About::Row>{{"UI", "Qt Widgets + Qt GUI", false}}));
    EXPECT_EQ(cards[4].rows, (std::vector<About::Row>{{"libxml2", "MIT License", false},
                                                      {"libzip", "BSD 3-Clause License", false},
                                                      {"ICU", "Unicode License", false},
                                                      {"nlohmann/json", "MIT License (compiled in)", false}}));
    // An assertion, because the index check further down relies on exactly four disclosures in
    // this card.
    ASSERT_EQ(cards[4].disclosures.size(), 4u);
    for (const auto& disclosure : cards[4].disclosures) EXPECT_FALSE(disclosure.text.empty()) << disclosure.label;
    const auto& otio = cards[5];
    EXPECT_EQ(otio.rows, (std::vector<About::Row>{{"Component", "OpenTimelineIO (JSON schema)", false},
                                                  {"License", "Apache License 2.0", false}}));
    EXPECT_EQ(otio.notice,
              "OpenTimelineIO\nCopyright Contributors to the OpenTimelineIO project\nhttps://opentimeline.io\n\n"
              "Licensed under the Apache License, Version 2.0.");
    // Stops the test here if the count is wrong, as indexing past the end below would be undefined
    // behaviour.
    ASSERT_EQ(otio.links.size(), 2u);
    EXPECT_EQ(otio.links[0].title, "OpenTimelineIO core");
    EXPECT_EQ(otio.links[1].title, "Apache License 2.0");
    ASSERT_EQ(otio.disclosures.size(), 1u);
    EXPECT_EQ(otio.disclosures[0].label, "Apache License 2.0 full text");
    EXPECT_NE(otio.disclosures[0].text.find("Apache License"), std::string_view::npos);
    // Disclosures are numbered across the cards.
    EXPECT_EQ(otio.disclosures[0].index, 4u);
    // The Libraries card takes indexes 0 to 3 and OpenTimelineIO takes 4, five in total. These are
    // the indexes that isExpanded and setExpanded work with, so adding a disclosure to an earlier
    // card shifts the later ones.
    EXPECT_EQ(about.disclosureCount(), 5u);
}

TEST(AboutViewModel, AuthorLinksOnlyWithAddresses) {
    AboutSource source = fullSource();
    std::vector<std::string> opened;
    // Records the address instead of opening it. The list is captured by reference, so it has to
    // outlive every model that uses this source.
    source.openURL = [&opened](const std::string& url) { opened.push_back(url); };
    {
        const About about(source);
        // No site address is set yet, so this call must open nothing. The two links after it have
        // built-in addresses and work without any setup.
        about.open(About::Link::authorSite);
        about.open(About::Link::otioCore);
        about.open(About::Link::apacheLicense);
        EXPECT_EQ(opened, (std::vector<std::string>{"https://github.com/AcademySoftwareFoundation/OpenTimelineIO",
                                                    "https://www.apache.org/licenses/LICENSE-2.0"}));
    }
    // Each address that is set adds a link to the author card. The chat link takes its title from
    // the source, while the site link is always "Support site".
    source.authorSiteURL = "https://example.org/site";
    source.authorChatURL = "https://example.org/chat";
    source.authorChatTitle = "Matrix";
    source.author = "A. Author";
    const About about(source);
    const auto author = about.cards()[1];
    EXPECT_EQ(author.body, "A. Author");
    ASSERT_EQ(author.links.size(), 2u);
    EXPECT_EQ(author.links[0].title, "Support site");
    EXPECT_EQ(author.links[1].title, "Matrix");
    // Drops the addresses recorded by the first block so that the final comparison sees only the
    // author links.
    opened.clear();
    // The link value from the card goes straight back into open(), which shows that what the card
    // offers leads to the right address.
    about.open(author.links[0].link);
    about.open(author.links[1].link);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/site", "https://example.org/chat"}));
}

TEST(AboutViewModel, DisclosuresCollapseAtEachPresentation) {
    About about(fullSource());
    for (std::size_t i = 0; i < about.disclosureCount(); ++i) EXPECT_FALSE(about.isExpanded(i));
    about.setExpanded(0, true);
    about.setExpanded(4, true);
    // Valid indexes run from 0 to 4 here, so 99 has to be ignored without disturbing the others.
    about.setExpanded(99, true);  // none such: nothing
    EXPECT_TRUE(about.isExpanded(0));
    EXPECT_FALSE(about.isExpanded(1));
    EXPECT_TRUE(about.isExpanded(4));
    // Presenting the view again clears the expanded state, including that of 0 and 4 set above.
    about.present();
    for (std::size_t i = 0; i < about.disclosureCount(); ++i) EXPECT_FALSE(about.isExpanded(i));
}

TEST(AboutViewModel, KeysActAsDone) {
    using Key = About::Key;
    for (Key key : {Key::returnKey, Key::enter, Key::escape}) {
        // A new flag for each key, since a handled key sets it to false. It is declared before the
        // model because the binding writes through to it.
        bool presented = true;
        const About about(fullSource(), Binding<bool>::over(presented));
        EXPECT_TRUE(about.pressKey(key));
        EXPECT_FALSE(presented);
    }
    bool presented = true;
    const About about(fullSource(), Binding<bool>::over(presented));
    // An unhandled key returns false and leaves the view presented.
    EXPECT_FALSE(about.pressKey(Key::other));
    EXPECT_TRUE(presented);
}

// The running program: an ELF executable on the machine it runs on, built
// against this system's C library and Qt.
TEST(AboutViewModel, TheRunningProgram) {
    const About about(systemAboutSource());
    // The real values depend on the machine running the test, so these checks only require that
    // each reader found something.
    EXPECT_NE(about.executableArchitecturesText(), "\u2014");
    EXPECT_NE(about.runningArchitectureText(), "\u2014");
    EXPECT_NE(about.builtDateText(), "\u2014");
    // This literal must change together with the program's version.
    EXPECT_EQ(about.versionText(), "0.1.0");
    // The whole text has to match. The major versions, glibc 2 and Qt 6, are fixed, while any
    // minor version passes; the escaped plus signs are literal.
    EXPECT_TRUE(std::regex_match(about.deploymentText(), std::regex(R"(Linux \(glibc 2\.\d+\+, Qt 6\.\d+\+\))")))
        << about.deploymentText();
}

}  // namespace tovrin::test
