#include "Orlo/App/InstanceChannel.h"
#include "Support/OnboardingRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <future>

// Starts the real application offscreen and checks that it comes up and quits
// cleanly, and that a second start on the same support folder hands over to it.
class ApplicationStartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsAndQuitsCleanly()
    {
        QTemporaryDir support;
        QProcess app;
        app.setProcessEnvironment(environment(support.path(), 300));
        app.start(QStringLiteral(ORLO_APP_BINARY), {});
        QVERIFY(app.waitForStarted());
        QVERIFY2(app.waitForFinished(60000), "the application did not quit");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // The environment came up with it: the index is open in the support folder.
        QVERIFY(QFile::exists(support.path() + QStringLiteral("/index.sqlite3")));
    }

    void secondStartHandsOverAndTerminationQuitsCleanly()
    {
        QTemporaryDir support;
        QProcess first;
        first.setProcessEnvironment(environment(support.path(), -1));
        first.start(QStringLiteral(ORLO_APP_BINARY), {});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(support.path() + QStringLiteral("/orlo.lock")), 30000);
        // The lock comes before the channel the second start talks to: wait
        // for its socket too (in the private temporary folder of the run).
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QDir channels(!runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime + QStringLiteral("/orlo")
                                                                             : support.path() + QStringLiteral("/home/.cache/Orlo/tmp"));
        QTRY_VERIFY_WITH_TIMEOUT(!channels.entryList({QStringLiteral("instance-*.sock")}, QDir::System).isEmpty(), 30000);

        // The second start finds the first, asks it to come forward and exits.
        QProcess second;
        second.setProcessEnvironment(environment(support.path(), -1));
        second.start(QStringLiteral(ORLO_APP_BINARY), {});
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(!QFile::exists(support.path() + QStringLiteral("/orlo.lock")));
    }

    // A start while the running instance is still starting (it holds the
    // folder, but listens only once its windows exist) waits for it instead
    // of failing.
    void activationWaitsForAnInstanceStillStarting()
    {
        QTemporaryDir support;
        orlo::InstanceChannel channel(support.path());
        QSignalSpy activated(&channel, &orlo::InstanceChannel::activateRequested);
        auto sent = std::async(std::launch::async, [&] { return orlo::InstanceChannel::sendActivate(support.path()); });
        QTest::qWait(300); // the running instance is busy starting
        QVERIFY(channel.listen());
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, 30000);
        QVERIFY(sent.get());
    }

private:
    static QProcessEnvironment environment(const QString& supportDir, int quitAfterMs)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORLO_SUPPORT_DIR"), supportDir);
        // The agents' folders the watchers follow, away from the user's own.
        env.insert(QStringLiteral("HOME"), supportDir + QStringLiteral("/home"));
        if (quitAfterMs >= 0)
            env.insert(QStringLiteral("ORLO_QUIT_AFTER_MS"), QString::number(quitAfterMs));
        orlo::test::OnboardingRecord::writeCompleted(env);
        return env;
    }
};

QTEST_GUILESS_MAIN(ApplicationStartTest)
#include "tst_ApplicationStart.moc"
