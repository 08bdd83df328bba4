#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QProcess;

namespace orlo {

// One outside program to run: always an argument list, never a shell string.
struct ProcessRequest {
    QString program; // absolute path, or a name looked up on PATH
    QStringList arguments;
    std::optional<QString> workingDirectory; // must exist when given
    std::optional<QProcessEnvironment> environment; // the inherited one when absent
    QByteArray standardInput; // written, then the input is closed
    std::optional<std::chrono::milliseconds> timeout; // none: wait for the end
    std::chrono::milliseconds killGrace{2000}; // SIGTERM to SIGKILL after a time-out
};

struct ProcessResult {
    enum class Outcome {
        exited, // ran to its end; see exitCode
        crashed, // ended by a signal it did not catch
        timedOut, // ended by the time-out (its whole process group)
        failedToStart, // never ran; see failure
    };
    Outcome outcome = Outcome::failedToStart;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString failure; // why it could not start

    bool succeeded() const { return outcome == Outcome::exited && exitCode == 0; }
    QString standardOutputText() const { return QString::fromUtf8(standardOutput); }
    QString standardErrorText() const { return QString::fromUtf8(standardError); }
};

// Runs outside programs in their own process group, so a time-out ends the
// program and every child it started (SIGTERM, then SIGKILL after the grace).
namespace ProcessRunner {

// Waits for the program. Never call it on the main thread: it blocks.
ProcessResult runBlocking(const ProcessRequest& request);

// Runs on the background pool and delivers the result to owner's thread; the
// result is dropped when owner is gone by then.
void runAsync(const ProcessRequest& request, QObject* owner, std::function<void(const ProcessResult&)> done);

// Waits for a started process of its own group (see startOwnSession) to
// finish within timeout (none: without a bound). Past it, the whole group gets
// SIGTERM, then SIGKILL after the grace, and true is returned: it timed out.
bool waitOrEndGroup(QProcess& process, std::optional<std::chrono::milliseconds> timeout,
                    std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

// For a child between fork and exec (QProcess's child modifier): a session of
// its own, so it has no controlling terminal (an interactive shell that reads
// or sets the terminal would stop on SIGTTIN or SIGTTOU when Orlo was started
// from one) and a process group of its own, so ending the group ends every
// process it started.
void startOwnSession();

// Resolves a program name against a search path ("a:b:c"); absolute paths are
// checked as they are. Gives the executable file's path or no value.
std::optional<QString> findExecutable(const QString& name, const QString& searchPath);

} // namespace ProcessRunner

} // namespace orlo
