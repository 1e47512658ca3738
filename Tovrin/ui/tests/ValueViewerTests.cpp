// The value viewer: its text, Copy with its short-lived "Copied", and Done.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>

#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/ValueViewerSheet.hpp"
#include "avb/AVBValue.hpp"

namespace tovrin::test {

TEST(ValueViewer, CopyAndDone) {
    QWidget window;
    window.show();
    auto scheduler = std::make_shared<FakeScheduler>();
    const auto content = *AVBValueViewerContent::forValue(avb::AVBValue::data(avb::AVBBytes(300000, 0x41)));
    ValueViewerSheet sheet("payload", content, scheduler, &window);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.subtitle(), "300000 bytes \u00B7 showing first 262144");
    EXPECT_TRUE(sheet.shownText().endsWith("(37856 more bytes)"));
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);

    QTest::mouseClick(sheet.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(content.text()));
    EXPECT_EQ(sheet.copyButton()->text(), "Copied");
    scheduler->advance(0.5);
    QTest::mouseClick(sheet.copyButton(), Qt::LeftButton);
    scheduler->advance(0.69);
    EXPECT_EQ(sheet.copyButton()->text(), "Copied");
    scheduler->advance(0.02);  // 1.2 s after the first click
    EXPECT_EQ(sheet.copyButton()->text(), "Copy");

    // Return presses Done.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);

    const auto empty = *AVBValueViewerContent::forValue(avb::AVBValue::data(avb::AVBBytes()));
    ValueViewerSheet none("empty", empty, scheduler, &window);
    EXPECT_EQ(none.shownText(), "(empty)");
    EXPECT_EQ(none.subtitle(), "0 bytes \u00B7 hex");
}

}  // namespace tovrin::test
