// Looking for the agents' programs again: off the main thread, only the
// newest pass publishing, and a start that finds an agent missing looking
// again.

#include "Orlo/Environment/AppEnvironment.h"
#include "OrloShell/Launch/AgentAvailability.h"
#include "Support/TestEnvironmentServices.h"
#include "Support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <memory>

using namespace orlo;
using namespace std::chrono_literals;

namespace {

void writeExecutable(const QString& path, const QByteArray& content)
{
    test::writeFile(path, content);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A lookup that finds the program once the test installs it; a call made
// before that waits until the test lets it end, and then finds nothing.
struct SlowLookup {
    QMutex mutex;
    QWaitCondition released;
    bool open = false;
    int waiting = 0;
    std::atomic<bool> installed = false;

    std::optional<QString> operator()()
    {
        if (installed)
            return QStringLiteral("/opt/agents/found");
        QMutexLocker lock(&mutex);
        ++waiting;
        while (!open)
            released.wait(&mutex);
        --waiting;
        return std::nullopt;
    }
    void release()
    {
        QMutexLocker lock(&mutex);
        open = true;
        released.wakeAll();
    }
    int waitingCalls()
    {
        QMutexLocker lock(&mutex);
        return waiting;
    }
};

struct Fixture {
    QTemporaryDir root;
    QTemporaryDir home;
    std::unique_ptr<AppEnvironment> environment;

    explicit Fixture(test::AgentLocator lookup)
    {
        AppEnvironment::Services services =
            test::environmentServices(root.path(), home.path(), lookup, [] { return QMap<QString, QString>(); });
        services.notchOverlay = false;
        environment = std::make_unique<AppEnvironment>(std::move(services));
    }
};

} // namespace

class AgentRecheckTest : public QObject {
    Q_OBJECT

private slots:
    // The start-up probe is still looking (it began before the program was
    // installed) when "Check again" finds it: the later find stands, and the
    // start-up pass, ending last, publishes nothing.
    void anOlderPassNeverOverwritesANewerOne()
    {
        auto lookup = std::make_shared<SlowLookup>();
        Fixture f([lookup](const AgentDescriptor&) { return (*lookup)(); });
        AppEnvironment& env = *f.environment;
        QSignalSpy changed(&env, &AppEnvironment::agentPathsChanged);
        env.startIfNeeded();
        QTRY_VERIFY(lookup->waitingCalls() >= 1); // the start-up pass (and the launch probes)

        lookup->installed = true;
        bool recheckDone = false;
        env.recheckAgents([&] { recheckDone = true; });
        QVERIFY(env.isRecheckingAgents());
        QTRY_VERIFY(recheckDone);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(env.agentPaths().value(AgentID::claudeCode), std::optional<QString>("/opt/agents/found"));

        // The start-up pass ends now, its first look having found nothing: dropped.
        lookup->release();
        QTRY_VERIFY(!env.isRecheckingAgents());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(env.agentPaths().value(AgentID::claudeCode), std::optional<QString>("/opt/agents/found"));
    }

    // A pass over a login shell that never answers runs off the main thread:
    // the event loop keeps turning until the shell's time-out ends it.
    void aHangingShellLeavesTheMainThreadFree()
    {
        QTemporaryDir dir;
        const QString shell = dir.filePath("hanging-shell");
        writeExecutable(shell, "#!/bin/sh\nsleep 60\n");
        Fixture f([shell](const AgentDescriptor& agent) { return AgentAvailability::locate(agent, shell, 700ms); });
        AppEnvironment& env = *f.environment;
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        env.recheckAgents([&] { done = true; });
        qint64 last = clock.elapsed();
        qint64 longestGap = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        beat.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QVERIFY2(clock.elapsed() >= 1400, "both agents' shells waited for their time-out");
        QVERIFY2(longestGap < 500, qPrintable(QStringLiteral("the main thread stood still %1 ms").arg(longestGap)));
    }

    // The tray says an agent is missing; the user installs it and starts it
    // anyway: the start finds it, and that find makes the environment look
    // again, so the tray follows without a restart. A start that finds it
    // missing again looks again too.
    void aStartThatFindsOtherwiseLooksAgain()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath("bin/agent");
        auto installed = std::make_shared<std::atomic<bool>>(false);
        Fixture f([installed, program](const AgentDescriptor&) {
            return installed->load() ? std::optional(program) : std::nullopt;
        });
        AppEnvironment& env = *f.environment;
        QSignalSpy changed(&env, &AppEnvironment::agentPathsChanged);
        env.startIfNeeded();
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(env.agentPaths().value(AgentID::claudeCode), std::nullopt);

        writeExecutable(program, "#!/bin/sh\nsleep 30\n");
        installed->store(true);
        const Space space = env.workspace()->addSpace("Work", "folder", std::nullopt, std::nullopt);
        const QString projectId = env.workspace()->addProject(dir.path(), space.id)->id;
        const PanelOpening opened = env.workspace()->openAgentPanel(projectId, AgentID::claudeCode, std::nullopt);
        QVERIFY(opened && *opened);
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(env.agentPaths().value(AgentID::claudeCode), std::optional(program));

        // Uninstalled: the cached program is gone, the next start looks again
        // and reports it missing, and so does the environment.
        QFile::remove(program);
        installed->store(false);
        QVERIFY(env.workspace()->openAgentPanel(projectId, AgentID::claudeCode, std::nullopt));
        QTRY_COMPARE(changed.size(), 3);
        QCOMPARE(env.agentPaths().value(AgentID::claudeCode), std::nullopt);
        env.workspace()->terminateAll();
        QTRY_COMPARE_WITH_TIMEOUT(env.workspace()->exitingProcessCount(), 0, 10000);
    }
};

QTEST_MAIN(AgentRecheckTest)
#include "tst_AgentRecheck.moc"
