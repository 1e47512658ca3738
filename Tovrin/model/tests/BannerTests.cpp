// The bounded banner list and each banner's own timer.
#include <gtest/gtest.h>

#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"

namespace tovrin::test {

namespace {

// Keeps the order of the model's list, oldest banner first, so a comparison checks order as well
// as membership.
std::vector<QString> titles(const DocumentModel& model) {
    std::vector<QString> out;
    for (const auto& t : model.toasts()) out.push_back(t.title);
    return out;
}

}  // namespace

TEST(Banners, FiveLeaveTheNewestFour) {
    ModelRig rig;
    for (int i = 1; i <= 5; ++i) rig->showToast(ToastKind::info, QString::number(i), std::nullopt, 3.2);
    EXPECT_EQ(titles(*rig), (std::vector<QString>{"2", "3", "4", "5"}));
    // The first one's timer finds nothing to remove.
    int changes = 0;
    // Connected after the five banners went up, so it counts removals alone: five timers fire at
    // 3.2, but only four still find their banner.
    QObject::connect(rig.model.get(), &DocumentModel::toastsChanged, [&] { ++changes; });
    rig.scheduler->advance(3.2);
    EXPECT_TRUE(rig->toasts().empty());
    EXPECT_EQ(changes, 4);
}

TEST(Banners, EachGoesAtItsLifetime) {
    ModelRig rig;
    rig->showToast(ToastKind::success, "short", std::nullopt, 2.5);
    rig->showToast(ToastKind::warning, "long", QString("m"), 8.0);
    // Two banners alike in kind, text and lifetime must stay separate entries, told apart by id.
    rig->showToast(ToastKind::error, "same", QString("x"), 5.0);
    rig->showToast(ToastKind::error, "same", QString("x"), 5.0);
    ASSERT_EQ(rig->toasts().size(), 4u);
    EXPECT_NE(rig->toasts()[2].id, rig->toasts()[3].id);
    EXPECT_NE(rig->toasts()[2], rig->toasts()[3]);

    // The steps add up to 2.49, 2.50, 5.00 and 8.00, so each banner is checked against its own
    // lifetime; both "same" banners leave together at 5.00.
    rig.scheduler->advance(2.49);
    EXPECT_EQ(rig->toasts().size(), 4u);
    rig.scheduler->advance(0.01);
    EXPECT_EQ(titles(*rig), (std::vector<QString>{"long", "same", "same"}));
    rig.scheduler->advance(2.5);
    EXPECT_EQ(titles(*rig), (std::vector<QString>{"long"}));
    rig.scheduler->advance(3.0);
    EXPECT_TRUE(rig->toasts().empty());
}

TEST(Banners, OneClosedByHandIsNotRemovedAgain) {
    ModelRig rig;
    rig->showToast(ToastKind::info, "a", std::nullopt, 3.2);
    rig->showToast(ToastKind::info, "b", std::nullopt, 6.0);
    rig->dismissToast(rig->toasts().front().id);
    EXPECT_EQ(titles(*rig), (std::vector<QString>{"b"}));
    int changes = 0;
    // Connected after the dismissal, so a change counted here could only come from the timer of
    // "a" firing at 3.2.
    QObject::connect(rig.model.get(), &DocumentModel::changed, [&] { ++changes; });
    rig.scheduler->advance(3.2);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(titles(*rig), (std::vector<QString>{"b"}));
    // The clock now stands at 6.2, past the 6.0 that "b" was given.
    rig.scheduler->advance(3.0);
    EXPECT_TRUE(rig->toasts().empty());
}

}  // namespace tovrin::test
