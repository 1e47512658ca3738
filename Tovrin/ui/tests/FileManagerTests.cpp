// Reveal in File Manager over a private session bus: the desktop's standard
// file-manager interface is asked to show the file selected, and without a
// file manager on the bus the folder that holds the file is opened instead.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>

#include "Tovrin/ui/FileManager.hpp"

namespace tovrin::test {

namespace {

// A file manager that notes what it was asked to show.
class FakeFileManager : public QDBusVirtualObject {
public:
    QStringList shown;
    QString startupId;
    int calls = 0;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != FileManager::interface || message.member() != "ShowItems") return false;
        ++calls;
        const auto arguments = message.arguments();
        if (arguments.size() == 2) {
            shown = arguments[0].toStringList();
            startupId = arguments[1].toString();
        }
        connection.send(message.createReply());
        return true;
    }
};

// A session bus of the test's own, ended with the test.
struct PrivateBus {
    QProcess daemon;
    QString address;
    PrivateBus() {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000)) return;
        while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) {
        }
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager-test"));
        daemon.terminate();
        if (!daemon.waitForFinished(5000)) daemon.kill();
    }
};

}  // namespace

TEST(FileManager, ShowItemsSelectsTheFileElseTheFolderOpens) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address, QStringLiteral("file-manager-test"));
    ASSERT_TRUE(connection.isConnected());
    const std::string file = "/media/day 1/A#001.mov";

    // Nobody answers for the interface: the folder instead.
    QString folder;
    FileManager::reveal(file, connection, [&](const QString& f) { folder = f; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !folder.isEmpty(); }, 5000));
    EXPECT_EQ(folder, "/media/day 1");

    FakeFileManager manager;
    ASSERT_TRUE(connection.registerVirtualObject(FileManager::objectPath, &manager));
    ASSERT_TRUE(connection.registerService(FileManager::service));
    folder.clear();
    FileManager::reveal(file, connection, [&](const QString& f) { folder = f; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.calls == 1; }, 5000));
    EXPECT_EQ(manager.shown, QStringList{"file:///media/day%201/A%23001.mov"});
    EXPECT_EQ(manager.startupId, "");
    QTest::qWait(100);
    EXPECT_TRUE(folder.isEmpty()) << "the file manager answered";

    // A bus that cannot be reached: the folder at once.
    FileManager::reveal(file, QDBusConnection(QStringLiteral("no-such-connection")),
                        [&](const QString& f) { folder = f; });
    EXPECT_EQ(folder, "/media/day 1");
}

}  // namespace tovrin::test
