// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/shell_open_channel.h"
#include "app/shell/shell_open_request.h"
#include "app/shell/window_activation.h"
#include "tests/app/rerun_as_nobody.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using tavrel::test::RerunAsNobody;

// The client blocks while it waits for the answer, so it runs on a thread of its own while
// the server's event loop turns here.
static int SendAndServe(const QString& strSocket, const QString& strPath,
                        const QByteArray& token = QByteArray())
{
    // The task copies its arguments, so the client thread shares no data with this one.
    std::packaged_task<int()> task(
        [=] { return SendToRunningInstance(strSocket, strPath, 5000, token); });
    // The future has to be taken before the task is moved into the thread, after which this object
    // is empty.
    std::future<int> result = task.get_future();
    std::thread client(std::move(task));
    // Asks without waiting and turns the event loop between the questions. Calling get() straight
    // away would block the loop that the server needs for its answer, and the client would wait
    // out its 5000 ms.
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    // The thread has to be joined before it goes out of scope, because destroying a joinable
    // std::thread ends the program. The result is ready by now, so this takes no time worth
    // counting.
    client.join();
    return result.get();
}

// Sends raw bytes at once and gives the instance's answer, or "" when the connection ended
// without one.
static QByteArray SendRaw(const QString& strSocket, const QByteArray& bytes)
{
    QLocalSocket socket;
    // The connection is made by the system as soon as a socket is listening, so waiting here works
    // although the server's event loop stands still meanwhile.
    socket.connectToServer(strSocket);
    if (!socket.waitForConnected(2000))
        return "not connected";
    socket.write(bytes);
    socket.flush();
    QByteArray answer;
    // Waits for up to 1000 x 5 ms = 5 seconds and stops early at a line feed or a closed
    // connection. The waiting also turns the loop of the server, which lives in this same thread.
    for (int i = 0; i < 1000 && !answer.endsWith('\n'); ++i)
    {
        QTest::qWait(5);
        answer += socket.readAll();
        if (socket.state() == QLocalSocket::UnconnectedState)
            break;
    }
    // Bytes may have arrived together with the disconnect, so what is still buffered is added.
    return answer + socket.readAll();
}

// The other end of the idle connections, run as a process of its own (this program started
// with --hold-idle-connections SOCKET COUNT): opens COUNT connections that never send a byte,
// prints "connected N" with the number that were made, and holds them until its input ends.
static int HoldIdleConnections(const char* pszSocket, int nCount)
{
    // The child inherits the soft file limit that the test lowered to at most 1024, which is too
    // small for 2,000 sockets. A process may raise its soft limit up to the hard one without
    // special rights.
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max)
    {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path is zero-terminated whatever
    // its length.
    std::strncpy(address.sun_path, pszSocket, sizeof address.sun_path - 1);
    std::vector<int> sockets;
    for (int i = 0; i < nCount; ++i)
    {
        const int nSocket = socket(AF_UNIX, SOCK_STREAM, 0);
        if (nSocket < 0)
            break;
        // On Linux the send timeout also bounds connect() on a Unix socket, which blocks while the
        // server's queue is full. After 10 seconds without room the attempt fails and the loop
        // ends with a smaller count.
        const timeval timeout = {10, 0};
        setsockopt(nSocket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (connect(nSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        {
            close(nSocket);
            break;
        }
        sockets.push_back(nSocket);
    }
    std::printf("connected %zu\n", sockets.size());
    // Output to a pipe is held in a buffer, and the process goes on to block in read(). Without
    // the flush the parent would never see the line it waits for.
    std::fflush(stdout);
    char c = 0;
    // read() returns 0 once the parent closes its end of the pipe, and that also happens when the
    // parent dies, so the connections are not held for ever.
    while (read(STDIN_FILENO, &c, 1) > 0)
    {
    }
    for (const int nSocket : sockets)
        close(nSocket);
    return 0;
}

// Tests both ends of the hand-over: the server side is a ShellOpenServer made in the test, the
// sending side is SendToRunningInstance on a second thread or raw bytes from a plain socket. In
// the results 1 stands for a request taken or a socket won, 0 for a refusal, and QSignalSpy counts
// what the server passes on. The parser, the socket path and the startup id functions are tested
// directly, without a connection.
class TestShellOpenChannel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void socketLivesInThePrivateRuntimeFolder();
    void readableFileIsHandedOver();
    void bankInImageIsHandedOver();
    void pathIsResolvedByTheSystem_data();
    void pathIsResolvedByTheSystem();
    void whatIsNotAReadableFileIsIgnored_data();
    void whatIsNotAReadableFileIsIgnored();
    void overlongRequestIsDropped();
    void requestParsing_data();
    void requestParsing();
    void controlCharacterInAPathIsRefused_data();
    void controlCharacterInAPathIsRefused();
    void idleConnectionsDoNotBlockRealRequests();
    void silentConnectionsAreClosed_data();
    void silentConnectionsAreClosed();
    void secondInstanceDoesNotTakeOver();
    void requestsWaitUntilTheInstanceServes();
    void staleSocketIsReplaced();
    void noInstanceMeansNoHandOver();
    void activationTokenTravelsWithTheRequest_data();
    void activationTokenTravelsWithTheRequest();
    void activationTokenComesFromTheEnvironment_data();
    void activationTokenComesFromTheEnvironment();
    void startupIdMessages_data();
    void startupIdMessages();

private:
    // The folder lasts as long as the test object, so files made by one test are still there in
    // the next.
    QTemporaryDir m_dir;
    QString m_strSocket;
    QString m_strBank;
};

// Qt Test calls this before each test function and again before each data row, so every one of
// them starts with a fresh bank and without tokens in the environment.
void TestShellOpenChannel::init()
{
    // The requests of these tests carry the tokens they name, not the test run's own.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    QVERIFY(m_dir.isValid());
    // A Unix socket path has to fit in sun_path, 108 bytes on Linux, and the short name leaves
    // most of that to the folder.
    m_strSocket = m_dir.filePath(QStringLiteral("s"));
    m_strBank = m_dir.filePath(QStringLiteral("bank.arr"));
    QFile bank(m_strBank);
    QVERIFY(bank.open(QIODevice::WriteOnly));
    bank.write("KORG");
}

void TestShellOpenChannel::socketLivesInThePrivateRuntimeFolder()
{
    QTemporaryDir runtime;
    // Rights for the owner alone are what the XDG base directory rules ask of a runtime folder.
    QVERIFY(QFile::setPermissions(runtime.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The variable stays set after this test although its folder is removed. The other tests are
    // not affected, as they pass m_strSocket themselves.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QCOMPARE(ShellOpenSocketPath(), QDir(runtime.path()).filePath("tavrel-shell-open"));
}

void TestShellOpenChannel::readableFileIsHandedOver()
{
    ShellOpenServer server;
    QCOMPARE(server.Listen(m_strSocket), 1);
    QSignalSpy spy(&server, &ShellOpenServer::openRequested);
    QCOMPARE(SendAndServe(m_strSocket, m_strBank), 1);
    // The sender's answer and the signal need not come in the same turn of the event loop, so the
    // count is waited for and not read at once.
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), m_strBank);

    // A relative path is made absolute by the sender, whose folder it is relative to.
    const QString strOld = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    const int nResult = SendAndServe(m_strSocket, QStringLiteral("bank.arr"));
    // The folder is put back before the result is compared: a failed QCOMPARE leaves the function
    // at once, and the tests after it would run in the wrong folder.
    QDir::setCurrent(strOld);
    QCOMPARE(nResult, 1);
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toString(), m_strBank);
}

void TestShellOpenChannel::bankInImageIsHandedOver()
{
    // A bank inside a disk image: the sender resolves the image, the name stays as given.
    QFile image(m_dir.filePath(QStringLiteral("disk.img")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    // Three bytes are no disk image and hold no BANK.ARR, yet the request below is taken. The
    // hand-over needs a readable file before the "::" and does not look inside it.
    image.write("FAT");
    image.close();
    ShellOpenServer server;
    QCOMPARE(server.Listen(m_strSocket), 1);
    QSignalSpy spy(&server, &ShellOpenServer::openRequested);
    const QString strOld = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    const int nResult = SendAndServe(m_strSocket, QStringLiteral("./disk.img::BANK.ARR"));
    const int nMissing = SendAndServe(m_strSocket, QStringLiteral("other.img::BANK.ARR"));
    QDir::setCurrent(strOld);
    QCOMPARE(nResult, 1);
    // The image has to exist on the sending side. Without it the result is 0 and the spy below
    // counts one request, not two.
    QCOMPARE(nMissing, 0);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(),
             QFileInfo(image.fileName()).canonicalFilePath() + QStringLiteral("::BANK.ARR"));
    // Sent as raw bytes by another program: an absolute image is taken, a relative one refused.
    QCOMPARE(SendRaw(m_strSocket, image.fileName().toUtf8() + "::BANK.ARR\n"), QByteArray("1\n"));
    QCOMPARE(SendRaw(m_strSocket, "disk.img::BANK.ARR\n"), QByteArray("0\n"));
    // Only the absolute request adds a signal, so the count goes from 1 to 2.
    QTRY_COMPARE(spy.size(), 2);
}

void TestShellOpenChannel::pathIsResolvedByTheSystem_data()
{
    // The raw row matters because the sender resolves paths before it sends them. Only bytes that
    // bypass it show that the server does the same on its own.
    QTest::addColumn<bool>("raw"); // sent as bytes by another program, not by the sender here
    QTest::addColumn<bool>("relative");
    QTest::newRow("sent") << false << false;
    QTest::newRow("sent, relative") << false << true;
    QTest::newRow("raw request") << true << false;
}

void TestShellOpenChannel::pathIsResolvedByTheSystem()
{
    // a/link leads to b/c: a/link/../x.arr is b/x.arr to the system, while a/x.arr, the path
    // cleaned as text, is another bank.
    QFETCH(bool, raw);
    QFETCH(bool, relative);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("a")) && root.mkpath(QStringLiteral("b/c")));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("b/c")), dir.filePath(QStringLiteral("a/link"))));
    // Both banks exist and are readable, so a path cleaned as text would be accepted too and show
    // up only in the final comparison.
    for (const char* pszBank : {"a/x.arr", "b/x.arr"})
    {
        QFile bank(dir.filePath(QLatin1String(pszBank)));
        QVERIFY(bank.open(QIODevice::WriteOnly));
        bank.write("KORG");
    }
    const QString strThrough = dir.filePath(QStringLiteral("a/link/../x.arr"));
    const QString strMeant = QFileInfo(dir.filePath(QStringLiteral("b/x.arr"))).canonicalFilePath();

    ShellOpenServer server;
    QCOMPARE(server.Listen(m_strSocket), 1);
    QSignalSpy spy(&server, &ShellOpenServer::openRequested);
    if (raw)
    {
        QCOMPARE(SendRaw(m_strSocket, strThrough.toUtf8() + '\n'), QByteArray("1\n"));
    }
    else if (relative)
    {
        const QString strOld = QDir::currentPath();
        // From inside a, the text link/../x.arr would clean to x.arr, which is a/x.arr, while the
        // system goes through the link and reaches b/x.arr.
        QDir::setCurrent(dir.filePath(QStringLiteral("a")));
        const int nResult = SendAndServe(m_strSocket, QStringLiteral("link/../x.arr"));
        QDir::setCurrent(strOld);
        QCOMPARE(nResult, 1);
    }
    else
    {
        QCOMPARE(SendAndServe(m_strSocket, strThrough), 1);
    }
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), strMeant);
}

void TestShellOpenChannel::whatIsNotAReadableFileIsIgnored_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing file") << "missing.arr";
    // The dot makes the path name the test folder itself, which exists and is readable but is not
    // a file.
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
    // Write permission is kept because each row opens this file for writing again. Without it the
    // second row would fail there for an ordinary user.
    QVERIFY(QFile::setPermissions(strLocked, QFile::WriteOwner));
    if (name == QLatin1String("locked.arr") && QFileInfo(strLocked).isReadable())
    {
        // root reads every file: the row runs as another user.
        std::string strWhyNot;
        // A negative result means that the row could not be run as another user, either because
        // the rerun failed or because this process is not root and yet reads every file. Then
        // there is nothing to test and the row is skipped.
        const int nRun = geteuid() == 0 ? RerunAsNobody(strWhyNot) : -1;
        if (nRun < 0)
            QSKIP(geteuid() == 0 ? strWhyNot.c_str() : "running as a user who reads every file");
        // The other process has done the whole check, and 1 is its success. Going on here would
        // fail, since this user can read the locked file.
        QCOMPARE(nRun, 1);
        return;
    }

    ShellOpenServer server;
    QCOMPARE(server.Listen(m_strSocket), 1);
    QSignalSpy spy(&server, &ShellOpenServer::openRequested);
    QCOMPARE(SendAndServe(m_strSocket, m_dir.filePath(name)), 0);
    // A signal that should not come cannot be waited for, so the loop turns for 50 ms to let a
    // late one arrive before the count is taken.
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
    // No line feed is sent, so the request never completes. The server has to end the connection
    // by itself and pass nothing on.
    socket.write(QByteArray(20000, 'a'));
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(spy.size(), 0);

    // Raw bytes with an embedded zero do not name a file either.
    QLocalSocket second;
    second.connectToServer(m_strSocket);
    QVERIFY(second.waitForConnected(2000));
    // The length is given because a QByteArray made from a bare pointer would stop at the zero.
    // The bytes before the zero name a real bank, so code that took the request for a C string
    // would open it.
    second.write(m_strBank.toUtf8() + QByteArray("\0x\n", 3));
    QTRY_VERIFY(second.canReadLine());
    QCOMPARE(second.readLine(), QByteArray("0\n"));
    QCOMPARE(spy.size(), 0);
}

void TestShellOpenChannel::requestParsing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QByteArray>("path");
    // The verdicts travel through the table as int, a type that Qt Test can store and print as it
    // is.
    const int nIncomplete = static_cast<int>(ShellOpenVerdict::Incomplete);
    const int nRefused = static_cast<int>(ShellOpenVerdict::Refused);
    const int nPath = static_cast<int>(ShellOpenVerdict::Path);
    const int nRaise = static_cast<int>(ShellOpenVerdict::Raise);
    // The slash and the letters make exactly kMaxShellOpenPath bytes. The line feed is not
    // counted, as the row that adds one is still accepted.
    const QByteArray longest = '/' + QByteArray(kMaxShellOpenPath - 1, 'a');

    QTest::newRow("a path") << QByteArray("/d/bank.arr\n") << nPath << QByteArray("/d/bank.arr");
    QTest::newRow("the root alone") << QByteArray("/\n") << nPath << QByteArray("/");
    QTest::newRow("non-ASCII letters") << QByteArray("/d/Caf\xC3\xA9 \xE2\x99\xAA.arr\n") << nPath
                                       << QByteArray("/d/Caf\xC3\xA9 \xE2\x99\xAA.arr");
    // C2 A0 is U+00A0, one past the control range U+0080 to U+009F. The literal is split because a
    // hex escape swallows every hex digit after it, and the letter b is one. The delete and C1
    // rows are split for the same reason.
    QTest::newRow("no-break space, first after the C1 range") << QByteArray("/d/a\xC2\xA0"
                                                                            "b\n")
                                                              << nPath
                                                              << QByteArray("/d/a\xC2\xA0"
                                                                            "b");
    QTest::newRow("four-byte letter")
        << QByteArray("/d/\xF0\x9F\x8E\xB9\n") << nPath << QByteArray("/d/\xF0\x9F\x8E\xB9");
    QTest::newRow("the longest path") << longest + '\n' << nPath << longest;
    QTest::newRow("nothing yet") << QByteArray() << nIncomplete << QByteArray();
    // Incomplete tells the caller to keep reading: what has come so far is valid and may still
    // become a request.
    QTest::newRow("no line feed yet") << QByteArray("/d/bank") << nIncomplete << QByteArray();
    // C3 opens a two-byte letter whose second byte may be in the next read, so a cut at this point
    // is no error yet.
    QTest::newRow("cut inside a letter") << QByteArray("/d/Caf\xC3") << nIncomplete << QByteArray();
    // At the limit the line feed may still follow. The last row has one byte more and is refused
    // without waiting for it.
    QTest::newRow("longest path, no line feed yet") << longest << nIncomplete << QByteArray();
    // A connection carries one request, so bytes after the first line feed refuse all of it,
    // including the part that looks complete.
    QTest::newRow("a line feed inside the path")
        << QByteArray("/d/bank.arr\nnotes.arr\n") << nRefused << QByteArray();
    QTest::newRow("a second request")
        << QByteArray("/d/a.arr\n/d/b.arr\n") << nRefused << QByteArray();
    QTest::newRow("carriage return") << QByteArray("/d/bank.arr\r\n") << nRefused << QByteArray();
    QTest::newRow("tab and token, still arriving")
        << QByteArray("/d/a\tb") << nIncomplete << QByteArray();
    // A tab ends the path and begins the token. The table has no column for the token, so these
    // rows check the verdict and the path.
    QTest::newRow("path and token")
        << QByteArray("/d/a.arr\tkwin-42_TIME7\n") << nPath << QByteArray("/d/a.arr");
    QTest::newRow("token alone: raise") << QByteArray("\twl-3f2a\n") << nRaise << QByteArray();
    // An empty path asks for the window to be raised, with or without a token, and a lone line
    // feed is the shortest such request.
    QTest::newRow("nothing but the line feed: raise") << QByteArray("\n") << nRaise << QByteArray();
    QTest::newRow("the longest token") << "/d/a\t" + QByteArray(kMaxShellOpenToken, 'x') + '\n'
                                       << nPath << QByteArray("/d/a");
    // Refused before any line feed arrives, so a sender cannot make the server collect a token
    // without end.
    QTest::newRow("token one byte too long")
        << "/d/a\t" + QByteArray(kMaxShellOpenToken + 1, 'x') << nRefused << QByteArray();
    QTest::newRow("empty token") << QByteArray("/d/a\t\n") << nRefused << QByteArray();
    // The space can never become part of a token, so the verdict comes at once, unlike in the row
    // above that is still arriving with a good token.
    QTest::newRow("space in the token, still arriving")
        << QByteArray("/d/a\tb c") << nRefused << QByteArray();
    QTest::newRow("second tab") << QByteArray("/d/a\tb\tc\n") << nRefused << QByteArray();
    QTest::newRow("non-ASCII token") << QByteArray("\tb\xC3\xA9\n") << nRefused << QByteArray();
    // After C3 a continuation byte has to follow. The tab is none, so the letter can no longer be
    // completed and waiting would not help.
    QTest::newRow("tab after a cut letter")
        << QByteArray("/d/Caf\xC3\tb") << nRefused << QByteArray();
    QTest::newRow("tab after a relative path") << QByteArray("b\tc") << nRefused << QByteArray();
    QTest::newRow("escape") << QByteArray("/d/\x1B[31m.arr\n") << nRefused << QByteArray();
    // The length of 7 counts the zero byte, which a bare pointer would have ended the text at.
    QTest::newRow("zero byte") << QByteArray("/d/a\0b\n", 7) << nRefused << QByteArray();
    QTest::newRow("delete") << QByteArray("/d/a\x7F"
                                          "b\n")
                            << nRefused << QByteArray();
    QTest::newRow("C1 next line") << QByteArray("/d/a\xC2\x85"
                                                "b\n")
                                  << nRefused << QByteArray();
    QTest::newRow("C1 control sequence introducer") << QByteArray("/d/a\xC2\x9B"
                                                                  "31m\n")
                                                    << nRefused << QByteArray();
    // C0 AF spells the slash, 2F, in two bytes. UTF-8 allows only the shortest form, so the pair
    // is invalid and does not pass as a second way to write a separator.
    QTest::newRow("overlong slash") << QByteArray("/d/\xC0\xAF\n") << nRefused << QByteArray();
    // ED A0 80 would decode to U+D800, half of a UTF-16 pair and no character by itself. The bytes
    // in the next row would decode to U+110000, one past the last code point.
    QTest::newRow("surrogate") << QByteArray("/d/\xED\xA0\x80\n") << nRefused << QByteArray();
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("/d/\xF4\x90\x80\x80\n") << nRefused << QByteArray();
    // In UTF-8 the byte E9 announces two continuation bytes, and the line feed after it is not
    // one.
    QTest::newRow("Latin-1 byte") << QByteArray("/d/Caf\xE9\n") << nRefused << QByteArray();
    QTest::newRow("relative path") << QByteArray("bank.arr\n") << nRefused << QByteArray();
    // A path has to begin with a slash, so one wrong first byte decides the matter before the rest
    // arrives.
    QTest::newRow("relative, still arriving") << QByteArray("b") << nRefused << QByteArray();
    QTest::newRow("one byte too long") << longest + "a\n" << nRefused << QByteArray();
    QTest::newRow("too long, no line feed") << longest + 'a' << nRefused << QByteArray();
}

void TestShellOpenChannel::requestParsing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, verdict);
    QFETCH(QByteArray, path);
    // The view gets its length from the array, so a zero byte inside the request reaches the
    // parser and does not cut the text short.
    const ShellOpenRequest request = ParseShellOpenRequest(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    QCOMPARE(static_cast<int>(request.nVerdict), verdict);
    QCOMPARE(QByteArray::fromStdString(request.strPath), path);
}

void TestShellOpenChannel::controlCharacterInAPathIsRefused_data()
{
    QTest::addColumn<QString>("tail");
    QTest::newRow("line feed") << QStringLiteral("\nnotes");
    QTest::newRow("carriage return") << QStringLiteral("\rnotes");
    QTest::newRow("tab") << QStringLiteral("\tnotes");
    QTest::newRow("escape") << QStringLiteral("\x1B[2Jnotes");
    QTest::newRow("delete") << QStringLiteral("\x7Fnotes");
    // The character is joined on at run time because in a literal the escape would take the digit
    // 2 after it as one more hex digit.
    QTest::newRow("C1 control") << QString(QChar(0x9B)) + QStringLiteral("2Jnotes");
}

void TestShellOpenChannel::controlCharacterInAPathIsRefused()
{
    // A readable bank whose name is the name of another readable bank and a control character
    // with more after it: neither of the two is opened.
    QFETCH(QString, tail);
    const QString strOdd = m_strBank + tail;
    QFile odd(strOdd);
    QVERIFY(odd.open(QIODevice::WriteOnly));
    odd.write("KORG");
    odd.close();

    ShellOpenServer server;
    QCOMPARE(server.Listen(m_strSocket), 1);
    QSignalSpy spy(&server, &ShellOpenServer::openRequested);
    // The sender does not send such a path; the running instance refuses it when another
    // program does.
    QCOMPARE(SendAndServe(m_strSocket, strOdd), 0);
    // A tab ends the path and starts the sender's activation token: those bytes are a request
    // for the bank with the token "notes", which the sender, holding the longer path, never
    // sends.
    if (!tail.startsWith(QLatin1Char('\t')))
        QCOMPARE(SendRaw(m_strSocket, strOdd.toUtf8() + '\n'), QByteArray("0\n"));
    // Gives a wrongly passed signal time to arrive before the count is compared with 0.
    QTest::qWait(50);
    QCOMPARE(spy.size(), 0);
    // The instance goes on serving.
    QCOMPARE(SendAndServe(m_strSocket, m_strBank), 1);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), m_strBank);
}

void TestShellOpenChannel::idleConnectionsDoNotBlockRealRequests()
{
    // Another process opens 2,000 connections and never sends a byte; this instance runs with
    // the file limit of a usual desktop session. A real request afterwards is still served.
    constexpr int kIdle = 2000;
    rlimit original = {};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &original) == 0);
    rlimit lowered = original;
    // Only the soft limit is lowered. The hard limit stays as it was, so the child process can
    // raise its own again, and Restore can undo the change here.
    if (lowered.rlim_cur == RLIM_INFINITY || lowered.rlim_cur > 1024)
        lowered.rlim_cur = 1024;
    QVERIFY(setrlimit(RLIMIT_NOFILE, &lowered) == 0);
    // Puts the limit back on every way out, including the early return of a failed check. It is
    // declared before the server, so it is destroyed after it and the lower limit holds for the
    // server's whole life.
    struct Restore
    {
        rlimit limit;
        ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{original};

    ShellOpenServer server;
    QCOMPARE(server.Listen(m_strSocket), 1);
    QSignalSpy spy(&server, &ShellOpenServer::openRequested);
    QProcess holder;
    // Starts this same program again with the arguments that main() looks for, which leads to
    // HoldIdleConnections.
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--hold-idle-connections"), m_strSocket, QString::number(kIdle)});
    QVERIFY(holder.waitForStarted());
    int nMostServed = 0;
    // Waits for up to 12000 x 5 ms = 60 seconds, but stops when the child has printed its line or
    // has ended. Turning the loop is what lets the server take the connections in.
    for (int i = 0; i < 12000 && !holder.canReadLine() && holder.state() == QProcess::Running; ++i)
    {
        QTest::qWait(5);
        // The peak is recorded on the way, since a count taken after the last connection could
        // miss a moment above the limit.
        nMostServed = std::max(nMostServed, server.ConnectionCount());
    }
    // A smaller number would mean that the child ran out of descriptors or that connect() gave up
    // after its 10 seconds.
    QCOMPARE(holder.readLine().trimmed(), QByteArray("connected ") + QByteArray::number(kIdle));
    QVERIFY(nMostServed <= kShellOpenMaxConnections);
    QVERIFY(server.ConnectionCount() <= kShellOpenMaxConnections);

    // The child still holds its ends open at this point, so the real request competes with the
    // idle ones.
    QCOMPARE(SendAndServe(m_strSocket, m_strBank), 1);
    QTRY_COMPARE(spy.size(), 1);
    // The child sees the end of its input, closes its sockets and exits with 0.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(holder.exitCode(), 0);
}

void TestShellOpenChannel::silentConnectionsAreClosed_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing sent") << QByteArray();
    QTest::newRow("a path without its line feed") << m_strBank.toUtf8();
}

void TestShellOpenChannel::silentConnectionsAreClosed()
{
    // A connection that never completes its request is closed by the time limit.
    QFETCH(QByteArray, sent);
    ShellOpenServer server;
    QCOMPARE(server.Listen(m_strSocket), 1);
    QSignalSpy spy(&server, &ShellOpenServer::openRequested);
    QLocalSocket socket;
    socket.connectToServer(m_strSocket);
    QVERIFY(socket.waitForConnected(2000));
    // In the first row there is nothing to write, so the server sees a connection without a single
    // byte.
    socket.write(sent);
    socket.flush();
    // The wait is ten times the server's limit, so a slow machine does not fail the test, while a
    // connection that is never closed still does.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState,
                              10 * kShellOpenTimeLimitMs);
    // The server has to forget the connection as well as close it, or silent ones would add up
    // against the limit.
    QTRY_COMPARE(server.ConnectionCount(), 0);
    QCOMPARE(spy.size(), 0);
}

void TestShellOpenChannel::secondInstanceDoesNotTakeOver()
{
    ShellOpenServer first;
    QCOMPARE(first.Listen(m_strSocket), 1);
    // The second server is made, used and destroyed on its own thread, because a QObject belongs
    // to the thread that made it. Meanwhile the loop below keeps the first one able to answer.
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
    // The second server is gone by now. That the bank still arrives shows that its failed Listen
    // and its destruction left the first one's socket alone.
    QCOMPARE(SendAndServe(m_strSocket, m_strBank), 1);
    QTRY_COMPARE(spy.size(), 1);
}

void TestShellOpenChannel::requestsWaitUntilTheInstanceServes()
{
    {
        // Reserved and never served: the socket goes with the server.
        ShellOpenServer gone;
        QCOMPARE(gone.Reserve(m_strSocket), 1);
    }
    QVERIFY(!QFile::exists(m_strSocket));

    ShellOpenServer server;
    QCOMPARE(server.Reserve(m_strSocket), 1);
    // Reserving twice on the same server gives 0 as well: the socket is already taken, even if by
    // itself.
    QCOMPARE(server.Reserve(m_strSocket), 0);
    // An instance starting now finds this one, though it does not answer yet.
    {
        ShellOpenServer second;
        QCOMPARE(second.Reserve(m_strSocket), 0);
    }
    QSignalSpy spy(&server, &ShellOpenServer::openRequested);
    std::packaged_task<int()> task(
        [this] { return SendToRunningInstance(m_strSocket, m_strBank, 5000); });
    std::future<int> result = task.get_future();
    std::thread client(std::move(task));
    // The loop turns for 200 ms, so a server that answered too early would have the chance to do
    // so and be caught by the next two checks.
    QTest::qWait(200);
    QCOMPARE(spy.size(), 0);
    // The sender must still be waiting and must not have given up. Its 5000 ms leave ample room
    // after this pause.
    QVERIFY(result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready);

    QCOMPARE(server.Serve(), 1);
    // A second Serve() changes nothing and reports success again.
    QCOMPARE(server.Serve(), 1);
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    client.join();
    QCOMPARE(result.get(), 1);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), m_strBank);
    // Each connection ends after its answer, so the one that waited through the reservation must
    // not linger.
    QTRY_COMPARE(server.ConnectionCount(), 0);
}

void TestShellOpenChannel::staleSocketIsReplaced()
{
    // An ordinary file stands in for the socket of a program that died. Nobody answers behind it,
    // so Listen has to clear it away and take the name.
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
    // No server is running, so connecting fails and the caller learns with 0 that it has to open
    // the file itself.
    QCOMPARE(SendToRunningInstance(m_strSocket, m_strBank, 500), 0);
    // An empty socket path is refused on the sending side here and on the listening side below,
    // without an attempt at some default name.
    QCOMPARE(SendToRunningInstance(QString(), m_strBank, 500), 0);
    ShellOpenServer server;
    QCOMPARE(server.Listen(QString()), 0);
}

void TestShellOpenChannel::activationTokenTravelsWithTheRequest_data()
{
    QTest::addColumn<bool>("bPath");
    QTest::addColumn<QByteArray>("token");
    // This is what the server should pass on. It is empty where no token was given and where the
    // given one breaks the rules for tokens.
    QTest::addColumn<QString>("strReceived");
    QTest::newRow("a file with a Wayland token")
        << true << QByteArray("3f2a9c-wl_0") << "3f2a9c-wl_0";
    QTest::newRow("a file with an X11 startup id")
        << true << QByteArray("host-1234-5678-tavrel_TIME90123")
        << "host-1234-5678-tavrel_TIME90123";
    QTest::newRow("a file, no token") << true << QByteArray() << "";
    QTest::newRow("a token with a space is left out") << true << QByteArray("a b") << "";
    QTest::newRow("an overlong token is left out")
        << true << QByteArray(kMaxShellOpenToken + 1, 't') << "";
    QTest::newRow("no file: raise, with the token") << false << QByteArray("wl-77") << "wl-77";
    QTest::newRow("no file: raise, no token") << false << QByteArray() << "";
}

// The sender's token reaches the running instance with the file, or alone to raise its window;
// one that cannot travel is left out and the request still goes.
void TestShellOpenChannel::activationTokenTravelsWithTheRequest()
{
    QFETCH(bool, bPath);
    QFETCH(QByteArray, token);
    QFETCH(QString, strReceived);
    ShellOpenServer server;
    QCOMPARE(server.Listen(m_strSocket), 1);
    QSignalSpy opened(&server, &ShellOpenServer::openRequested);
    QSignalSpy raised(&server, &ShellOpenServer::raiseRequested);
    // The result is 1 even in the rows whose token is left out, since the file or the raise
    // request still arrived.
    QCOMPARE(SendAndServe(m_strSocket, bPath ? m_strBank : QString(), token), 1);
    // A request gives one of the two signals, never both: the chosen spy has to count 1 and the
    // other has to stay at 0.
    QSignalSpy& spy = bPath ? opened : raised;
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE((bPath ? raised : opened).size(), 0);
    if (bPath)
    {
        QCOMPARE(spy.at(0).at(0).toString(), m_strBank);
        // openRequested carries the path and then the token, while raiseRequested has the token as
        // its only argument.
        QCOMPARE(spy.at(0).at(1).toString(), strReceived);
    }
    else
        QCOMPARE(spy.at(0).at(0).toString(), strReceived);
}

void TestShellOpenChannel::activationTokenComesFromTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("x11");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("Wayland") << QByteArray("wl-1") << QByteArray() << QByteArray("wl-1");
    QTest::newRow("X11") << QByteArray() << QByteArray("id_TIME5") << QByteArray("id_TIME5");
    // Both variables can be set at once, and then XDG_ACTIVATION_TOKEN wins.
    QTest::newRow("both: Wayland's")
        << QByteArray("wl-1") << QByteArray("id_TIME5") << QByteArray("wl-1");
    QTest::newRow("neither") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("one that cannot travel") << QByteArray("wl 1") << QByteArray() << QByteArray();
}

void TestShellOpenChannel::activationTokenComesFromTheEnvironment()
{
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, x11);
    QFETCH(QByteArray, expected);
    // init() has removed both variables, so an empty column means that the variable is not set at
    // all, which differs from one set to an empty value.
    if (!wayland.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", wayland);
    if (!x11.isEmpty())
        qputenv("DESKTOP_STARTUP_ID", x11);
    const QByteArray token = ShellActivationToken();
    // The variables are removed before the comparison, because a failed QCOMPARE would leave the
    // function with them still set.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    QCOMPARE(token, expected);
}

void TestShellOpenChannel::startupIdMessages_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<qulonglong>("nTime");
    QTest::addColumn<QByteArray>("message");
    // The time is the number after _TIME, and the message carries the whole id in quotes.
    QTest::newRow("a launcher's id") << QByteArray("host-12-34-tavrel_TIME56789") << 56789ull
                                     << QByteArray("remove: ID=\"host-12-34-tavrel_TIME56789\"");
    // Without a _TIME part, or with one that is no number as in the next row, the time is 0. The
    // message is built from the id all the same.
    QTest::newRow("no time") << QByteArray("plain-id") << 0ull
                             << QByteArray("remove: ID=\"plain-id\"");
    QTest::newRow("time that is no number")
        << QByteArray("a_TIMEx") << 0ull << QByteArray("remove: ID=\"a_TIMEx\"");
    // The id is a"b\c. Inside the quotes of the message both the quote and the backslash get a
    // backslash before them, so the id cannot end the quoted text early.
    QTest::newRow("quote and backslash escaped")
        << QByteArray("a\"b\\c") << 0ull << QByteArray("remove: ID=\"a\\\"b\\\\c\"");
}

void TestShellOpenChannel::startupIdMessages()
{
    QFETCH(QByteArray, id);
    QFETCH(qulonglong, nTime);
    QFETCH(QByteArray, message);
    QCOMPARE(static_cast<qulonglong>(StartupIdTime(id)), nTime);
    QCOMPARE(StartupRemoveMessage(id), message);
}

int main(int argc, char** argv)
{
    // This has to come before Qt Test sees the arguments, since it would reject an option it does
    // not know. The four arguments are the program, the option, the socket and the count, and the
    // child runs without any Qt object.
    if (argc == 4 && std::string_view(argv[1]) == "--hold-idle-connections")
        return HoldIdleConnections(argv[2], std::atoi(argv[3]));
    // The event loop, the local sockets and applicationFilePath() all need the application object,
    // so it is made before the tests run.
    QCoreApplication application(argc, argv);
    TestShellOpenChannel test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_shell_open_channel.moc"
