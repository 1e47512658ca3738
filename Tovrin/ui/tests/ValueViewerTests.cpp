// The value viewer: its text, Copy with its short-lived "Copied", and Done.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/ValueViewerSheet.hpp"
#include "avb/AVBValue.hpp"

namespace tovrin::test {

// Puts a value viewer sheet over a shown window and checks it through simulated clicks, a key
// press and rendered pixels. Raw bytes become an AVB value, then viewer content, and the sheet
// derives its subtitle and text from that. Time comes from a fake scheduler advanced by hand, so
// the copy button's label is tested without waiting. A second test compares the title's drawn rows
// with those of a roomier reference label in the same font and palette.
TEST(ValueViewer, CopyAndDone) {
    QWidget window;
    window.show();
    auto scheduler = std::make_shared<FakeScheduler>();
    const auto content = *AVBValueViewerContent::forValue(avb::AVBValue::data(avb::AVBBytes(300000, 0x41)));
    ValueViewerSheet sheet("payload", content, scheduler, &window);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.subtitle(), "300000 bytes \u00B7 showing first 262144");
    // The remainder is what the cap leaves out: 300000 - 262144 = 37856.
    EXPECT_TRUE(sheet.shownText().endsWith("(37856 more bytes)"));
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);

    QTest::mouseClick(sheet.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(content.text()));
    EXPECT_EQ(sheet.copyButton()->text(), "Copied");
    // The second click lands at 0.5 s and must not restart the countdown, which would hold the
    // label until 1.7 s; 0.5 + 0.69 = 1.19 s is still inside the first click's time.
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

// The header shows a key whole: every row of an underscore's ink, as a
// label with room to spare draws it, shows in the title too.
TEST(ValueViewer, TheTitleKeepsAKeysUnderscores) {
    const auto inkRows = [](QWidget& widget) {
        const QImage image = widget.grab().toImage();
        // The corner pixel stands for the background, so a glyph must not reach it.
        const QRgb background = image.pixel(0, 0);
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            bool ink = false;
            for (int x = 0; x < image.width() && !ink; ++x) ink = image.pixel(x, y) != background;
            rows += ink ? 1 : 0;
        }
        return rows;
    };
    QWidget window;
    window.show();
    const auto content = *AVBValueViewerContent::forValue(avb::AVBValue::data(avb::AVBBytes{1, 2}));
    ValueViewerSheet sheet("_", content, nullptr, &window);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* title = sheet.findChild<QLabel*>("avb.valueViewer.title");
    ASSERT_TRUE(title);
    QLabel roomy("_");
    roomy.setFont(title->font());
    roomy.setPalette(title->palette());
    roomy.setContentsMargins(0, 20, 0, 20);
    roomy.adjustSize();
    const int whole = inkRows(roomy);
    // Without this, two blank renderings would agree at 0 rows and pass.
    ASSERT_GT(whole, 0);
    EXPECT_EQ(inkRows(*title), whole);
}

}  // namespace tovrin::test
