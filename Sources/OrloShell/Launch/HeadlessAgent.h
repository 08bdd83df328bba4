#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// One-shot agent runs without a terminal: start, feed the input, collect both
// outputs, end the run when it takes too long.
namespace HeadlessAgent {

struct Result {
    QString stdout; // UTF-8, invalid bytes replaced
    QString stderr;
    qint32 exitStatus = 0; // the exit code, or the number of the ending signal

    bool operator==(const Result&) const = default;

    // The longest failure reason taken from a result, in characters.
    static constexpr qsizetype reasonLimit = 300;
    // The first line of stderr that is not blank, trimmed of blanks and tabs and
    // cut to reasonLimit characters.
    std::optional<QString> firstMeaningfulLine() const;
};

struct Options {
    // After the time-out the run's whole process group gets SIGTERM, and
    // SIGKILL after this grace when anything of it still runs.
    double killGraceSeconds = 2.0;
    // How long output is still read after the program itself exited, for
    // descendants that keep its pipes open.
    double drainSeconds = 2.0;
};

// Ends every run in flight (SIGTERM to its process group, SIGKILL after the
// run's grace) and refuses every later run: the application calls it as it
// quits, so that none of its own runs outlives it or starts on the way out.
// Any thread.
void endAllAndRefuse();
// Whether endAllAndRefuse was called.
bool isRefusing();
// The runs started and not yet ended.
int runsInFlight();
// Lets runs start again (for tests that quit more than once in a process).
void acceptRuns();

// Runs executable with args and exactly the given environment in its own
// process group, writes stdin to it (then closes it) while draining both
// outputs, and waits for its end. The run is refused when currentDirectory is
// given and is not an existing folder or after endAllAndRefuse, and fails
// when the program cannot be started; every outcome after a start, a time-out included, is a Result.
// Blocks the calling thread: never call it on the main thread.
orlo::Result<Result> run(const QString& executable, const QStringList& args, const QMap<QString, QString>& environment,
                         const QString& stdin, const std::optional<QString>& currentDirectory, double timeoutSeconds,
                         const Options& options = {});

} // namespace HeadlessAgent

} // namespace orlo
