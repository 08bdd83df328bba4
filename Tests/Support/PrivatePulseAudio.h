#pragma once

// A sound server of the test's own: PulseAudio on a socket in a temporary
// folder, whose one sink ("speech", 16 kHz mono) is heard by the default
// microphone. What is played into the sink is what a
// program of this process hears once PULSE_SERVER names the socket.
// Header-only.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace orlo::test {

class PrivatePulseAudio {
public:
    // Empty when the server or its client tools are not installed.
    static QString missing()
    {
        for (const char* tool : {"pulseaudio", "pactl", "paplay"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
        return {};
    }

    PrivatePulseAudio()
    {
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.setProcessEnvironment(environment());
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                        QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket()),
                        QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=speech rate=16000 channels=1")});
    }

    ~PrivatePulseAudio()
    {
        m_server.kill();
        m_server.waitForFinished(5000);
    }

    // Waits for the server to answer and makes the sink's monitor the default
    // microphone; what went wrong otherwise.
    QString ready()
    {
        if (!QTest::qWaitFor([&] { return QFile::exists(socket()) || m_server.state() == QProcess::NotRunning; },
                             20000)
            || !QFile::exists(socket()))
            return QStringLiteral("the sound server did not start: ") + QString::fromUtf8(m_server.readAll());
        // Programs list no monitor as a microphone: a source of its own
        // hears the monitor.
        QString answer = run(QStringLiteral("pactl"),
                             {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                              QStringLiteral("master=speech.monitor"), QStringLiteral("source_name=microphone"),
                              QStringLiteral("source_properties=device.description=Microphone")});
        if (answer.isEmpty())
            answer = run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("microphone")});
        return answer.isEmpty() ? QString() : QStringLiteral("pactl: ") + answer;
    }

    // The address a client of this process is given in PULSE_SERVER.
    QString address() const { return QStringLiteral("unix:") + socket(); }

    // Plays raw 16 kHz mono 16-bit samples into the sink; returns once they
    // were played, with what went wrong, if anything.
    QString play(const QString& rawPath)
    {
        return run(QStringLiteral("paplay"),
                   {QStringLiteral("--raw"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                    QStringLiteral("--format=s16le"), QStringLiteral("--device=speech"), rawPath});
    }

    // How many programs record from the server now (its own modules aside);
    // -1 when pactl does not answer.
    int recordingPrograms() const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        // "<index> <source> <client> <driver> <format>": a program's stream
        // came through the native protocol.
        return int(process.readAllStandardOutput().count("protocol-native"));
    }

private:
    QString socket() const { return m_dir.filePath(QStringLiteral("native")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.path());
        env.insert(QStringLiteral("PULSE_SERVER"), address());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return env;
    }

    // Runs a client tool against the server: empty when it succeeded, else
    // what it printed.
    QString run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return program + QStringLiteral(" did not end");
        }
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return {};
        const QString output = QString::fromUtf8(process.readAll()).trimmed();
        return output.isEmpty() ? program + QStringLiteral(" failed") : output;
    }

    QTemporaryDir m_dir;
    QProcess m_server;
};

} // namespace orlo::test
