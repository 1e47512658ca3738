#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tovrin/model/AboutSource.hpp"
#include "Tovrin/model/Binding.hpp"

namespace tovrin {

// The About sheet: a header with the application's name and "Done" over a
// column of cards naming the program and its build, its architectures and
// what this build contains and uses, with their licence texts in
// disclosures that start collapsed at each presentation.
class AVBAboutViewModel {
public:
    struct Row {
        std::string label;
        std::string value;
        bool monospaced = false;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // The link buttons; each opens one constant address.
    enum class Link { authorSite, authorChat, otioCore, apacheLicense };
    struct LinkButton {
        std::string title;
        Link link;
    };

    struct Disclosure {
        std::string label;
        std::string_view text;
        std::size_t index;  // among every disclosure of the view, in order
    };

    struct Card {
        std::string title;
        // The symbol before the title, by its platform symbol name.
        std::string symbol;
        std::optional<std::string> note;  // first in the card
        std::optional<std::string> body;  // a line in body text
        std::vector<Row> rows;
        std::optional<std::string> notice;
        std::vector<LinkButton> links;
        std::vector<Disclosure> disclosures;
    };

    enum class Key { returnKey, enter, escape, other };

    static constexpr std::string_view tagline = "Avid bin inspector \u00B7 powered by Kelmar";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view missingText = "\u2014";
    static constexpr std::string_view otioCoreURL = "https://github.com/AcademySoftwareFoundation/OpenTimelineIO";
    static constexpr std::string_view apacheLicenseURL = "https://www.apache.org/licenses/LICENSE-2.0";
    static constexpr int minimumWidth = 520;
    static constexpr int minimumHeight = 480;
    static constexpr int idealWidth = 560;
    static constexpr int idealHeight = 620;

    explicit AVBAboutViewModel(AboutSource source, Binding<bool> isPresented = {});

    // The display name, else the application name, else "Tovrin".
    std::string appDisplayName() const;
    std::string versionText() const;
    std::string buildText() const;
    std::string configurationText() const;
    std::string builtDateText() const;
    std::string applicationIDText() const;
    std::string copyrightText() const;
    std::string authorText() const;
    std::string executableArchitecturesText() const;
    std::string runningArchitectureText() const;
    std::string deploymentText() const;
    // By ELF machine number: "x86_64", "aarch64", … or "0x" and hexadecimal.
    static std::string cpuTypeName(unsigned machine);

    // Worked out afresh each time: nothing is kept between presentations.
    std::vector<Card> cards() const;
    std::size_t disclosureCount() const { return expanded_.size(); }
    bool isExpanded(std::size_t disclosure) const;
    void setExpanded(std::size_t disclosure, bool expanded);
    // A new presentation: every disclosure collapsed.
    void present();

    // The address a link opens, none for an author link the build has no address for.
    std::optional<std::string> url(Link link) const;
    void open(Link link) const;
    // "Done".
    void done() const { isPresented_.write(false); }
    // Return, Enter and Escape act as "Done"; true when the key was one of them.
    bool pressKey(Key key) const;

private:
    AboutSource source_;
    Binding<bool> isPresented_;
    std::vector<bool> expanded_;
};

}  // namespace tovrin
