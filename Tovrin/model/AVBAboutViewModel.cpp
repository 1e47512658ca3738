/*
 * Turns an `AboutSource` into the texts, cards and links of the About sheet. The text getters read
 * the source through optionals and callbacks and fall back to a dash or a built-in text, and
 * `cards()` gathers their results into new cards on each call. The only state that changes here is
 * `expanded_`, one flag per disclosure, addressed by the running index that `cards()` gives out.
 * Links go out through the source's `openURL`, and closing goes through the `isPresented_`
 * binding.
 */
#include "Tovrin/model/AVBAboutViewModel.hpp"

#include <cstdio>

#include "Tovrin/model/BuildInfo.hpp"

namespace tovrin {

namespace {

using BuildInfo::LicenceText;

constexpr std::string_view fallbackName = "Tovrin";
constexpr std::string_view builtInCopyright = "Copyright \u00A9 the Tovrin developers";
constexpr std::string_view builtInAuthor = "The Tovrin developers";

// One row and one disclosure of the "Libraries" card. `text` is only a key: the licence itself is
// fetched by `BuildInfo::licenceText` when the cards are built. An entry added to the table also
// raises `disclosureTotal`, and with it the size of `expanded_`.
struct Library {
    std::string_view name;
    std::string_view licence;
    LicenceText text;
};

// What this build links from the system's packages, or compiles in.
constexpr Library libraries[] = {
    {"libxml2", "MIT License", LicenceText::libxml2},
    {"libzip", "BSD 3-Clause License", LicenceText::libzip},
    {"ICU", "Unicode License", LicenceText::icu},
    {"nlohmann/json", "MIT License (compiled in)", LicenceText::nlohmannJson},
};

// Each disclosure of `cards()`, in order.
constexpr std::size_t disclosureTotal = std::size(libraries) + 1;

// Sets only the heading; the sections a caller leaves alone stay empty or unset.
AVBAboutViewModel::Card titled(std::string title, std::string symbol) {
    AVBAboutViewModel::Card card;
    card.title = std::move(title);
    card.symbol = std::move(symbol);
    return card;
}

// Absent values become the dash of `missingText`, so a row keeps its place in the card instead of
// vanishing.
std::string orMissing(const std::optional<std::string>& value) {
    return value ? *value : std::string(AVBAboutViewModel::missingText);
}

}  // namespace

// Four libraries and the Apache text give five flags, all false. The parentheses matter: they pick
// the vector's count-and-value constructor, where braces would mean a list of flags.
AVBAboutViewModel::AVBAboutViewModel(AboutSource source, Binding<bool> isPresented)
    : source_(std::move(source)), isPresented_(std::move(isPresented)), expanded_(disclosureTotal, false) {}

std::string AVBAboutViewModel::appDisplayName() const {
    if (source_.displayName) return *source_.displayName;
    if (source_.applicationName) return *source_.applicationName;
    return std::string(fallbackName);
}

std::string AVBAboutViewModel::versionText() const {
    return orMissing(source_.version);
}

// The "Build" row shows the source's revision.
std::string AVBAboutViewModel::buildText() const {
    return orMissing(source_.revision);
}

std::string AVBAboutViewModel::configurationText() const {
    return orMissing(source_.configuration);
}

// Both callbacks are tested first because calling an empty `std::function` throws. A modification
// time that cannot be read also ends as the dash.
std::string AVBAboutViewModel::builtDateText() const {
    if (!source_.executableModified || !source_.formatDateTime) return std::string(missingText);
    const auto modified = source_.executableModified();
    return modified ? source_.formatDateTime(*modified) : std::string(missingText);
}

std::string AVBAboutViewModel::applicationIDText() const {
    return orMissing(source_.applicationID);
}

std::string AVBAboutViewModel::copyrightText() const {
    return source_.copyright ? *source_.copyright : std::string(builtInCopyright);
}

std::string AVBAboutViewModel::authorText() const {
    return source_.author ? *source_.author : std::string(builtInAuthor);
}

// Known machine numbers get a name and others are written in hexadecimal, so 62 gives "x86_64" and
// 243 gives "0xf3". With a 32-bit `unsigned` the longest result is "0xffffffff", which with its
// terminator takes 11 of the 16 characters.
std::string AVBAboutViewModel::cpuTypeName(unsigned machine) {
    switch (machine) {
        case 3:
            return "i386";
        case 40:
            return "arm";
        case 62:
            return "x86_64";
        case 183:
            return "aarch64";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "0x%x", machine);
            return text;
        }
    }
}

// A missing callback and a callback that returns nothing are treated alike: both show the dash.
std::string AVBAboutViewModel::executableArchitecturesText() const {
    const auto machine = source_.executableMachine ? source_.executableMachine() : std::nullopt;
    return machine ? cpuTypeName(*machine) : std::string(missingText);
}

std::string AVBAboutViewModel::runningArchitectureText() const {
    return orMissing(source_.runningMachine ? source_.runningMachine() : std::nullopt);
}

// Both versions are joined in as they stand, so "2.39" and "6.4" would read "Linux (glibc 2.39+,
// Qt 6.4+)".
std::string AVBAboutViewModel::deploymentText() const {
    return "Linux (glibc " + source_.glibcVersion + "+, Qt " + source_.qtVersion + "+)";
}

// `disclosure` counts across the cards, not within one, since its values index `expanded_`. The
// number of disclosures made here must stay equal to `disclosureTotal`: one beyond it could not be
// expanded, because `setExpanded` ignores it.
std::vector<AVBAboutViewModel::Card> AVBAboutViewModel::cards() const {
    std::vector<Card> cards;
    std::size_t disclosure = 0;

    Card application = titled(appDisplayName(), "app.badge");
    // The third value of each row is `monospaced`, set for the version, build and application ID.
    application.rows = {
        {"Name", appDisplayName(), false},     {"Version", versionText(), true},
        {"Build", buildText(), true},          {"Configuration", configurationText(), false},
        {"Built", builtDateText(), false},     {"Application ID", applicationIDText(), true},
        {"Copyright", copyrightText(), false},
    };
    cards.push_back(std::move(application));

    Card author = titled("Author", "person.crop.circle");
    author.body = authorText();
    // The author buttons appear only when their address exists, the same condition under which
    // `url()` returns one, so neither button is a dead end.
    if (source_.authorSiteURL) author.links.push_back({"Support site", Link::authorSite});
    if (source_.authorChatURL) author.links.push_back({source_.authorChatTitle, Link::authorChat});
    cards.push_back(std::move(author));

    Card architectures = titled("Architectures", "cpu");
    architectures.rows = {
        {"Binary", executableArchitecturesText(), true},
        {"Running", runningArchitectureText(), true},
        {"Deployment", deploymentText(), false},
    };
    cards.push_back(std::move(architectures));

    Card qt = titled("Qt", "square.stack.3d.up");
    qt.note =
        "The user interface uses Qt 6, linked from the system's packages under Qt's terms (GNU LGPL version 3). "
        "This application neither modifies nor redistributes it.";
    qt.rows = {{"UI", "Qt Widgets + Qt GUI", false}};
    cards.push_back(std::move(qt));

    Card linked = titled("Libraries", "shippingbox");
    linked.note =
        "Linked from the system's packages, each under its own licence; nlohmann/json is compiled in from its "
        "headers. Each licence text is the package's copyright file.";
    // The four libraries take disclosure indices 0 to 3 in table order. Each disclosure holds only
    // a view of its licence text, so the storage behind `BuildInfo::licenceText` must outlive the
    // returned cards.
    for (const auto& library : libraries) {
        linked.rows.push_back({std::string(library.name), std::string(library.licence), false});
        linked.disclosures.push_back(
            {std::string(library.name) + " copyright file", BuildInfo::licenceText(library.text), disclosure++});
    }
    cards.push_back(std::move(linked));

    Card otio = titled("OpenTimelineIO", "doc.badge.gearshape");
    otio.note =
        "The OTIO exports write hand-built JSON with the serialized schema names of OpenTimelineIO (Timeline, Track, "
        "Clip, Gap, Marker, RationalTime, \u2026) for interchange with Dravis and with Avid-flavoured workflows. "
        "Neither the OpenTimelineIO runtime nor its language bindings are linked into this application.";
    otio.rows = {{"Component", "OpenTimelineIO (JSON schema)", false}, {"License", "Apache License 2.0", false}};
    otio.notice =
        "OpenTimelineIO\nCopyright Contributors to the OpenTimelineIO project\nhttps://opentimeline.io\n\n"
        "Licensed under the Apache License, Version 2.0.";
    otio.links = {{"OpenTimelineIO core", Link::otioCore}, {"Apache License 2.0", Link::apacheLicense}};
    // Takes the last index, 4, after the libraries. Moving this card before them would shift all
    // the indices.
    otio.disclosures.push_back(
        {"Apache License 2.0 full text", BuildInfo::licenceText(LicenceText::apache2), disclosure++});
    cards.push_back(std::move(otio));
    return cards;
}

// An index out of range reads as collapsed.
bool AVBAboutViewModel::isExpanded(std::size_t disclosure) const {
    return disclosure < expanded_.size() && expanded_[disclosure];
}

// An index out of range is ignored rather than growing the vector, so `disclosureCount()` stays
// fixed.
void AVBAboutViewModel::setExpanded(std::size_t disclosure, bool expanded) {
    if (disclosure < expanded_.size()) expanded_[disclosure] = expanded;
}

// To be called for each new showing of the sheet; otherwise the flags of the last one remain. The
// size does not change.
void AVBAboutViewModel::present() {
    expanded_.assign(disclosureTotal, false);
}

// The two author addresses come from the source and may be absent; the other two are constants.
std::optional<std::string> AVBAboutViewModel::url(Link link) const {
    switch (link) {
        case Link::authorSite:
            return source_.authorSiteURL;
        case Link::authorChat:
            return source_.authorChatURL;
        case Link::otioCore:
            return std::string(otioCoreURL);
        case Link::apacheLicense:
            return std::string(apacheLicenseURL);
    }
    // Reached only by a value that is none of the enumerators.
    return std::nullopt;
}

// Does nothing when the link has no address or the source has no `openURL`.
void AVBAboutViewModel::open(Link link) const {
    const auto address = url(link);
    if (address && source_.openURL) source_.openURL(*address);
}

// False for `Key::other` leaves the sheet open and tells the caller that the key was not used
// here.
bool AVBAboutViewModel::pressKey(Key key) const {
    if (key == Key::other) return false;
    done();
    return true;
}

}  // namespace tovrin
