#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>

namespace orlo::Git {

// The outcome of one git run: its termination status (-1 when git could not be
// started) and what it wrote, decoded as UTF-8 (invalid sequences become
// U+FFFD). A run keeps standard output and standard error in one stream,
// `output`; a read keeps standard output alone in `output` and standard
// error in `errors`.
struct RunResult {
    qint32 status = -1;
    QString output;
    // Ended at its time-out (status -1, the output says so).
    bool timedOut = false;
    // Ended once its output reached the run's limit (status -1): the output
    // is git's first bytes only.
    bool cut = false;
    // Ended because its stop was asked for (status -1).
    bool stopped = false;
    // A read's standard error (warnings, messages), never parsed.
    QString errors = {};
    bool operator==(const RunResult&) const = default;
};

// How long one git run may take before it and everything it started end.
constexpr std::chrono::milliseconds defaultTimeout{120000};

// Runs "/usr/bin/git -C <repo> <arguments...>" with LC_ALL=C and waits for it to
// exit, at most `timeout`: past it git's whole process group is ended and the
// run fails (status -1, timedOut). Blocks the calling thread: never call it on
// the main thread. Never fails by exception; a program that cannot start gives
// status -1 and the start error as output. An empty repository path runs
// nothing and gives status -1.
RunResult run(const QString& repo, const QStringList& arguments, std::chrono::milliseconds timeout = defaultTimeout);
// The same with the given bytes on git's standard input (empty input: git
// reads an empty standard input), for lists too long for a command line.
RunResult run(const QString& repo, const QStringList& arguments, const QByteArray& input,
              std::chrono::milliseconds timeout = defaultTimeout);

// The same without standard input, keeping at most maxOutput bytes of git's
// output: git's whole process group is ended when it writes more (cut).
RunResult runBounded(const QString& repo, const QStringList& arguments, qint64 maxOutput,
                     std::chrono::milliseconds timeout = defaultTimeout);

// Lets another thread end a run of runUntilStopped.
class RunStop {
public:
    // Asks the run to end git's whole process group (within a tenth of a second).
    void stop() { m_requested = true; }
    bool isRequested() const { return m_requested; }

private:
    std::atomic<bool> m_requested{false};
};

// As run(), for git runs that take as long as the user's own programs do
// (the hooks of a commit): without a time-out, until git exits or stop is
// asked. A stop gives git's process group SIGTERM (git removes its lock files
// on it), then SIGKILL after two seconds; the result is status -1, stopped.
RunResult runUntilStopped(const QString& repo, const QStringList& arguments, const std::shared_ptr<RunStop>& stop);

// The configuration every read runs with ("-c" pairs, before the command),
// whatever the user's own says: no colours, git's own path quoting and
// prefixes, renames found and copies not, submodules shown by their commits
// and never hidden, every untracked file listed, log text in UTF-8 without
// signatures, no columns, files in git's own order.
QStringList readConfiguration();

// A git read whose output is parsed: run() with readConfiguration() ahead of
// the arguments, and standard output alone in `output` (standard error goes
// to `errors`), so a warning never reads as a line of the answer.
RunResult read(const QString& repo, const QStringList& arguments, std::chrono::milliseconds timeout = defaultTimeout);
// The same, keeping at most maxOutput bytes of git's standard output (cut).
RunResult readBounded(const QString& repo, const QStringList& arguments, qint64 maxOutput,
                      std::chrono::milliseconds timeout = defaultTimeout);

// The output of a run that timed out.
QString timedOutText(const QString& program, std::chrono::milliseconds timeout);

// The git program that run() starts.
QString executable();

} // namespace orlo::Git
