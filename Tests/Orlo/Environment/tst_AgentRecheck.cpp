// Looking for the agents' programs again: off the main thread, only the
// newest pass publishing, and a start that finds an agent missing looking
// again.

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/NewPanel/AgentInstallGuide.h"
#include "Orlo/UI/NewPanel/NewPanelTray.h"
#include "OrloShell/Launch/AgentAvailability.h"
#include "Support/AgentHome.h"
#include "Support/TestEnvironmentServices.h"
#include "Support/TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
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

    // The tray's install page, "Check again" and a real login shell: once a
    // line of the user's .profile puts the pinned Claude Code on the login
    // shell's path (Debian's /etc/profile resets the path this test runs
    // with), the look finds it and the page returns to the agents page.
    void checkAgainFindsWhatTheProfileAdds()
    {
        const QString claude = test::AgentHome::program(AgentID::claudeCode);
        if (claude.isEmpty())
            QSKIP(qPrintable(test::AgentHome::missingProgramMessage(AgentID::claudeCode)));
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("HOME", home.path().toUtf8());
        qputenv("PATH", "/usr/bin:/bin");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("PATH", oldPath);
        });
        Fixture f([](const AgentDescriptor& agent) {
            AgentDescriptor onlyTheShell = agent;
            onlyTheShell.fallbackInstallPaths = {};
            return AgentAvailability::locate(onlyTheShell, QStringLiteral("/bin/sh"));
        });
        AppEnvironment& env = *f.environment;
        bool first = false;
        env.recheckAgents([&] { first = true; });
        QTRY_VERIFY_WITH_TIMEOUT(first, 30000);
        QCOMPARE(env.agentPaths().value(AgentID::claudeCode), std::nullopt);

        NewPanelTray::Actions actions;
        actions.onRecheckAgents = [&env](std::function<void()> done) { env.recheckAgents(std::move(done)); };
        NewPanelTray tray(actions);
        const auto follow = [&] {
            QHash<AgentID, bool> available;
            for (auto it = env.agentPaths().cbegin(); it != env.agentPaths().cend(); ++it)
                available.insert(it.key(), it.value().has_value());
            NewPanelTrayInputs inputs;
            inputs.agents = AgentTrayRow::rows(available);
            tray.setInputs(inputs);
        };
        follow();
        QObject::connect(&env, &AppEnvironment::agentPathsChanged, &tray, follow);
        tray.show();
        QVERIFY(tray.pressDigit(1)); // Claude Code is missing: its install page
        QCOMPARE(tray.page(), NewPanelTrayPage::install(AgentID::claudeCode, NewPanelTrayInstallOrigin::agents()));

        // Looked again before the line is there: the page stays.
        tray.installGuide()->checkAgainButton()->click();
        QVERIFY(tray.isRechecking());
        QTRY_VERIFY_WITH_TIMEOUT(!tray.isRechecking(), 30000);
        QCOMPARE(tray.page().kind, NewPanelTrayPage::Kind::install);

        test::writeFile(home.filePath(".profile"),
                        "PATH=\"" + QFileInfo(claude).absolutePath().toUtf8() + ":$PATH\"\nexport PATH\n");
        tray.installGuide()->checkAgainButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(tray.page(), NewPanelTrayPage::agents(), 30000);
        QCOMPARE(env.agentPaths().value(AgentID::claudeCode), QFileInfo(claude).absolutePath() + QStringLiteral("/claude"));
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
