// Where an agent's program is found, with real login shells (/bin/sh and
// /bin/bash) over a temporary HOME: a .profile line, Orlo's own search path,
// a shell that answers with an alias, and one that never answers.

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloShell/Launch/AgentAvailability.h"
#include "Support/AgentHome.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <future>

using namespace orlo;
using namespace std::chrono_literals;

namespace {

void writeExecutable(const QString& path, const QByteArray& content)
{
    test::writeFile(path, content);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Sets an environment variable for the test's lifetime.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)),
        m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// The lookup blocks: it runs on a thread of its own, as it does in Orlo.
std::optional<QString> locate(const AgentDescriptor& agent, const QString& shell,
                              std::chrono::milliseconds timeout = AgentAvailability::shellTimeout)
{
    return std::async(std::launch::async, [&] { return AgentAvailability::locate(agent, shell, timeout); }).get();
}

AgentDescriptor agentNamed(const QString& binary)
{
    AgentDescriptor agent = AgentRegistry::claudeCode();
    agent.binaryName = binary;
    agent.fallbackInstallPaths = {};
    return agent;
}

} // namespace

class AgentLookupTest : public QObject {
    Q_OBJECT

private slots:
    // A line of the user's .profile puts the pinned agents' folder on the
    // login shell's path: each shell finds them there, as an absolute path.
    void aProfileLineIsFollowed_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::newRow("sh") << QStringLiteral("/bin/sh");
        QTest::newRow("bash") << QStringLiteral("/bin/bash");
    }

    void aProfileLineIsFollowed()
    {
        QFETCH(QString, shell);
        const QString claude = test::AgentHome::program(AgentID::claudeCode);
        if (claude.isEmpty())
            QSKIP(qPrintable(test::AgentHome::missingProgramMessage(AgentID::claudeCode)));
        QTemporaryDir home;
        const QString bin = QFileInfo(claude).absolutePath();
        test::writeFile(home.filePath(".profile"), "PATH=\"" + bin.toUtf8() + ":$PATH\"\nexport PATH\n");
        const ScopedVariable homeVariable("HOME", home.path().toUtf8());
        const ScopedVariable pathVariable("PATH", "/usr/bin:/bin");

        QCOMPARE(locate(AgentRegistry::claudeCode(), shell), bin + QStringLiteral("/claude"));
        QCOMPARE(locate(AgentRegistry::codex(), shell), bin + QStringLiteral("/codex"));
    }

    // What the login shell prints, and where else the program is, in the
    // order of the lookup: the shell's executable path, then Orlo's own
    // search path, then the fallback paths.
    void theLookupsOrder()
    {
        QTemporaryDir dir;
        const QString onOrloPath = dir.filePath("orlo-path");
        const QString fallback = dir.filePath("opt/lookup-agent");
        writeExecutable(onOrloPath + "/lookup-agent", "#!/bin/sh\n");
        writeExecutable(fallback, "#!/bin/sh\n");
        writeExecutable(dir.filePath("profile-bin/lookup-agent"), "#!/bin/sh\n");
        test::writeFile(dir.filePath("home/.profile"),
                        "PATH=\"" + dir.filePath("profile-bin").toUtf8() + ":$PATH\"\nexport PATH\n");
        test::writeFile(dir.filePath("plain-home/.profile"), "true\n");
        // Shells that answer with something other than a path.
        writeExecutable(dir.filePath("alias-shell"), "#!/bin/sh\necho \"alias lookup-agent='node /x/cli.js'\"\n");
        writeExecutable(dir.filePath("function-shell"), "#!/bin/sh\necho lookup-agent\n");
        writeExecutable(dir.filePath("relative-shell"), "#!/bin/sh\necho bin/lookup-agent\n");
        writeExecutable(dir.filePath("folder-shell"), "#!/bin/sh\necho " + dir.path().toUtf8() + "\n");
        writeExecutable(dir.filePath("chatty-shell"),
                        "#!/bin/sh\necho 'Welcome back'\necho " + fallback.toUtf8() + "\n");

        AgentDescriptor agent = agentNamed(QStringLiteral("lookup-agent"));
        const ScopedVariable pathVariable("PATH", ("/usr/bin:/bin:" + onOrloPath).toUtf8());
        {
            // The .profile's folder wins over Orlo's path.
            const ScopedVariable home("HOME", dir.filePath("home").toUtf8());
            QCOMPARE(locate(agent, "/bin/sh"), dir.filePath("profile-bin/lookup-agent"));
        }
        const ScopedVariable home("HOME", dir.filePath("plain-home").toUtf8());
        // Only on the path Orlo was started with: the login shell's reset
        // path misses it, Orlo's own finds it.
        QCOMPARE(locate(agent, "/bin/sh"), onOrloPath + "/lookup-agent");
        QCOMPARE(locate(agent, "/bin/bash"), onOrloPath + "/lookup-agent");
        // An alias, a function's name, a relative path or a folder is no path.
        for (const char* shell : {"alias-shell", "function-shell", "relative-shell", "folder-shell"})
            QCOMPARE(locate(agent, dir.filePath(shell)), onOrloPath + "/lookup-agent");
        // The path is the last line, after whatever the profile printed.
        QCOMPARE(locate(agent, dir.filePath("chatty-shell")), fallback);
        // Neither shell nor Orlo's path: the fallback paths.
        agent.fallbackInstallPaths = {fallback};
        agent.binaryName = QStringLiteral("not-on-any-path");
        QCOMPARE(locate(agent, dir.filePath("alias-shell")), fallback);
        agent.fallbackInstallPaths = {};
        QCOMPARE(locate(agent, dir.filePath("alias-shell")), std::nullopt);
    }

    // A login shell whose start-up never ends is stopped at the time-out,
    // and the lookup goes on to Orlo's path.
    void aHangingShellEndsAtItsTimeOut()
    {
        QTemporaryDir dir;
        writeExecutable(dir.filePath("bin/lookup-agent"), "#!/bin/sh\n");
        writeExecutable(dir.filePath("hanging-shell"), "#!/bin/sh\nsleep 60\n");
        const ScopedVariable pathVariable("PATH", ("/usr/bin:/bin:" + dir.filePath("bin")).toUtf8());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(locate(agentNamed("lookup-agent"), dir.filePath("hanging-shell"), 300ms),
                 dir.filePath("bin/lookup-agent"));
        QVERIFY2(clock.elapsed() < 10000, "the shell was not stopped at its time-out");
    }
};

QTEST_GUILESS_MAIN(AgentLookupTest)
#include "tst_AgentLookup.moc"
