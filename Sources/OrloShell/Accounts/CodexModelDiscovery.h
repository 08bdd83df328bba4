#pragma once

#include "OrloShell/Accounts/AgentModelOption.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QSemaphore>
#include <QString>

#include <optional>

// Asks Codex for its models: its program runs in application-server mode and
// is spoken to with JSON-RPC lines over standard input and output.
namespace orlo::CodexModelDiscovery {

// The request lines, each ending in a line feed, written in one go.
QByteArray requestBytes();

// The shared state of one query: output not yet split into lines and the
// outcome, set once, after which ready is released once.
class ResponseBox {
public:
    // Splits complete lines off the buffer and reads them until one decides
    // the outcome; later data is dropped.
    void append(const QByteArray& chunk);
    // Waits for the outcome; false when it did not come in time.
    bool waitReady(int milliseconds);
    std::optional<AgentModelDiscoveryOutcome> outcome() const;

private:
    mutable QMutex m_lock;
    QByteArray m_buffer;
    std::optional<AgentModelDiscoveryOutcome> m_outcome;
    QSemaphore m_ready;
};

// One output line: none when it does not answer the model request (not JSON,
// another id, a notification); otherwise the options or the error it carries.
std::optional<AgentModelDiscoveryOutcome> parseResponse(const QByteArray& line);

// Runs "<executable> app-server --stdio" with the environment and waits up to
// timeoutSeconds for the model list. Blocks: never on the main thread. The
// program is always ended and reaped before this returns.
AgentModelDiscoveryOutcome list(const QString& executable, const QMap<QString, QString>& environment,
                                double timeoutSeconds);

} // namespace orlo::CodexModelDiscovery
