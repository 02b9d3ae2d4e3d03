#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace SorrelApp {

// One window per user: a second start asks the running Sorrel, through a local socket in the
// data folder, to bring its window to the front. The socket sits in the folder only its owner
// may enter, is made for its owner alone, and carries one fixed request and one fixed answer;
// nothing else a peer sends is acted upon.

// The socket's path in the data folder `dataFolder`.
QString raiseSocketPath(const std::filesystem::path &dataFolder);

// Listens at `socketPath` for as long as it lives and calls `raise` (on the GUI thread) for
// every request to come to the front, then answers that it did. Whoever holds the data folder's
// lock owns the name: a socket left there by a Sorrel that ended without removing it is replaced.
// A peer that sends anything but the request, or does not send it within a second, is cut off.
// When the socket cannot be made (its path too long for a socket, for one) nothing listens and
// a second start cannot reach this one; isListening() says so. GUI thread.
class RaiseRequestListener final : public QObject
{
    Q_OBJECT

public:
    RaiseRequestListener(const QString &socketPath, std::function<void()> raise,
                         QObject *parent = nullptr);

    bool isListening() const;

private:
    void acceptPending();
    void readRequest(QLocalSocket *peer);

    QLocalServer *m_server;
    std::function<void()> m_raise;
};

// Asks the Sorrel listening at `socketPath` to bring its window to the front, trying again
// while nothing listens yet (a Sorrel that holds the lock but is still starting), for at most
// `wait` in all. True when it answered that it did. Blocks the calling thread; for a start that
// shows nothing yet.
bool askRunningSorrelToRaise(const QString &socketPath, std::chrono::milliseconds wait);

} // namespace SorrelApp
