/*
 * Builds the program's services, model, window and menus, and routes requests to open a file to
 * the model. The order of construction matters: the model takes the services, the window takes the
 * model, and the menus need both. Command-line arguments and file-open events meet in
 * requestOpen(), which holds back one path until the window has been shown. The event-loop turn
 * after show() opens that path, and later requests go straight to the model.
 */
#include "Tovrin/ui/TovrinApp.hpp"

#include <QAction>
#include <QApplication>
#include <QFileOpenEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTimer>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/DocumentCommands.hpp"
#include "Tovrin/ui/ExportCommands.hpp"
#include "Tovrin/ui/Glyphs.hpp"
#include "Tovrin/ui/GoMenu.hpp"
#include "Tovrin/ui/PathTreePane.hpp"
#include "Tovrin/ui/QtServices.hpp"
#include "Tovrin/ui/TreePane.hpp"

namespace tovrin {

namespace {

// The value 0 to 15 of a hexadecimal digit in either case, or -1 for any other character.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// The path of a "file:" URL: "file:///a%20b", "file://localhost/a", "file:/a".
// Escapes decode to bytes, which are the path's bytes; a malformed escape or
// another host gives none.
std::optional<std::filesystem::path> fileURLPath(const QString& url) {
    // Drops the five characters of "file:"; the caller has already checked for them in any letter
    // case.
    QString rest = url.mid(5);
    if (rest.startsWith(QStringLiteral("//"))) {
        rest = rest.mid(2);
        // What stands before the next slash is the host: "//localhost/a" leaves "/a", and "///a"
        // has an empty host. Without a slash there is a host but no path, hence no result.
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0) return std::nullopt;
        const QString host = rest.left(slash);
        if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0) return std::nullopt;
        rest = rest.mid(slash);
    }
    if (!rest.startsWith(QLatin1Char('/'))) return std::nullopt;
    // The query and fragment are cut off before decoding, so that an escaped mark stays part of
    // the name: "/a%23b#c" becomes "/a#b".
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (end >= 0) rest.truncate(end);
    const QByteArray utf8 = rest.toUtf8();
    std::string bytes;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes += utf8[i];
            continue;
        }
        // Both digits must be present: in "/a%2" the escape starts at index 2 of 4 bytes, so the
        // URL is refused.
        if (i + 2 >= utf8.size()) return std::nullopt;
        const int high = hexDigit(QChar(utf8[i + 1])), low = hexDigit(QChar(utf8[i + 2]));
        if (high < 0 || low < 0) return std::nullopt;
        // Decoding works byte by byte, so a character may span several escapes: "%C3%A9" gives the
        // bytes 195 and 169, which are "é" in UTF-8.
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return std::filesystem::path(bytes);
}

}  // namespace

std::optional<std::filesystem::path> TovrinApp::pathFromArgument(const QString& argument,
                                                                 const std::filesystem::path& workingFolder) {
    if (argument.isEmpty()) return std::nullopt;
    if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) return fileURLPath(argument);
    std::filesystem::path path(argument.toStdString());
    if (path.is_relative()) path = workingFolder / path;
    // Folds "." and ".." by text alone, without looking at the disk: "../a" in "/home/u" becomes
    // "/home/a". The result is absolute only if the working folder is. Paths from URLs return
    // earlier and are not folded.
    return path.lexically_normal();
}

AboutSource TovrinApp::aboutSource() {
    AboutSource source = systemAboutSource();
    source.applicationID = applicationID;
    return source;
}

TovrinApp::TovrinApp(std::optional<Services> services, QObject* parent) : QObject(parent) {
    // `dialogs_` and `prompt_` are set only on this branch. With services passed in they stay
    // null, and the window is not handed to them below.
    if (!services) {
        dialogs_ = std::make_shared<QtFileDialogs>();
        prompt_ = std::make_shared<QtPrompt>();
        Services made;
        made.fileDialogs = dialogs_;
        made.prompt = prompt_;
        made.scheduler = std::make_shared<TimerScheduler>(this);
        made.jobRunner = std::make_shared<PoolJobRunner>(this);
        // The key that goes back up (the Go menu's Enclosing Folder), as the
        // status after a jump out of the mob graph names it.
        made.backShortcutText = QKeySequence(Qt::CTRL | Qt::Key_Up).toString(QKeySequence::NativeText);
        services = std::move(made);
    }
    model_ = std::make_unique<DocumentModel>(std::move(*services));
    window_ = std::make_unique<ContentView>(model_.get(), aboutSource());
    window_->setWindowIcon(Glyphs::applicationIcon());
    // The dialogs and the prompt go into the model before the window exists, so they learn of
    // their window afterwards.
    if (dialogs_) dialogs_->setWindow(window_.get());
    if (prompt_) prompt_->setWindow(window_.get());
    buildMenus();
    // A filter on the application object sees the events of all its objects. It goes in last,
    // since a file-open event leads to code that uses the model.
    qApp->installEventFilter(this);
}

TovrinApp::~TovrinApp() {
    // The application object may already be gone, in which case `qApp` is null. The window is
    // declared after the model and so is destroyed before it, which matters because it was given a
    // bare pointer to the model.
    if (qApp) qApp->removeEventFilter(this);
}

void TovrinApp::buildMenus() {
    QMenu* file = window_->menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName("menu.file");
    newBin_ = file->addAction(QStringLiteral("New Bin"));
    newBin_->setObjectName("menu.newBin");
    newBin_->setShortcut(QKeySequence::New);
    connect(newBin_, &QAction::triggered, this, [this] { model_->newBin(); });
    open_ = file->addAction(QStringLiteral("Open\u2026"));
    open_->setObjectName("menu.open");
    open_->setShortcut(QKeySequence::Open);
    connect(open_, &QAction::triggered, this, [this] { model_->openWithPanel(); });
    // Items appear in the order they are added, so these calls fix the File menu's layout. The
    // same object fills the Edit menu further down and must exist by then.
    commands_ = new DocumentCommands(model_.get(), this);
    commands_->addFileItems(file);
    exports_ = new ExportCommands(model_.get(), this);
    exports_->addTo(file);
    file->addSeparator();
    quit_ = file->addAction(QStringLiteral("Quit"));
    quit_->setObjectName("menu.quit");
    quit_->setShortcut(QKeySequence::Quit);
    // On macOS the role moves the item into the application menu; the About item's role does the
    // same.
    quit_->setMenuRole(QAction::QuitRole);
    // Closing the one window ends the program, once unsaved changes are settled.
    connect(quit_, &QAction::triggered, window_.get(), &QWidget::close);

    QMenu* edit = window_->menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName("menu.edit");
    commands_->addEditItems(edit);

    // Made between Edit and Help so that the menus stand in that order. The shortcuts are then
    // attached to the lists of all three tree panes.
    go_ = new GoMenu(model_.get(), window_->menuBar(), this);
    go_->attachShortcutsTo(window_->treePane()->list());
    go_->attachShortcutsTo(window_->fcpTreePane()->list());
    go_->attachShortcutsTo(window_->aafTreePane()->list());

    QMenu* help = window_->menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName("menu.help");
    QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty()) name = QStringLiteral("Tovrin");
    about_ = help->addAction(QStringLiteral("About ") + name + QStringLiteral("\u2026"));
    about_->setObjectName("menu.about");
    about_->setMenuRole(QAction::AboutRole);
    connect(about_, &QAction::triggered, this, [this] { model_->setShowAbout(true); });
}

void TovrinApp::takeArguments(const QStringList& arguments, const std::filesystem::path& workingFolder) {
    // Index 0 is the program's name. Empty arguments are passed over, so "", "a", "b" opens "a"
    // and ignores "b".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (auto path = pathFromArgument(arguments[i], workingFolder)) {
            requestOpen(*path);
            return;
        }
        // A malformed URL still counts as the first file: it opens nothing.
        if (!arguments[i].isEmpty()) return;
    }
}

void TovrinApp::requestOpen(const std::filesystem::path& path) {
    if (shown_) {
        model_->openFile(path);
    } else if (!pending_) {
        pending_ = path;
    }
}

void TovrinApp::show() {
    window_->show();
    // Requests wait until the window is on screen: the first event-loop turn.
    QTimer::singleShot(0, this, [this] {
        // Set before the file is opened, so that a request arriving during openFile() is served
        // directly and not stored where nothing would collect it.
        shown_ = true;
        if (pending_) {
            auto path = std::move(*pending_);
            // Moving the path out leaves the optional engaged, so it is cleared explicitly. A
            // second show() then finds nothing to open again.
            pending_.reset();
            model_->openFile(path);
        }
    });
}

bool TovrinApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        auto* open = static_cast<QFileOpenEvent*>(event);
        // The event may carry a plain file name or a URL; the URL is consulted when the name is
        // empty. One that is not a local file gives an empty string and opens nothing.
        const QString file = open->file().isEmpty() ? open->url().toLocalFile() : open->file();
        if (!file.isEmpty()) requestOpen(std::filesystem::path(file.toStdString()));
        // The event ends here even if it opened nothing; events of other types go on to their
        // receivers.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tovrin
