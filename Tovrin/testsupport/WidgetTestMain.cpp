// main() of the widget suites: the QApplication comes first. Without a
// display and without a platform chosen by the caller, the offscreen one is
// used, so listing the tests works anywhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "Tovrin/ui/Chrome.hpp"

namespace {

// A test never waits on a modal dialog: the program's questions go to the
// tests' prompt and panels (Fakes.hpp), which answer at once. A dialog or
// menu that runs an event loop of its own (QDialog::exec, QMenu::exec)
// would wait for a click no test makes, until the suite's timeout; this
// fails the test instead, saying what was asked, and answers Cancel.
class ModalGuard : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || (!qobject_cast<QDialog*>(widget) && !qobject_cast<QMenu*>(widget)))
            return false;
        // exec() shows the widget and then enters its loop, so the loop
        // runs one level deeper than the show did by the time this comes.
        const int shownAt = QThread::currentThread()->loopLevel();
        QTimer::singleShot(0, widget, [shown = QPointer<QWidget>(widget), shownAt] {
            if (!shown || !shown->isVisible() || QThread::currentThread()->loopLevel() <= shownAt) return;
            ADD_FAILURE() << "A test waited on " << describe(*shown)
                          << "; the program's questions go to the tests' prompt and panels";
            cancel(*shown);
        });
        return false;
    }

private:
    static std::string describe(QWidget& widget) {
        if (auto* box = qobject_cast<QMessageBox*>(&widget))
            return "the question \"" + (box->text() + " " + box->informativeText()).trimmed().toStdString() + "\"";
        if (qobject_cast<QFileDialog*>(&widget)) return "the " + widget.windowTitle().toStdString() + " panel";
        if (auto* menu = qobject_cast<QMenu*>(&widget)) {
            std::string items;
            for (const QAction* action : menu->actions())
                if (!action->isSeparator()) items += (items.empty() ? "" : ", ") + action->text().toStdString();
            return "a menu (" + items + ")";
        }
        return "the dialog \"" + widget.windowTitle().toStdString() + "\" (" + widget.objectName().toStdString() + ")";
    }
    static void cancel(QWidget& widget) {
        if (auto* box = qobject_cast<QMessageBox*>(&widget); box && box->escapeButton()) {
            box->escapeButton()->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(&widget)) {
            dialog->reject();
        } else {
            widget.close();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
    tovrin::Motion::setAnimationsEnabled(false);
    // A desktop's own panels are no widgets of this process, so the guard
    // could not see them.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    ModalGuard guard;
    app.installEventFilter(&guard);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
