/*
 * Passes a file path from a newly started program to one already running, over a local socket in
 * the user's runtime folder. The sender writes one absolute UTF-8 path ended by a newline, then
 * waits for a line holding "1" (taken) or "0" (refused). The listener checks the peer's user id
 * and the file, answers, hangs up and emits openRequested last. Both ends need the same socket
 * path; with an empty one each returns 0.
 */
#include "app/shell_open_channel.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr char kSocketName[] = "tavrel-shell-open";
// Longer requests are dropped: no path of this system is that long.
constexpr qsizetype kMaxRequest = 8192;

bool IsPrivateFolder(const QString& strFolder)
{
    struct stat info = {};
    const QByteArray path = QFile::encodeName(strFolder);
    // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR. Mode 0700
    // passes; 0750 fails, as 0750 & 077 leaves 050.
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

bool IsReadableFile(const QString& strPath)
{
    const QFileInfo info(strPath);
    return info.isAbsolute() && info.isFile() && info.isReadable();
}
} // namespace

QString ShellOpenSocketPath()
{
    const QString strFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (strFolder.isEmpty() || !IsPrivateFolder(strFolder))
        return {};
    return QDir(strFolder).filePath(QLatin1String(kSocketName));
}

ShellOpenServer::ShellOpenServer(QObject* pParent)
    : QObject(pParent), m_pServer(new QLocalServer(this))
{
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_pServer, &QLocalServer::newConnection, this, &ShellOpenServer::OnNewConnection);
}

ShellOpenServer::~ShellOpenServer() = default;

int ShellOpenServer::Listen(const QString& strSocketPath)
{
    if (strSocketPath.isEmpty())
        return 0;
    {
        // A socket file can outlive its process, so a connection is tried first; without it,
        // removeServer would take the path from an instance still listening.
        QLocalSocket probe;
        probe.connectToServer(strSocketPath);
        if (probe.waitForConnected(500)) {
            probe.disconnectFromServer();
            return 0;
        }
    }
    // Nobody answers: whatever is left at the path is a socket of an instance that ended.
    QLocalServer::removeServer(strSocketPath);
    return m_pServer->listen(strSocketPath) ? 1 : 0;
}

void ShellOpenServer::OnNewConnection()
{
    while (QLocalSocket* pSocket = m_pServer->nextPendingConnection()) {
        connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
        if (!PeerIsThisUser(pSocket)) {
            pSocket->abort();
            continue;
        }
        connect(pSocket, &QLocalSocket::readyRead, this, [this, pSocket] { OnReadyRead(pSocket); });
        // Bytes that came before readyRead was connected raise no new signal, so they are read
        // here.
        if (pSocket->bytesAvailable() > 0)
            OnReadyRead(pSocket);
    }
}

void ShellOpenServer::OnReadyRead(QLocalSocket* pSocket)
{
    // A request may arrive in pieces; until its newline is there, the bytes stay buffered for the
    // next readyRead.
    if (!pSocket->canReadLine()) {
        if (pSocket->bytesAvailable() > kMaxRequest)
            pSocket->abort();
        return;
    }
    // The extra byte is for the newline: a path of 8192 bytes still fits, while a longer one comes
    // back without its newline and is dropped.
    QByteArray request = pSocket->readLine(kMaxRequest + 1);
    if (!request.endsWith('\n')) {
        pSocket->abort();
        return;
    }
    request.chop(1);
    const QString strPath = QString::fromUtf8(request);
    const bool bTaken = !request.contains('\0') && IsReadableFile(strPath);
    pSocket->write(bTaken ? "1\n" : "0\n");
    pSocket->flush();
    pSocket->disconnectFromServer();
    // Emitted after the answer is flushed, so the sender does not wait while the receivers act on
    // the path.
    if (bTaken)
        emit openRequested(QDir::cleanPath(strPath));
}

int SendToRunningInstance(const QString& strSocketPath, const QString& strPath, int nTimeoutMs)
{
    if (strSocketPath.isEmpty() || strPath.isEmpty())
        return 0;
    QLocalSocket socket;
    socket.connectToServer(strSocketPath);
    if (!socket.waitForConnected(nTimeoutMs))
        return 0;
    // A relative path is resolved here, against the sender's working folder, which the listener
    // need not share.
    QByteArray request = QFileInfo(strPath).absoluteFilePath().toUtf8();
    request.append('\n');
    socket.write(request);
    if (!socket.waitForBytesWritten(nTimeoutMs))
        return 0;
    while (!socket.canReadLine()) {
        // The timeout applies to each wait, so the whole exchange can take longer than nTimeoutMs.
        if (!socket.waitForReadyRead(nTimeoutMs))
            return 0;
    }
    return socket.readLine(8) == "1\n" ? 1 : 0;
}
