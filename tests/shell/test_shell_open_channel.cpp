#include "app/shell_open_channel.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <thread>

// The client blocks while it waits for the answer, so it runs on a thread of its own while
// the server's event loop turns here.
static int SendAndServe(const QString& strSocket, const QString& strPath)
{
    std::packaged_task<int()> task([=] { return SendToRunningInstance(strSocket, strPath, 5000); });
    std::future<int> result = task.get_future();
    std::thread client(std::move(task));
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    client.join();
    return result.get();
}

class TestShellOpenChannel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void socketLivesInThePrivateRuntimeFolder();
    void readableFileIsHandedOver();
    void whatIsNotAReadableFileIsIgnored_data();
    void whatIsNotAReadableFileIsIgnored();
    void overlongRequestIsDropped();
    void secondInstanceDoesNotTakeOver();
    void staleSocketIsReplaced();
    void noInstanceMeansNoHandOver();

private:
    QTemporaryDir m_dir;
    QString m_strSocket;
    QString m_strBank;
};

void TestShellOpenChannel::init()
{
    QVERIFY(m_dir.isValid());
    m_strSocket = m_dir.filePath(QStringLiteral("s"));
    m_strBank = m_dir.filePath(QStringLiteral("bank.arr"));
    QFile bank(m_strBank);
    QVERIFY(bank.open(QIODevice::WriteOnly));
    bank.write("KORG");
}

void TestShellOpenChannel::socketLivesInThePrivateRuntimeFolder()
{
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QCOMPARE(ShellOpenSocketPath(), QDir(runtime.path()).filePath("tavrel-shell-open"));
}

void TestShellOpenChannel::readableFileIsHandedOver()
{
    ShellOpenServer server;
    QCOMPARE(server.Listen(m_strSocket), 1);
    QSignalSpy spy(&server, &ShellOpenServer::openRequested);
    QCOMPARE(SendAndServe(m_strSocket, m_strBank), 1);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), m_strBank);

    // A relative path is made absolute by the sender, whose folder it is relative to.
    const QString strOld = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    const int nResult = SendAndServe(m_strSocket, QStringLiteral("bank.arr"));
    QDir::setCurrent(strOld);
    QCOMPARE(nResult, 1);
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toString(), m_strBank);
}

void TestShellOpenChannel::whatIsNotAReadableFileIsIgnored_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing file") << "missing.arr";
    QTest::newRow("a folder") << ".";
    QTest::newRow("unreadable file") << "locked.arr";
}

void TestShellOpenChannel::whatIsNotAReadableFileIsIgnored()
{
    QFETCH(QString, name);
    const QString strLocked = m_dir.filePath(QStringLiteral("locked.arr"));
    QFile locked(strLocked);
    QVERIFY(locked.open(QIODevice::WriteOnly));
    locked.close();
    QVERIFY(QFile::setPermissions(strLocked, QFile::WriteOwner));
    if (name == QLatin1String("locked.arr") && QFileInfo(strLocked).isReadable())
        QSKIP("running as a user who reads every file");

    ShellOpenServer server;
    QCOMPARE(server.Listen(m_strSocket), 1);
    QSignalSpy spy(&server, &ShellOpenServer::openRequested);
    QCOMPARE(SendAndServe(m_strSocket, m_dir.filePath(name)), 0);
    QTest::qWait(50);
    QCOMPARE(spy.size(), 0);
}

void TestShellOpenChannel::overlongRequestIsDropped()
{
    ShellOpenServer server;
    QCOMPARE(server.Listen(m_strSocket), 1);
    QSignalSpy spy(&server, &ShellOpenServer::openRequested);
    QLocalSocket socket;
    socket.connectToServer(m_strSocket);
    QVERIFY(socket.waitForConnected(2000));
    socket.write(QByteArray(20000, 'a'));
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(spy.size(), 0);

    // Raw bytes with an embedded zero do not name a file either.
    QLocalSocket second;
    second.connectToServer(m_strSocket);
    QVERIFY(second.waitForConnected(2000));
    second.write(m_strBank.toUtf8() + QByteArray("\0x\n", 3));
    QTRY_VERIFY(second.canReadLine());
    QCOMPARE(second.readLine(), QByteArray("0\n"));
    QCOMPARE(spy.size(), 0);
}

void TestShellOpenChannel::secondInstanceDoesNotTakeOver()
{
    ShellOpenServer first;
    QCOMPARE(first.Listen(m_strSocket), 1);
    std::packaged_task<int()> task([this] {
        ShellOpenServer second;
        return second.Listen(m_strSocket);
    });
    std::future<int> result = task.get_future();
    std::thread other(std::move(task));
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    other.join();
    QCOMPARE(result.get(), 0);
    QSignalSpy spy(&first, &ShellOpenServer::openRequested);
    QCOMPARE(SendAndServe(m_strSocket, m_strBank), 1);
    QTRY_COMPARE(spy.size(), 1);
}

void TestShellOpenChannel::staleSocketIsReplaced()
{
    QFile stale(m_strSocket);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    ShellOpenServer server;
    QCOMPARE(server.Listen(m_strSocket), 1);
    QSignalSpy spy(&server, &ShellOpenServer::openRequested);
    QCOMPARE(SendAndServe(m_strSocket, m_strBank), 1);
    QTRY_COMPARE(spy.size(), 1);
}

void TestShellOpenChannel::noInstanceMeansNoHandOver()
{
    QCOMPARE(SendToRunningInstance(m_strSocket, m_strBank, 500), 0);
    QCOMPARE(SendToRunningInstance(QString(), m_strBank, 500), 0);
    ShellOpenServer server;
    QCOMPARE(server.Listen(QString()), 0);
}

QTEST_GUILESS_MAIN(TestShellOpenChannel)
#include "test_shell_open_channel.moc"
