// The jumps a property row starts: to an object, into references, into a
// list level, and to the objects sharing a MobID.
#include <gtest/gtest.h>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/Kelmar.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

using avb::AVBValue;
using avb::TreeSelection;

namespace {

// Turns a selection into its encoded path text, so that a failure prints something readable such
// as "c:5".
std::string encoded(const OptionalSelection& selection) {
    return selection ? avb::AVBBrowsePath::encode(*selection) : "none";
}

class JumpTest : public ::testing::Test {
protected:
    void open(const std::vector<FixtureObject>& objects, std::uint32_t root) {
        writeFile(dir_ / "Reel 3.avb", binBytes(objects, root));
        rig_->openFile(dir_ / "Reel 3.avb");
        ASSERT_TRUE(rig_->document());
    }
    DocumentModel& m() { return *rig_; }
    // The newest toast. There must be at least one, since back() on an empty list is undefined.
    const ToastItem& banner() { return m().toasts().back(); }

    tovrin::testing::TempDir dir_;
    ModelRig rig_;
};

// Four source clips, three of them sharing one MobID, under a bin.
std::vector<FixtureObject> mobObjects() {
    auto clip = [](std::uint32_t hi, std::uint32_t lo) {
        return object("SCLP", props({{"mob_id_hi", AVBValue::uint(hi)},
                                     {"mob_id_lo", AVBValue::uint(lo)},
                                     {"media_kind_id", AVBValue::int_(1)}}));
    };
    // Objects are numbered from 1 in this order, so the bin is object 5, the root passed to
    // open(). It lists only clips 1 and 4; clips 2 and 3 are still expected among the matches, so
    // the search cannot be limited to the bin's items.
    return {
        clip(1, 2),
        clip(1, 2),
        clip(1, 2),
        clip(3, 4),
        object("ABIN", props({{"items", AVBValue::list({props({{"mob", AVBValue::ref(1)}}),
                                                        props({{"mob", AVBValue::ref(4)}})})}})),
    };
}

}  // namespace

TEST_F(JumpTest, ReferencesJumpOrOpenALevel) {
    open(reelObjects(), reelRoot);
    const auto token = m().browserFocusToken();
    // The path stays one level long after this jump, yet the focus token still moves on, so the
    // browser takes the focus either way.
    m().openObject(12);
    EXPECT_EQ(m().statusMessage(), "Opened #12");
    EXPECT_EQ(m().browserFocusToken(), token + 1);
    ASSERT_EQ(m().browsePath().size(), 1u);

    // One reference jumps to it; several open a level of them.
    m().openPropertyRefs(TreeSelection::chunk(reelComposition), "attributes");
    EXPECT_EQ(m().statusMessage(), "Opened #5");
    EXPECT_EQ(encoded(m().browsePath().back()), "c:5");
    m().openPropertyRefs(TreeSelection::chunk(4), "items");
    EXPECT_EQ(m().statusMessage(), "Opened items (3)");
    // A level of references is encoded as "r:", its owner and the property name, here the items of
    // object 4. The selection then lands on object 1.
    EXPECT_EQ(encoded(m().browsePath().back()), "r:c:4|items");
    EXPECT_EQ(encoded(m().selection()), "c:1");

    // Jumping to an object already on the path cuts the path back to it.
    m().openObject(5);
    EXPECT_EQ(encoded(m().browsePath().back()), "c:5");
    // The list level lay after object 5 on the path, so this jump goes back, and the slide is -1
    // rather than 1.
    EXPECT_EQ(m().browseSlide(), -1);

    m().browseIntoList(TreeSelection::propertyRefs(TreeSelection::chunk(12), "items"));
    EXPECT_EQ(m().statusMessage(), "Opened r:c:12|items");
    EXPECT_EQ(m().browseSlide(), 1);

    const auto path = m().browsePath();
    const QString status = m().statusMessage();
    // Objects count from 1 and the reel bin has 12, so neither 0 nor 99 names one. Such a jump
    // must leave both path and status alone.
    for (std::uint32_t nowhere : {0u, 99u}) {
        m().openObject(nowhere);
        EXPECT_EQ(m().browsePath(), path);
        EXPECT_EQ(m().statusMessage(), status);
    }
}

TEST_F(JumpTest, MobIDMatches) {
    open(mobObjects(), 5);
    const auto properties = [&](std::uint32_t n) { return m().document()->chunk(n).properties; };

    // Nothing is excluded, so object 4 finds itself; a single match is opened directly instead of
    // as a list of one.
    m().showMobIDMatches(properties(4), std::nullopt);
    EXPECT_EQ(m().statusMessage(), "Opened #4");  // only itself: a jump
    m().showMobIDMatches(properties(1), std::nullopt);
    EXPECT_EQ(m().statusMessage(), "MobID \u00B7 3 matches");
    // The key joins the high and low halves, each padded to eight digits, so 1 and 2 give
    // 00000001-00000002.
    EXPECT_EQ(m().browsePath().back(), TreeSelection::mobMatches("00000001-00000002"));

    // Repeats a whole cluster, which may be several code points, so that length in characters and
    // length in code points can differ.
    auto longKey = [](const std::string& cluster, int count) {
        std::string key;
        for (int i = 0; i < count; ++i) key += cluster;
        return key;
    };
    struct Case {
        const char* name;
        avb::AVBPropertyMap properties;
        std::optional<std::uint32_t> excluding;
        std::string status;  // empty: unchanged
        QString banner;
    };
    // A key of up to 40 characters is shown whole; a longer one is cut to 37 and an ellipsis.
    // Characters are counted as clusters: 41 times "e" with a combining accent is 82 code points,
    // yet it is cut after 37 clusters, never between a letter and its accent. Excluding object 4
    // removes the only match for its key.
    const Case cases[] = {
        {"no MobID", props({{"name", text("x")}}), std::nullopt, "", "No mob_id on this object"},
        {"no other object", properties(4), 4u, "No MobID matches for 00000003-00000004",
         "No other chunks share this MobID"},
        {"a key of 41 characters", props({{"mob_id", text(longKey("k", 41))}}), std::nullopt,
         "No MobID matches for " + longKey("k", 37) + "\u2026", "No other chunks share this MobID"},
        {"a key of 40 characters", props({{"mob_id", text(longKey("k", 40))}}), std::nullopt,
         "No MobID matches for " + longKey("k", 40), "No other chunks share this MobID"},
        {"a key of 41 clusters of two code points", props({{"mob_id", text(longKey("e\u0301", 41))}}), std::nullopt,
         "No MobID matches for " + longKey("e\u0301", 37) + "\u2026", "No other chunks share this MobID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each case, because the case before may have changed the status, and a key
        // that is absent must leave it as it stood.
        const QString before = m().statusMessage();
        m().showMobIDMatches(c.properties, c.excluding);
        EXPECT_EQ(m().statusMessage(), c.status.empty() ? before : QString::fromStdString(c.status));
        EXPECT_EQ(banner().kind, ToastKind::warning);
        EXPECT_EQ(banner().title, "MobID");
        EXPECT_EQ(banner().message, c.banner);
        EXPECT_DOUBLE_EQ(banner().lifetime, 6.0);
    }
}

}  // namespace tovrin::test
