/*
 * Carries a second start's request to the running instance over a local socket whose path both
 * sides work out from the support folder. listen takes the socket over and emits activateRequested
 * when the expected line arrives. sendActivate is the other end: it blocks its thread, retrying
 * until it connects or the time is up.
 */
#include "InstanceChannel.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>

namespace orlo {

namespace {

const QByteArray activateMessage = QByteArrayLiteral("activate\n");

} // namespace

InstanceChannel::InstanceChannel(const QString& supportDirectory, QObject* parent)
    : QObject(parent), m_path(socketPath(supportDirectory))
{
}

QString InstanceChannel::socketPath(const QString& supportDirectory)
{
    auto root = files::privateTemporaryRoot();
    if (!root)
        return {};
    // The folder is hashed so that a path of any length gives a fixed 16 hex digits: socket paths
    // are limited to about a hundred bytes.
    const QByteArray digest = QCryptographicHash::hash(supportDirectory.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return *root + QStringLiteral("/instance-") + QString::fromLatin1(digest) + QStringLiteral(".sock");
}

bool InstanceChannel::listen()
{
    if (m_path.isEmpty())
        return false;
    // We hold the single-instance lock, so a socket left here is a dead run's.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    // Must be set before listen, which creates the socket with these access rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        log::failure(log::category("app"), QStringLiteral("instance channel listen"), m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->canReadLine() && socket->readLine(64) == activateMessage)
                    Q_EMIT activateRequested();
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool InstanceChannel::sendActivate(const QString& supportDirectory, int timeoutMs)
{
    const QString path = socketPath(supportDirectory);
    if (path.isEmpty())
        return false;
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        // A negative timeout would wait forever: with 15000 allowed and 15020 elapsed, -20 becomes
        // 1.
        if (socket.waitForConnected(int(std::max<qint64>(1, timeoutMs - clock.elapsed()))))
            break;
        // Not listening yet (no socket, or refused): the holder is starting.
        const bool starting = socket.error() == QLocalSocket::ServerNotFoundError
                              || socket.error() == QLocalSocket::ConnectionRefusedError;
        // Returns the socket to its unconnected state, which the next connectToServer needs.
        socket.abort();
        if (!starting || clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
    socket.write(activateMessage);
    // write only fills a buffer; with no event loop running here, this wait sends it.
    return socket.waitForBytesWritten(int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
}

} // namespace orlo
