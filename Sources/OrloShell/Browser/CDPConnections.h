#pragma once

#include "OrloShell/Browser/CDPEndpoint.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace orlo {

class LoopbackReactor;

// The DevTools endpoint's connections on its listener thread: the HTTP
// upgrade with its checks, WebSocket frames both ways, keep-alive pings and
// the idle sweep. Only whole text messages and the comings and goings of
// upgraded clients leave this thread, through `report`. Every member is used
// on the listener thread only, but sendAtOnce(): another thread may write a
// small message straight to a client's socket while nothing of the client's
// waits to be written, so an answer need not wait for this thread to wake.
class CDPConnections {
public:
    using Report = std::function<void(CDPEndpoint::Event event)>;

    CDPConnections(CDPEndpoint::Config config, CDPEndpoint::Limits limits, const QLoggingCategory& log, Report report);
    ~CDPConnections();

    void setPort(quint16 port) { m_port = port; }
    void accept(int descriptor, LoopbackReactor& reactor);
    void startSweep(LoopbackReactor& reactor);
    // A message for an upgraded client; unknown clients are ignored.
    void send(qint64 client, const QByteArray& message);
    // Any thread: a message written to the client's socket at once, when it
    // is small and nothing of the client's waits to be written (here or
    // handed over): `sent`; `restPending` when only part of it went, the
    // rest to go with flushRest() on the listener thread before anything
    // else; `declined`, and nothing written, otherwise: then sendQueued() it
    // on the listener thread, which later messages wait for.
    enum class AtOnce { sent, restPending, declined };
    AtOnce sendAtOnce(qint64 client, const QByteArray& message);
    void sendQueued(qint64 client, const QByteArray& message);
    void flushRest(qint64 client);
    // Closes a client the owner dropped (no report).
    void drop(qint64 client);
    // Closes every client (no reports) and stops the sweep.
    void closeAll();

private:
    struct Outgoing {
        QByteArray bytes;
        qsizetype sent = 0;
        qint64 counted = 0; // the message bytes it completes, for the outbound bound
    };
    struct Client {
        qint64 id = 0;
        int descriptor = -1;
        QByteArray buffer;
        qint64 acceptedAtMs = 0;
        std::optional<qint64> messageStartedAtMs;
        qint64 lastActivityMs = 0;
        std::optional<qint64> pingSentAtMs;
        bool upgraded = false;
        bool watchingWritable = false;
        qsizetype headSearchFrom = 0;
        qint64 queuedBytes = 0;
        std::deque<Outgoing> outgoing;
    };

    void onEvents(qint64 id, std::uint32_t events);
    void onReadable(qint64 id);
    // False when the client is gone.
    bool consume(Client& client, const char* data, qint64 size);
    bool upgrade(Client& client);
    bool decodeFrames(Client& client);
    void refuse(Client& client, const char* status);
    void queue(Client& client, QByteArray bytes, qint64 counted);
    // What another thread left half written goes first.
    void takeRest(Client& client);
    // False when the client is gone.
    bool writePending(Client& client);
    // `report`: tell the owner (only upgraded clients were ever reported).
    void close(Client& client, bool report, bool closeFrame);
    void sweep();

    CDPEndpoint::Config m_config;
    CDPEndpoint::Limits m_limits;
    const QLoggingCategory& m_log;
    Report m_report;
    quint16 m_port = 0;
    std::map<qint64, Client> m_clients;
    qint64 m_nextClientId = 1;
    QElapsedTimer m_clock;
    LoopbackReactor* m_reactor = nullptr;

    // What other threads see of an upgraded client: its socket, whether
    // nothing of its waits to be written, the rest of a frame written in
    // part, and how many messages wait, handed to this thread.
    struct Direct {
        int descriptor = -1;
        bool idle = false;
        QByteArray rest;
        int handedOver = 0;
    };
    std::mutex m_directMutex;
    std::unordered_map<qint64, Direct> m_direct;
};

} // namespace orlo
