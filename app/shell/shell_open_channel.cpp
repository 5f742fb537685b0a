// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/shell_open_channel.h"

#include "app/editor/local_path.h"
#include "app/shell/shell_open_request.h"
#include "image/disk_image.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr char kSocketName[] = "tavrel-shell-open";
// The most a connection needs to hold to be judged: the longest path, a tab, the longest token,
// the line feed and one byte more.
constexpr qint64 kMaxRequestBytes =
    static_cast<qint64>(kMaxShellOpenPath + 1 + kMaxShellOpenToken) + 2;
// How long a connection to a socket whose queue is full waits before the socket is taken for
// one of an instance that ended.
constexpr suseconds_t kProbeWaitUs = 500000;
// Connections the system holds for the instance until it takes them.
constexpr int kListenQueue = 50;

bool IsPrivateFolder(const QString& strFolder)
{
    struct stat info = {};
    const QByteArray path = QFile::encodeName(strFolder);
    if (lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

bool PeerIsThisUser(const QLocalSocket* pSocket)
{
    const int nDescriptor = static_cast<int>(pSocket->socketDescriptor());
    struct ucred credentials = {};
    socklen_t nLength = sizeof credentials;
    if (getsockopt(nDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &nLength) != 0)
        return false;
    return nLength == sizeof credentials && credentials.uid == geteuid();
}

// strPath resolved by the system as an open would resolve it: each symbolic link followed where
// it stands, so "/a/link/../x" names the x beside the link's target, not /a/x. Empty when the
// path leads nowhere.
QByteArray ResolvedPath(const QByteArray& path)
{
    char* pszResolved = ::realpath(path.constData(), nullptr);
    if (pszResolved == nullptr)
        return {};
    QByteArray resolved(pszResolved);
    std::free(pszResolved);
    return resolved;
}

// ResolvedPath, and for a bank inside a disk image ("IMAGE.img::NAME.ARR") the image resolved
// and the name kept.
QByteArray ResolvedOpenPath(const QByteArray& path)
{
    QByteArray resolved = ResolvedPath(path);
    std::string strImage;
    std::string strName;
    if (!resolved.isEmpty() ||
        !tavrel::image::SplitImagePath(path.toStdString(), strImage, strName))
        return resolved;
    resolved = ResolvedPath(QByteArray::fromStdString(strImage));
    if (resolved.isEmpty())
        return {};
    return QByteArray::fromStdString(tavrel::image::JoinImagePath(resolved.toStdString(), strName));
}

bool IsReadableFile(const QString& strPath)
{
    const QFileInfo info(strPath);
    if (info.isAbsolute() && info.isFile() && info.isReadable())
        return true;
    std::string strImage;
    std::string strName;
    if (info.exists() ||
        !tavrel::image::SplitImagePath(PathToLocal(strPath).toStdString(), strImage, strName))
        return false;
    const QFileInfo image(PathFromLocal(QByteArray::fromStdString(strImage)));
    return image.isAbsolute() && image.isFile() && image.isReadable();
}
} // namespace

QString ShellOpenSocketPath()
{
    const QString strFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (strFolder.isEmpty() || !IsPrivateFolder(strFolder))
        return {};
    return QDir(strFolder).filePath(QLatin1String(kSocketName));
}

ShellOpenServer::ShellOpenServer(QObject* pParent) : QObject(pParent) {}

ShellOpenServer::~ShellOpenServer()
{
    if (m_nReserved >= 0)
    {
        ::close(m_nReserved);
        ::unlink(m_reservedPath.constData());
    }
}

int ShellOpenServer::Listen(const QString& strSocketPath)
{
    return Reserve(strSocketPath) && Serve() ? 1 : 0;
}

int ShellOpenServer::Reserve(const QString& strSocketPath)
{
    // Plain system calls: the start-up reserves the socket before the window's first paint
    // and leaves the local socket classes, and their share of memory, until after it.
    if (strSocketPath.isEmpty() || m_nReserved >= 0 || m_pServer != nullptr)
        return 0;
    const QByteArray path = QFile::encodeName(strSocketPath);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return 0;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const auto* pAddress = reinterpret_cast<const sockaddr*>(&address);

    // Another instance answers when a connection is accepted into its queue; one whose queue
    // stays full for half a second is taken for gone, as is a socket nobody listens at.
    const int nProbe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nProbe < 0)
        return 0;
    const timeval wait = {0, kProbeWaitUs};
    ::setsockopt(nProbe, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    int nConnected;
    do
        nConnected = ::connect(nProbe, pAddress, sizeof address);
    while (nConnected != 0 && errno == EINTR);
    ::close(nProbe);
    if (nConnected == 0)
        return 0;

    // Whatever is left at the path is a socket of an instance that ended.
    ::unlink(path.constData());
    const int nSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (nSocket < 0)
        return 0;
    // Only this user may connect (the folder is private as well, and each peer is checked).
    if (::bind(nSocket, pAddress, sizeof address) != 0 || ::chmod(path.constData(), S_IRWXU) != 0 ||
        ::listen(nSocket, kListenQueue) != 0)
    {
        ::close(nSocket);
        ::unlink(path.constData());
        return 0;
    }
    m_nReserved = nSocket;
    m_reservedPath = path;
    return 1;
}

int ShellOpenServer::Serve()
{
    if (m_pServer != nullptr)
        return 1;
    if (m_nReserved < 0)
        return 0;
    m_pServer = new QLocalServer(this);
    connect(m_pServer, &QLocalServer::newConnection, this, &ShellOpenServer::OnNewConnection);
    if (!m_pServer->listen(static_cast<qintptr>(m_nReserved)))
    {
        delete m_pServer;
        m_pServer = nullptr;
        return 0;
    }
    // The server owns the socket now and removes its path when it closes.
    m_nReserved = -1;
    return 1;
}

int ShellOpenServer::ConnectionCount() const
{
    return static_cast<int>(m_connections.size());
}

void ShellOpenServer::OnNewConnection()
{
    // Every pending connection is taken at once, so idle ones never fill the queue: beyond the
    // bound the oldest gives way to the newest, and the time limit ends the rest.
    while (QLocalSocket* pSocket = m_pServer->nextPendingConnection())
    {
        connect(pSocket, &QLocalSocket::disconnected, this, [this, pSocket] {
            m_connections.removeOne(pSocket);
            pSocket->deleteLater();
        });
        if (!PeerIsThisUser(pSocket))
        {
            Drop(pSocket);
            continue;
        }
        while (m_connections.size() >= kShellOpenMaxConnections)
            Drop(m_connections.front());
        m_connections.append(pSocket);
        pSocket->setReadBufferSize(kMaxRequestBytes);
        QTimer::singleShot(kShellOpenTimeLimitMs, pSocket, [this, pSocket] { Drop(pSocket); });
        connect(pSocket, &QLocalSocket::readyRead, this, [this, pSocket] { OnReadyRead(pSocket); });
        if (pSocket->bytesAvailable() > 0)
            OnReadyRead(pSocket);
    }
}

void ShellOpenServer::Drop(QLocalSocket* pSocket)
{
    m_connections.removeOne(pSocket);
    pSocket->abort();
    pSocket->deleteLater();
}

void ShellOpenServer::Answer(QLocalSocket* pSocket, bool bTaken)
{
    m_connections.removeOne(pSocket);
    pSocket->write(bTaken ? "1\n" : "0\n");
    pSocket->flush();
    pSocket->disconnectFromServer();
}

void ShellOpenServer::OnReadyRead(QLocalSocket* pSocket)
{
    if (!m_connections.contains(pSocket))
        return;
    const QByteArray bytes = pSocket->peek(kMaxRequestBytes);
    const ShellOpenRequest request = ParseShellOpenRequest(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (request.nVerdict == ShellOpenVerdict::Incomplete)
        return;
    const QString strToken = QString::fromLatin1(request.strToken.data(),
                                                 static_cast<qsizetype>(request.strToken.size()));
    if (request.nVerdict == ShellOpenVerdict::Raise)
    {
        Answer(pSocket, true);
        emit raiseRequested(strToken);
        return;
    }
    // Whatever sent it, the path is resolved here by the system, never cleaned as text.
    const QString strPath =
        request.nVerdict == ShellOpenVerdict::Path
            ? PathFromLocal(ResolvedOpenPath(QByteArray::fromStdString(request.strPath)))
            : QString();
    const bool bTaken = !strPath.isEmpty() && IsReadableFile(strPath);
    Answer(pSocket, bTaken);
    if (bTaken)
        emit openRequested(strPath, strToken);
}

QByteArray ShellActivationToken()
{
    for (const char* pszName : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    {
        const QByteArray token = qgetenv(pszName);
        if (!token.isEmpty())
            return IsShellOpenToken(
                       std::string_view(token.constData(), static_cast<std::size_t>(token.size())))
                       ? token
                       : QByteArray();
    }
    return {};
}

int SendToRunningInstance(const QString& strSocketPath, const QString& strPath, int nTimeoutMs,
                          const QByteArray& token)
{
    if (strSocketPath.isEmpty())
        return 0;
    // Resolved here, relative to this process's folder and through the links as they stand now:
    // a relative path or one through a link to elsewhere means what it means to this process.
    QByteArray request;
    if (!strPath.isEmpty())
    {
        request = ResolvedOpenPath(PathToLocal(strPath));
        if (request.isEmpty())
            return 0;
    }
    const qsizetype nPathBytes = request.size();
    if (IsShellOpenToken(
            std::string_view(token.constData(), static_cast<std::size_t>(token.size()))))
        request.append('\t').append(token);
    request.append('\n');
    // A path the instance would refuse, or take for another one (a tab in it would start the
    // token), is not sent at all.
    const ShellOpenRequest parsed = ParseShellOpenRequest(
        std::string_view(request.constData(), static_cast<std::size_t>(request.size())));
    if (parsed.nVerdict != (strPath.isEmpty() ? ShellOpenVerdict::Raise : ShellOpenVerdict::Path) ||
        parsed.strPath.size() != static_cast<std::size_t>(nPathBytes))
        return 0;
    QLocalSocket socket;
    socket.connectToServer(strSocketPath);
    if (!socket.waitForConnected(nTimeoutMs))
        return 0;
    socket.write(request);
    if (!socket.waitForBytesWritten(nTimeoutMs))
        return 0;
    while (!socket.canReadLine())
    {
        if (!socket.waitForReadyRead(nTimeoutMs))
            return 0;
    }
    return socket.readLine(8) == "1\n" ? 1 : 0;
}
