/*
 * Carries a single exchange over a local socket: the asker connects and sends the request, the
 * listener runs its callback and then answers. The answer therefore leaves only once the callback,
 * if there is one, has returned. The listener works from signals and needs a running event loop,
 * while the asker blocks, with one deadline shared by all its waits.
 */
#include "SorrelApp/shell/RaiseRequests.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

namespace SorrelApp {

namespace {

constexpr const char *socketName = "Sorrel.socket";
const QByteArray request = QByteArrayLiteral("raise\n");
const QByteArray answer = QByteArrayLiteral("raised\n");
constexpr int peerPatienceMs = 1000;
constexpr int connectRetryMs = 100;

void cutOff(QLocalSocket *peer)
{
    peer->abort();
    peer->deleteLater();
}

} // namespace

QString raiseSocketPath(const std::filesystem::path &dataFolder)
{
    return QFile::decodeName(QByteArray::fromStdString((dataFolder / socketName).native()));
}

RaiseRequestListener::RaiseRequestListener(const QString &socketPath, std::function<void()> raise,
                                           QObject *parent)
    : QObject(parent), m_server(new QLocalServer(this)), m_raise(std::move(raise))
{
    // Its owner alone may connect (its folder lets nobody else in either).
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Must come before listen(), which fails while a leftover socket file holds the name.
    QLocalServer::removeServer(socketPath);
    m_server->listen(socketPath);
    connect(m_server, &QLocalServer::newConnection, this, &RaiseRequestListener::acceptPending);
}

bool RaiseRequestListener::isListening() const
{
    return m_server->isListening();
}

void RaiseRequestListener::acceptPending()
{
    // Several peers may be waiting by the time this runs, so the queue is drained.
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        // Nothing beyond the request is ever read from the system.
        peer->setReadBufferSize(request.size() + 1);
        // With `peer` as context, the timer dies with the socket and cannot fire on a deleted one.
        QTimer::singleShot(peerPatienceMs, peer, [peer] { cutOff(peer); });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readRequest(peer); });
    }
}

void RaiseRequestListener::readRequest(QLocalSocket *peer)
{
    // Peeking one byte past the request exposes extra data. "rai" is a prefix, so its bytes stay
    // buffered until more arrive; "raise\nx" is not, and is cut off.
    const QByteArray received = peer->peek(request.size() + 1);
    if (!request.startsWith(received)) {
        cutOff(peer);
        return;
    }
    if (received.size() < request.size())
        return;
    peer->read(request.size());
    if (m_raise)
        m_raise();
    peer->write(answer);
    // Closes only after the pending answer has been written, where abort() would discard it.
    peer->disconnectFromServer();
}

bool askRunningSorrelToRaise(const QString &socketPath, std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write(request);
            if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
                return false;
            QByteArray received;
            // Bytes already buffered are taken before waiting, since waitForReadyRead() waits for
            // new data. A timeout ends the loop with a short answer, which compares unequal.
            while (received.size() < answer.size() &&
                   (socket.bytesAvailable() > 0 ||
                    socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))))
                received += socket.read(answer.size() - received.size());
            return received == answer;
        }
        // With 60 ms left, a 100 ms sleep would overrun the deadline, so it gives up.
        if (deadline.remainingTime() < connectRetryMs)
            return false;
        QThread::msleep(connectRetryMs);
    }
}

} // namespace SorrelApp
