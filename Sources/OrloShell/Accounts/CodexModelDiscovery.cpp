/*
 * Runs a short conversation with the Codex program: start it, write the requests in one go,
 * collect output until one line answers the model request or time runs out, then end its whole
 * process group. ResponseBox cuts the byte stream into lines and hands them to parseResponse,
 * whose first definite result is final. The outcome is returned only after the shutdown steps, so
 * a received answer waits for the program to end.
 */
#include "OrloShell/Accounts/CodexModelDiscovery.h"

#include "OrloCore/Foundation/ProcessRunner.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace orlo::CodexModelDiscovery {

namespace {

// After the termination signal, the program gets this long before it is killed.
constexpr int terminationGraceMilliseconds = 2000;

std::optional<AgentModelOption> optionOf(const QJsonObject& entry)
{
    // Only a literal true hides the model; a missing value or one of another type leaves it
    // listed.
    if (entry.value(QStringLiteral("hidden")) == QJsonValue(true))
        return std::nullopt;
    const QJsonValue model = entry.value(QStringLiteral("model"));
    const QJsonValue name = entry.value(QStringLiteral("displayName"));
    // An entry without both strings is left out by itself and doesn't fail the list, whereas the
    // description and default flag may be absent.
    if (!model.isString() || !name.isString())
        return std::nullopt;
    AgentModelOption option;
    option.id = model.toString();
    option.displayName = name.toString();
    const QJsonValue description = entry.value(QStringLiteral("description"));
    if (description.isString())
        option.detail = description.toString();
    const QJsonValue isDefault = entry.value(QStringLiteral("isDefault"));
    option.isDefault = isDefault.isBool() && isDefault.toBool();
    return option;
}

} // namespace

QByteArray requestBytes()
{
    // Request 1 opens the session, the line without an id is a notification that gets no reply,
    // and request 2 asks for the models. parseResponse looks for that 2, so the two must change
    // together.
    return QByteArrayLiteral(
        "{\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"orlo\",\"title\":\"Orlo\",\"version\":\"1\"}}}\n"
        "{\"method\":\"initialized\"}\n"
        "{\"id\":2,\"method\":\"model/list\",\"params\":{\"includeHidden\":false,\"limit\":1000}}\n");
}

std::optional<AgentModelDiscoveryOutcome> parseResponse(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject reply = document.object();
    const QJsonValue id = reply.value(QStringLiteral("id"));
    // The reply to request 1 ends here, as do notifications, which have no id. An id sent as the
    // string "2" doesn't match either.
    if (!id.isDouble() || static_cast<qint64>(id.toDouble()) != 2)
        return std::nullopt;

    // An error object is looked at first and decides the outcome even when a result is present
    // too.
    const QJsonValue failure = reply.value(QStringLiteral("error"));
    if (failure.isObject()) {
        const QJsonValue message = failure.toObject().value(QStringLiteral("message"));
        return AgentModelDiscoveryError::server(message.isString() ? message.toString()
                                                                   : QStringLiteral("Codex could not list models."));
    }
    const QJsonValue result = reply.value(QStringLiteral("result"));
    const QJsonValue data = result.isObject() ? result.toObject().value(QStringLiteral("data")) : QJsonValue();
    if (!data.isArray())
        return AgentModelDiscoveryError::malformedResponse();
    QList<AgentModelOption> options;
    for (const QJsonValue& element : data.toArray()) {
        // An element that isn't an object makes the whole list unreadable, unlike an object that
        // merely lacks a field. An empty array is a valid answer with no models.
        if (!element.isObject())
            return AgentModelDiscoveryError::malformedResponse();
        if (auto option = optionOf(element.toObject()))
            options.append(*option);
    }
    return options;
}

void ResponseBox::append(const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    QMutexLocker locker(&m_lock);
    if (m_outcome)
        return;
    m_buffer.append(chunk);
    qsizetype newline;
    // A chunk may end anywhere. Given one full line and half of the next, the full one is removed
    // and parsed, and the half stays in the buffer until a later chunk brings its line feed.
    while ((newline = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        if (line.isEmpty())
            continue;
        if (auto outcome = parseResponse(line)) {
            m_outcome = std::move(outcome);
            m_buffer.clear();
            // Released after the outcome is stored, so whoever acquires it finds the outcome in
            // place. The check at the top keeps this to a single release.
            m_ready.release();
            return;
        }
    }
}

bool ResponseBox::waitReady(int milliseconds)
{
    // Negative times are raised to zero because QSemaphore treats them as "wait forever". Success
    // uses up the one permit, so a second call would report a time-out; read outcome() afterwards
    // instead.
    return m_ready.tryAcquire(1, std::max(0, milliseconds));
}

std::optional<AgentModelDiscoveryOutcome> ResponseBox::outcome() const
{
    QMutexLocker locker(&m_lock);
    return m_outcome;
}

AgentModelDiscoveryOutcome list(const QString& executable, const QMap<QString, QString>& environment,
                                double timeoutSeconds)
{
    QProcess process;
    process.setProgram(executable);
    process.setArguments({QStringLiteral("app-server"), QStringLiteral("--stdio")});
    QProcessEnvironment processEnvironment;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        processEnvironment.insert(it.key(), it.value());
    process.setProcessEnvironment(processEnvironment);
    // Error output is discarded, so it can't fill a pipe that nobody reads and stall the program.
    process.setStandardErrorFile(QProcess::nullDevice());
    // A session and group of its own, so ending it also ends whatever it started.
    process.setChildProcessModifier(&ProcessRunner::startOwnSession);

    ResponseBox box;
    process.start();
    if (!process.waitForStarted(-1))
        return AgentModelDiscoveryError::launchFailed(process.errorString());
    // As leader of its own group, the program has a process id that is also the group id; the
    // negative form passed to kill below addresses the whole group.
    const pid_t group = static_cast<pid_t>(process.processId());

    // Writing to a program that has already ended fails quietly (Qt writes to
    // pipes without the broken-pipe signal); the wait below then runs out.
    process.write(requestBytes());

    // The time starts after the launch, so starting up isn't counted. With a time-out of zero the
    // loop is skipped and the query reports a time-out.
    const QDeadlineTimer deadline(static_cast<qint64>(timeoutSeconds * 1000.0));
    bool answered = false;
    while (!answered && !deadline.hasExpired()) {
        if (process.state() == QProcess::Running) {
            // Waits in slices of at most 250 ms, cut to the time left, so that the program's state
            // is looked at again regularly. The zero wait after it only polls whether the new
            // output held the answer.
            process.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 250)));
            box.append(process.readAllStandardOutput());
            answered = box.waitReady(0);
        } else {
            // The program ended: what it wrote is all there will be. Its end is
            // not taken as an answer; the query waits out its time.
            box.append(process.readAllStandardOutput());
            answered = box.waitReady(static_cast<int>(deadline.remainingTime()));
        }
    }

    process.closeWriteChannel();
    if (process.state() != QProcess::NotRunning) {
        ::kill(-group, SIGTERM);
        // The exit is awaited even after an answer, so a program slow to stop can hold the call up
        // to two seconds past it before the group is killed. The last wait has no limit, as
        // SIGKILL can't be ignored.
        if (!process.waitForFinished(terminationGraceMilliseconds)) {
            ::kill(-group, SIGKILL);
            process.waitForFinished(-1);
        }
    }
    if (!answered)
        return AgentModelDiscoveryError::timedOut();
    if (auto outcome = box.outcome())
        return *outcome;
    return AgentModelDiscoveryError::malformedResponse();
}

} // namespace orlo::CodexModelDiscovery
