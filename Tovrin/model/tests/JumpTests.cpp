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
    const ToastItem& banner() { return m().toasts().back(); }

    tovrin::testing::TempDir dir_;
    ModelRig rig_;
};

// Four compositions, three of them sharing one MobID, under a bin.
std::vector<FixtureObject> mobObjects(const std::string& lonelyKey) {
    auto mob = [](std::int32_t hi, std::int32_t lo) {
        return object("CMPO", props({{"mob_id_hi", AVBValue::int_(hi)},
                                     {"mob_id_lo", AVBValue::int_(lo)},
                                     {"mob_type_id", AVBValue::int_(2)}}));
    };
    return {
        mob(1, 2),
        mob(1, 2),
        mob(1, 2),
        mob(3, 4),
        object("CMPO", props({{"mob_id", text(lonelyKey)}, {"mob_type_id", AVBValue::int_(2)}})),
        object("CMPO", props({{"mob_type_id", AVBValue::int_(2)}})),
        object("ABIN", props({{"items", AVBValue::list({props({{"mob", AVBValue::ref(1)}}),
                                                        props({{"mob", AVBValue::ref(4)}})})}})),
    };
}

}  // namespace

TEST_F(JumpTest, ReferencesJumpOrOpenALevel) {
    open(reelObjects(), reelRoot);
    const auto token = m().browserFocusToken();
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
    EXPECT_EQ(encoded(m().browsePath().back()), "r:c:4|items");
    EXPECT_EQ(encoded(m().selection()), "c:1");

    // Jumping to an object already on the path cuts the path back to it.
    m().openObject(5);
    EXPECT_EQ(encoded(m().browsePath().back()), "c:5");
    EXPECT_EQ(m().browseSlide(), -1);

    m().browseIntoList(TreeSelection::propertyRefs(TreeSelection::chunk(12), "items"));
    EXPECT_EQ(m().statusMessage(), "Opened r:c:12|items");
    EXPECT_EQ(m().browseSlide(), 1);

    const auto path = m().browsePath();
    const QString status = m().statusMessage();
    for (std::uint32_t nowhere : {0u, 99u}) {
        m().openObject(nowhere);
        EXPECT_EQ(m().browsePath(), path);
        EXPECT_EQ(m().statusMessage(), status);
    }
}

TEST_F(JumpTest, MobIDMatches) {
    const std::string key41(41, 'k');
    open(mobObjects(key41), 7);
    const auto properties = [&](std::uint32_t n) { return m().document()->chunk(n).properties; };

    m().showMobIDMatches(properties(1), 1u);
    EXPECT_EQ(m().statusMessage(), "Opened #2");  // one other: a jump
    m().showMobIDMatches(properties(1), std::nullopt);
    EXPECT_EQ(m().statusMessage(), "MobID \u00B7 3 matches");
    EXPECT_EQ(encoded(m().browsePath().back()), "m:00000001-00000002");

    struct Case {
        std::uint32_t object;
        QString status;  // empty: unchanged
        QString banner;
    };
    const Case cases[] = {
        {6, "", "No mob_id on this object"},
        {4, "No MobID matches for 00000003-00000004", "No other chunks share this MobID"},
        {5, "No MobID matches for " + QString::fromStdString(std::string(37, 'k')) + "\u2026",
         "No other chunks share this MobID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        const QString before = m().statusMessage();
        m().showMobIDMatches(properties(c.object), c.object);
        EXPECT_EQ(m().statusMessage(), c.status.isEmpty() ? before : c.status);
        EXPECT_EQ(banner().kind, ToastKind::warning);
        EXPECT_EQ(banner().title, "MobID");
        EXPECT_EQ(banner().message, c.banner);
        EXPECT_DOUBLE_EQ(banner().lifetime, 6.0);
    }

    // Clusters of several code points count as one character each.
    std::string clusters;
    for (int i = 0; i < 41; ++i) clusters += "e\u0301";
    ModelRig other;
    writeFile(dir_ / "Other.avb", binBytes(mobObjects(clusters), 7));
    other->openFile(dir_ / "Other.avb");
    other->showMobIDMatches(other->document()->chunk(5).properties, 5u);
    std::string cut;
    for (int i = 0; i < 37; ++i) cut += "e\u0301";
    EXPECT_EQ(other->statusMessage(), QString::fromStdString("No MobID matches for " + cut + "\u2026"));
}

}  // namespace tovrin::test
