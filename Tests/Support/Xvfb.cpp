/*
 * Runs one test function of the current test program again in a child process, on a virtual X
 * server started for it. The server picks its own display number and reports it through a pipe;
 * that number becomes the child's DISPLAY. The child ends before the server is stopped, and its
 * merged output goes back to the caller.
 */
#include "Support/Xvfb.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace orlo::test {

namespace {

QString startOnce(QProcess& server, QSize screen)
{
    // The number comes back on the server's standard output once it listens.
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
    if (!server.waitForStarted(30000))
        return {};
    QByteArray answer;
    const QDeadlineTimer deadline(60000);
    // The number may arrive in pieces, so reading goes on until the line break: "1" followed by
    // "2\n" must give :12, not :1. A server that exits or stays silent for a minute ends the loop
    // too.
    while (!answer.contains('\n') && server.state() == QProcess::Running && !deadline.hasExpired()) {
        server.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        answer += server.readAllStandardOutput();
    }
    bool isNumber = false;
    const int number = answer.trimmed().toInt(&isNumber);
    if (answer.contains('\n') && isNumber)
        return QStringLiteral(":%1").arg(number);
    std::fprintf(stderr, "Xvfb did not start: %s\n", server.readAllStandardError().right(2000).constData());
    // The process has to be stopped before the next attempt can start it again through the same
    // object.
    server.kill();
    server.waitForFinished(2000);
    return {};
}

} // namespace

// The caller owns the server process and keeps it alive as long as the display is used. Gives an
// empty text after three failed attempts.
QString startXvfb(QProcess& server, QSize screen)
{
    // A machine starting many servers at once can fail one: it is tried again.
    QString display;
    for (int attempt = 0; attempt < 3 && display.isEmpty(); ++attempt)
        display = startOnce(server, screen);
    return display;
}

bool runOnXvfb(const QString& testFunction, QByteArray* output, int patience, QSize screen)
{
    QProcess server;
    const QString display = startXvfb(server, screen);
    if (display.isEmpty()) {
        *output = "Xvfb did not start";
        return false;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {testFunction});
    const bool finished = child.waitForFinished(patience);
    if (!finished)
        child.kill();
    *output = child.readAll();
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    // A timeout, a crash and a nonzero exit code each count as failure; Qt Test exits with 0 only
    // when nothing failed.
    const bool passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    // A failure message is cut short: the child's whole account goes to the
    // log, where its failing line can be read.
    if (!passed) {
        std::fputs(output->constData(), stderr);
        std::fputs(finished ? "\n(the run on Xvfb failed)\n" : "\n(the run on Xvfb did not end in time)\n", stderr);
    }
    return passed;
}

} // namespace orlo::test
