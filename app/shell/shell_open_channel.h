// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// The desktop's open command reaches a running Tavrel of the same user through a local
// socket in a folder that only this user can reach. A request is an absolute path in UTF-8 (or
// none, to raise the window) and the sender's activation token, ended by a line feed
// (app/shell/shell_open_request.h); the instance answers "1\n" when it takes the request and
// "0\n" when it ignores or refuses it.

// The instance serves at most this many connections at once: a newer one closes the oldest.
constexpr int kShellOpenMaxConnections = 8;
// A connection that has not sent a whole request within this many milliseconds is closed.
constexpr int kShellOpenTimeLimitMs = 2000;

// The socket path in the user's runtime folder. Empty when that folder is missing, is not a
// real folder owned by this user, or others can enter it: then no hand-over takes place.
QString ShellOpenSocketPath();

// Listens for open requests on behalf of the running instance.
class ShellOpenServer : public QObject
{
    Q_OBJECT
public:
    explicit ShellOpenServer(QObject* pParent = nullptr);
    // A socket reserved and never served is closed and its path removed.
    ~ShellOpenServer() override;

    // Reserve, then Serve.
    int Listen(const QString& strSocketPath);
    // Makes the socket at strSocketPath this instance's: from now on a request connects here
    // and waits in the system's queue until Serve takes it. 1: reserved. 0: the path is empty
    // or too long for a socket, another instance answers there already, or the socket cannot
    // be made.
    int Reserve(const QString& strSocketPath);
    // Answers the requests at the reserved socket, those that wait already first. 1: answering
    // (or was already). 0: nothing is reserved, or the socket cannot be served.
    int Serve();
    // Connections being served now; never more than kShellOpenMaxConnections.
    int ConnectionCount() const;

signals:
    // A request from a process of this user named a readable file; strPath is that file's path
    // as the system resolves it (absolute, every link followed where it stands). strToken is
    // the sender's activation token, empty when it sent none.
    void openRequested(const QString& strPath, const QString& strToken);
    // A request from a process of this user named no file: the window is to come to the front,
    // with the sender's activation token strToken (or none).
    void raiseRequested(const QString& strToken);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* pSocket);
    // Answers bTaken and lets the connection end once the answer is out.
    void Answer(QLocalSocket* pSocket, bool bTaken);
    void Drop(QLocalSocket* pSocket);

    // Made by Serve; owns the socket from then on.
    QLocalServer* m_pServer = nullptr;
    // The socket Reserve made, until Serve hands it to the server; -1 without one.
    int m_nReserved = -1;
    QByteArray m_reservedPath;
    // Open connections, oldest first.
    QList<QLocalSocket*> m_connections;
};

// The activation token this process was started with, for the window that takes its request:
// XDG_ACTIVATION_TOKEN (Wayland), else DESKTOP_STARTUP_ID (X11); empty when neither is set or
// the one set cannot travel in a request.
QByteArray ShellActivationToken();

// Hands strPath, resolved by the system (realpath: relative to this process's folder, every link
// followed, never cleaned as text), to the instance listening at strSocketPath, with the
// activation token; an empty strPath asks that instance to raise its window. 1: that instance
// took it. 0: the path is no request (it holds a control character, for one), no instance
// listens there, the path leads nowhere, it ignored the path, or it did not answer within
// nTimeoutMs milliseconds. A token that cannot travel is left out.
int SendToRunningInstance(const QString& strSocketPath, const QString& strPath,
                          int nTimeoutMs = 3000, const QByteArray& token = ShellActivationToken());
