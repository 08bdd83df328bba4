#pragma once

#include <QString>
#include <QStringList>

namespace orlo::Git {

// The outcome of one git run: its termination status (-1 when git could not be
// started) and everything it wrote to standard output and standard error, in one
// stream, decoded as UTF-8 (invalid sequences become U+FFFD).
struct RunResult {
    qint32 status = -1;
    QString output;
    bool operator==(const RunResult&) const = default;
};

// Runs "/usr/bin/git -C <repo> <arguments...>" with LC_ALL=C and waits for it to
// exit, without a time-out. Blocks the calling thread: never call it on the main
// thread. Never fails by exception; a program that cannot start gives status -1
// and the start error as output. An empty repository path runs nothing and
// gives status -1.
RunResult run(const QString& repo, const QStringList& arguments);
// The same with the given bytes on git's standard input (empty input: git
// reads an empty standard input), for lists too long for a command line.
RunResult run(const QString& repo, const QStringList& arguments, const QByteArray& input);

// The git program that run() starts.
QString executable();

} // namespace orlo::Git
