#pragma once

#include <QtGlobal>

namespace orlo {

// The bounds of the panel-tools server. Only tests and benchmarks change them.
struct MCPLimits {
    // When this many are open, a further connection waits in the system's
    // queue until one closes, or until the oldest one that has not sent its
    // request head yet has had headGraceMs to send it and gives up its slot.
    int maxClients = 32;
    qint64 maxBufferedBytes = 16842752; // 16 MiB + 64 KiB held for one client
    qint64 maxHeaderBytes = 32768; // the blank line must end within these
    qint64 maxBodyBytes = 1048576; // the largest body handed on
    qint64 maxDrainBytes = 8388608; // larger bodies up to this are read, thrown away and refused
    int sweepIntervalMs = 250;
    int headGraceMs = 50; // a connection without its request head keeps its slot at least this long
    int headDeadlineMs = 1000; // a connection without its whole request head is dropped when older
    int idleLimitMs = 10000; // a connection without a request in progress is dropped when older
    int processingLimitMs = 30000; // a request still unanswered this long after it was read gets 503
    int probeTimeoutMs = 250; // for another program listening on the port
    double bindTimeoutSeconds = 2.0;
    // Threads accepting and serving connections; 0: one per two processors,
    // at least one and at most four.
    int listenerThreads = 0;

    static constexpr MCPLimits defaults() { return {}; }
};

} // namespace orlo
