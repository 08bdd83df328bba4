#include "Support/Xvfb.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>

namespace orlo::test {

bool runOnXvfb(const QString& testFunction, QByteArray* output, int patience, QSize screen)
{
    QProcess server;
    QString display;
    for (int attempt = 0; attempt < 5 && display.isEmpty(); ++attempt) {
        const QString candidate = QStringLiteral(":%1").arg(QRandomGenerator::global()->bounded(200, 900));
        server.start(QStringLiteral("Xvfb"), {candidate, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                              QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
        if (!server.waitForStarted(5000))
            break;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + candidate.mid(1);
        for (int wait = 0; wait < 100 && server.state() == QProcess::Running && !QFile::exists(socket); ++wait)
            QTest::qWait(50);
        if (server.state() == QProcess::Running && QFile::exists(socket))
            display = candidate;
        else
            server.waitForFinished(2000); // the display was taken: try another
    }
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
