/*
 * Turns a panel's settings into an executable, arguments, environment and working directory, and
 * checks how the login shell's search path is found and merged in. Many tests take the inputs from
 * base(), change a few fields and compare what PanelLaunchSpec::make returns; init() must have
 * created the folders those inputs name. Others start real processes: a shell that forwards
 * arguments, a login shell, one that hangs, and this very executable run again under a
 * pseudo-terminal. That last case is why main() is written by hand.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloShell/Launch/LoginShellPath.h"
#include "OrloShell/Launch/OverrideComposition.h"
#include "OrloShell/Launch/PanelLaunchSpec.h"
#include "OrloShell/Terminal/TerminalSession.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace orlo;

namespace {

BackendDescriptor backendWith(BackendInjection injection)
{
    BackendDescriptor backend;
    backend.displayName = "Test";
    backend.injection = std::move(injection);
    return backend;
}

// Looks a variable up in the NAME=value list. The "=" in the prefix keeps TERM from matching
// TERM_PROGRAM, and cutting at name.size() + 1 leaves later "=" signs in the value. The marker for
// a missing variable differs from an empty string, so "removed" and "set to nothing" can't be
// confused.
QString envValue(const PanelLaunchSpec& spec, const QString& name)
{
    for (const QString& entry : spec.environment) {
        if (entry.startsWith(name + "="))
            return entry.mid(name.size() + 1);
    }
    return QStringLiteral("<absent>");
}

} // namespace

class PanelLaunchSpecTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void workedExample();
    void environmentRules_data();
    void environmentRules();
    void refusesMissingFolders_data();
    void refusesMissingFolders();
    void commandChoice_data();
    void commandChoice();
    void refusesACommandLineTooLongToExecute();
    void composedOverrideForwardsArgumentsThroughARealShell();
    void seededPath_data();
    void seededPath();
    void overridePlans_data();
    void overridePlans();
    void parsesProbeOutput_data();
    void parsesProbeOutput();
    void probesOnceAcrossThreads();
    void probesARealLoginShell();
    void probesInTheBackground();
    void hangingLoginShellTimesOut();
    void probeRunsFromUnderATerminal();
    void userShell();

private:
    // Lives as long as the test object, so files made by one test are still there in the next.
    // Names such as "missing" and "no-such-shell" must not be created by any test, since others
    // rely on their absence.
    QTemporaryDir m_dir;
    QString m_cwd;
    QString m_configDir;
    PanelLaunchSpec::Inputs base() const;
};

// Qt Test calls this before each test function and again for each data row. Repeating it does no
// harm, because mkpath also succeeds when the folder exists.
void PanelLaunchSpecTest::init()
{
    QVERIFY(m_dir.isValid());
    m_cwd = m_dir.filePath("shop");
    m_configDir = m_dir.filePath("identities/work/claude-code");
    QVERIFY(QDir().mkpath(m_cwd));
    QVERIFY(QDir().mkpath(m_configDir));
}

// A valid launch that the tests then bend. The inherited variables include CLAUDECODE and NO_COLOR
// so that their removal shows, and the two search paths overlap so that duplicates show.
PanelLaunchSpec::Inputs PanelLaunchSpecTest::base() const
{
    PanelLaunchSpec::Inputs in;
    in.cwd = m_cwd;
    in.spaceEnv = {{"API_MODE", "dev"}};
    in.agent = AgentRegistry::claudeCode();
    in.configDir = m_configDir;
    in.inheritedEnv = {{"HOME", "/home/ann"}, {"PATH", "/usr/bin:/bin"}, {"SHELL", "/bin/zsh"}, {"CLAUDECODE", "1"}, {"NO_COLOR", "1"}};
    in.shellPath = "/bin/zsh";
    in.loginShellPath = "/opt/homebrew/bin:/usr/bin:/bin";
    in.program = AgentProgram{"/opt/homebrew/bin/claude", {"--session-id", "S", "--", "fix the tests"}};
    return in;
}

void PanelLaunchSpecTest::workedExample()
{
    const auto spec = PanelLaunchSpec::make(base());
    QVERIFY(spec.ok());
    QCOMPARE(spec->executable, QString("/opt/homebrew/bin/claude"));
    QCOMPARE(spec->args, (QStringList{"--session-id", "S", "--", "fix the tests"}));
    QCOMPARE(spec->currentDirectory, m_cwd);
    // The complete list, sorted: CLAUDECODE and NO_COLOR are gone, the three terminal variables
    // and the config folder have been added, and PATH is the login path with nothing appended,
    // because /usr/bin and /bin were already in it.
    QCOMPARE(spec->environment, (QStringList{"API_MODE=dev", "CLAUDE_CONFIG_DIR=" + m_configDir, "COLORTERM=truecolor", "HOME=/home/ann",
                                             "PATH=/opt/homebrew/bin:/usr/bin:/bin", "SHELL=/bin/zsh", "TERM=xterm-256color",
                                             "TERM_PROGRAM=Orlo"}));

    auto withOverride = base();
    withOverride.launchOverride = "ollama launch claude";
    const auto overridden = PanelLaunchSpec::make(withOverride);
    QVERIFY(overridden.ok());
    QCOMPARE(overridden->executable, QString("/bin/zsh"));
    // After -c the shell takes the command text and then $0, so "orlo" fills $0 and "$@" begins at
    // --session-id. Without that word the first argument would be lost. The "--" inside the
    // command ends the wrapper's own options; the later one belongs to the forwarded arguments.
    QCOMPARE(overridden->args, (QStringList{"-ilc", "ollama launch claude -- \"$@\"", "orlo", "--session-id", "S", "--", "fix the tests"}));
    QCOMPARE(overridden->environment, spec->environment);

    auto shellPanel = base();
    // Without a program the panel is a plain shell, started as a login shell but with the same
    // environment.
    shellPanel.program.reset();
    const auto shell = PanelLaunchSpec::make(shellPanel);
    QCOMPARE(shell->executable, QString("/bin/zsh"));
    QCOMPARE(shell->args, QStringList{"-l"});
    QCOMPARE(shell->environment, spec->environment);
}

void PanelLaunchSpecTest::environmentRules_data()
{
    // Names the branch in environmentRules() that changes the inputs. A row whose name matches no
    // branch would silently test the unchanged base().
    QTest::addColumn<QString>("case_");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no config dir drops an inherited or space value") << "noConfigDir" << "CLAUDE_CONFIG_DIR" << "<absent>";
    QTest::newRow("a space cannot set TERM") << "spaceTerm" << "TERM" << "xterm-256color";
    QTest::newRow("a space cannot set NO_COLOR") << "spaceNoColor" << "NO_COLOR" << "<absent>";
    QTest::newRow("browser socket variables are removed") << "browserVars" << "ORLO_BROWSER_TOKEN" << "<absent>";
    QTest::newRow("a space PATH replaces the seeded one") << "spacePath" << "PATH" << "/only/here";
    QTest::newRow("login path merged before inherited entries") << "messyPath" << "PATH" << "/opt/homebrew/bin:/usr/bin:/bin";
    QTest::newRow("a login path of colons and blanks seeds nothing") << "blankLogin" << "PATH" << "/usr/bin:/bin";
    QTest::newRow("unknown login path keeps the inherited one") << "noLogin" << "PATH" << "/usr/bin:/bin";
    QTest::newRow("session markers are stripped") << "markers" << "CLAUDE_CODE_ENTRYPOINT" << "<absent>";
    // base() already passes CLAUDECODE=1. Which markers are stripped depends on the agent, so it
    // survives for Codex.
    QTest::newRow("Codex keeps Claude Code's markers") << "codexMarkers" << "CLAUDECODE" << "1";
    // The data slot runs before init() sets the folder's path, so the row holds a placeholder that
    // is swapped for m_configDir at the comparison.
    QTest::newRow("Codex gets its own variable") << "codexDir" << "CODEX_HOME" << "<configDir>";
    QTest::newRow("backend environment injection") << "backendEnv" << "OLLAMA_HOST" << "127.0.0.1:11434";
    QTest::newRow("space values override a backend's") << "backendEnvSpace" << "OLLAMA_HOST" << "space";
}

void PanelLaunchSpecTest::environmentRules()
{
    QFETCH(QString, case_);
    QFETCH(QString, variable);
    QFETCH(QString, expected);

    auto in = base();
    // The variable is put into both the inherited and the Space values, so dropping it from only
    // one source would still fail.
    if (case_ == "noConfigDir") {
        in.configDir.reset();
        in.inheritedEnv.insert("CLAUDE_CONFIG_DIR", "/inherited");
        in.spaceEnv.insert("CLAUDE_CONFIG_DIR", "/x");
    } else if (case_ == "spaceTerm") {
        in.spaceEnv.insert("TERM", "dumb");
    } else if (case_ == "spaceNoColor") {
        in.spaceEnv.insert("NO_COLOR", "1");
    } else if (case_ == "browserVars") {
        in.inheritedEnv.insert("ORLO_BROWSER_TOKEN", "secret");
        in.spaceEnv.insert("ORLO_BROWSER_SOCK", "/s");
    } else if (case_ == "spacePath") {
        in.spaceEnv.insert("PATH", "/only/here");
    } else if (case_ == "messyPath") {
        // Worked through: the login path gives /opt/homebrew/bin and /usr/bin; of the inherited
        // entries /usr/bin is a duplicate, the blank is dropped, /bin is appended and the last
        // /usr/bin is a duplicate again.
        in.inheritedEnv.insert("PATH", "/usr/bin: :/bin:/usr/bin");
        in.loginShellPath = "/opt/homebrew/bin:/usr/bin";
    } else if (case_ == "blankLogin") {
        // No entry is left after trimming, so this must behave like an unknown login path instead
        // of producing an empty PATH.
        in.loginShellPath = ": : \t:";
    } else if (case_ == "noLogin") {
        in.loginShellPath.reset();
    } else if (case_ == "markers") {
        in.inheritedEnv.insert("CLAUDE_CODE_ENTRYPOINT", "cli");
    } else if (case_ == "codexMarkers" || case_ == "codexDir") {
        in.agent = AgentRegistry::codex();
    } else if (case_ == "backendEnv" || case_ == "backendEnvSpace") {
        in.backend = backendWith(BackendInjection::environment("OLLAMA_HOST", "127.0.0.1:11434"));
        if (case_ == "backendEnvSpace")
            in.spaceEnv.insert("OLLAMA_HOST", "space");
    }
    const auto spec = PanelLaunchSpec::make(in);
    QVERIFY(spec.ok());
    QCOMPARE(envValue(*spec, variable), expected == "<configDir>" ? m_configDir : expected);
    // The order is that of the UTF-8 bytes of the whole entry. Comparing QStrings directly goes by
    // UTF-16 units, which sorts characters outside the basic plane differently.
    QVERIFY(std::is_sorted(spec->environment.begin(), spec->environment.end(),
                           [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); }));
}

void PanelLaunchSpecTest::refusesMissingFolders_data()
{
    QTest::addColumn<QString>("cwd");
    QTest::addColumn<QString>("configDir");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("codex");

    QTest::newRow("working folder missing") << "missing" << "config" << int(PanelLaunchError::Kind::missingWorkingDirectory) << false;
    QTest::newRow("working folder is a file") << "file" << "config" << int(PanelLaunchError::Kind::missingWorkingDirectory) << false;
    QTest::newRow("config folder missing") << "cwd" << "missing" << int(PanelLaunchError::Kind::missingConfigDirectory) << false;
    // Uses Codex to show that the config folder is checked for another agent as well, not just for
    // Claude Code.
    QTest::newRow("config folder is a file") << "cwd" << "file" << int(PanelLaunchError::Kind::missingConfigDirectory) << true;
}

void PanelLaunchSpecTest::refusesMissingFolders()
{
    QFETCH(QString, cwd);
    QFETCH(QString, configDir);
    QFETCH(int, kind);
    QFETCH(bool, codex);

    // A regular file passes a mere existence check, so these rows prove that a folder is required.
    QFile file(m_dir.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Maps the words in the table to real paths, which are not known when the table is built. Any
    // other word becomes a path inside m_dir: "file" exists there, "missing" doesn't.
    auto resolve = [&](const QString& name) {
        if (name == "cwd")
            return m_cwd;
        if (name == "config")
            return m_configDir;
        return m_dir.filePath(name);
    };
    auto in = base();
    in.cwd = resolve(cwd);
    in.configDir = resolve(configDir);
    if (codex)
        in.agent = AgentRegistry::codex();
    const auto spec = PanelLaunchSpec::make(in);
    QVERIFY(!spec.ok());
    QCOMPARE(int(spec.error().kind), kind);
    // The error must name the folder that was refused, so that the message can show it.
    QCOMPARE(spec.error().payload, kind == int(PanelLaunchError::Kind::missingWorkingDirectory) ? in.cwd : *in.configDir);
}

void PanelLaunchSpecTest::commandChoice_data()
{
    QTest::addColumn<QString>("override");
    QTest::addColumn<QStringList>("programArgs");
    QTest::addColumn<bool>("argvBackend");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QStringList>("args");

    const QStringList a{"--session-id", "S"};
    QTest::newRow("blank override is ignored") << " \n\t " << a << false << "/opt/homebrew/bin/claude" << a;
    // The command runs trimmed but without the program's arguments: with no claude in it there is
    // no place where they could go.
    QTest::newRow("opaque override drops the arguments")
        << "  my-wrapper --backend x\n" << a << false << "/bin/zsh" << QStringList{"-ilc", "my-wrapper --backend x"};
    // With nothing to forward, neither "$@" nor the $0 word is added.
    QTest::newRow("empty program arguments: no orlo") << "claude" << QStringList{} << false << "/bin/zsh" << QStringList{"-ilc", "claude"};
    QTest::newRow("composed override") << "caffeinate -i claude" << a << false << "/bin/zsh"
                                       << QStringList{"-ilc", "caffeinate -i claude \"$@\"", "orlo", "--session-id", "S"};
    QTest::newRow("argument backend before the program's arguments")
        << QString() << a << true << "/opt/homebrew/bin/claude" << QStringList{"--backend", "x", "--session-id", "S"};
    // The backend's arguments vanish once an override decides the command; only the program's own
    // are forwarded.
    QTest::newRow("argument backend unused with an override")
        << "claude" << a << true << "/bin/zsh" << QStringList{"-ilc", "claude \"$@\"", "orlo", "--session-id", "S"};
}

void PanelLaunchSpecTest::commandChoice()
{
    QFETCH(QString, override);
    QFETCH(QStringList, programArgs);
    QFETCH(bool, argvBackend);
    QFETCH(QString, executable);
    QFETCH(QStringList, args);

    auto in = base();
    in.program->args = programArgs;
    // A null string means the row has no override. The blank row is not null, so it does reach
    // make() and tests that blanks are ignored there.
    if (!override.isNull())
        in.launchOverride = override;
    if (argvBackend)
        in.backend = backendWith(BackendInjection::argv({"--backend", "x"}));
    const auto spec = PanelLaunchSpec::make(in);
    QVERIFY(spec.ok());
    QCOMPARE(spec->executable, executable);
    QCOMPARE(spec->args, args);
}

void PanelLaunchSpecTest::refusesACommandLineTooLongToExecute()
{
    auto in = base();
    // 131072 characters need one more byte for the terminating zero, which takes the argument over
    // the 128 KiB that Linux allows for a single string. The last case, one character shorter,
    // fits exactly.
    in.program->args = {"--", QString(128 * 1024, 'p')};
    const auto spec = PanelLaunchSpec::make(in);
    QVERIFY(!spec.ok());
    QCOMPARE(spec.error().kind, PanelLaunchError::Kind::argumentTooLong);
    QVERIFY(spec.error().payload.contains("128 KiB"));

    in = base();
    // Environment entries are passed to the new program as strings too and have the same limit.
    // The error has to name the variable, since the user can't tell otherwise which one is too
    // long.
    in.spaceEnv.insert("HUGE", QString(200 * 1024, 'v'));
    const auto env = PanelLaunchSpec::make(in);
    QVERIFY(!env.ok());
    QVERIFY(env.error().payload.contains("HUGE"));

    in = base();
    in.program->args = {"--", QString(128 * 1024 - 1, 'p')};
    QVERIFY(PanelLaunchSpec::make(in).ok());
}

void PanelLaunchSpecTest::composedOverrideForwardsArgumentsThroughARealShell()
{
    // A "claude" on a search path the override sets itself, run through the
    // login shell: every application argument must arrive unchanged.
    const QString bin = m_dir.filePath("bin");
    QVERIFY(QDir().mkpath(bin));
    // The shell finds programs by file name, so the link's name is what makes the script stand in
    // for claude.
    QVERIFY(QFile::link(test::dataPath("Launch/fake-claude.py"), bin + "/claude"));
    auto in = base();
    in.shellPath = "/bin/sh";
    // The search path is set inside the command because a login shell's start-up files may reset
    // PATH; env applies after they have run.
    in.launchOverride = "env PATH=" + bin + ":/usr/bin:/bin claude";
    // Double blanks, $HOME, backquotes and quotes would all change if the arguments were pasted
    // into the command text and parsed again. The prompt starts with a dash to show that "--"
    // keeps it from being read as an option.
    in.program->args = {"--session-id", "S", "--append-system-prompt", "two  spaces; $HOME `x` \"q\"", "--", "-starts with a dash"};
    const auto spec = PanelLaunchSpec::make(in);
    QVERIFY(spec.ok());
    QCOMPARE(spec->args.at(1), in.launchOverride.value() + " \"$@\"");

    QProcess process;
    process.setProgram(spec->executable);
    process.setArguments(spec->args);
    QProcessEnvironment environment;
    // The value is everything after the first "=", including further "=" signs.
    for (const QString& entry : spec->environment)
        environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
    // Points the shell at the temporary folder, so the start-up files in the developer's own home
    // can't influence the result.
    environment.insert("HOME", m_dir.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(spec->currentDirectory);
    process.start();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray out = process.readAllStandardOutput();
    // A login shell may print a greeting first, so parsing starts at the first brace.
    const QJsonObject parsed = QJsonDocument::fromJson(out.mid(out.indexOf('{'))).object();
    QCOMPARE(parsed["session_id"].toString(), QString("S"));
    QCOMPARE(parsed["append_system_prompt"].toString(), QString("two  spaces; $HOME `x` \"q\""));
    QCOMPARE(parsed["prompt"].toString(), QString("-starts with a dash"));
}

void PanelLaunchSpecTest::seededPath_data()
{
    QTest::addColumn<QString>("login"); // "<none>": absent
    QTest::addColumn<QString>("inherited");
    QTest::addColumn<QString>("seeded"); // "<none>": absent

    // Login entries keep their order and come first; of /b:/c only /c is new, which gives
    // /a:/b:/c.
    QTest::newRow("login first, inherited extras last") << "/a:/b" << "/b:/c" << "/a:/b:/c";
    QTest::newRow("duplicates and blanks") << "/opt/homebrew/bin:/usr/bin" << "/usr/bin: :/bin:/usr/bin" << "/opt/homebrew/bin:/usr/bin:/bin";
    QTest::newRow("entries trimmed of blanks and tabs") << " /a\t: /b " << "" << "/a:/b";
    QTest::newRow("no login path") << "<none>" << "/usr/bin" << "<none>";
    // Gives no path at all rather than the inherited one, so the caller can tell that there is
    // nothing to seed.
    QTest::newRow("login path without entries") << ": :\t" << "/usr/bin" << "<none>";
}

void PanelLaunchSpecTest::seededPath()
{
    QFETCH(QString, login);
    QFETCH(QString, inherited);
    QFETCH(QString, seeded);
    const auto result = PanelLaunchSpec::seededPath(login == "<none>" ? std::nullopt : std::optional(login), inherited);
    QCOMPARE(result.value_or("<none>"), seeded);
}

void PanelLaunchSpecTest::overridePlans_data()
{
    QTest::addColumn<QString>("override");
    QTest::addColumn<QString>("composed"); // empty: opaque

    QTest::newRow("the binary") << "claude" << "claude \"$@\"";
    QTest::newRow("a prefix command") << "caffeinate -i claude" << "caffeinate -i claude \"$@\"";
    // The wrapper reads options itself, so a "--" must come before the forwarded ones. caffeinate
    // above gets none, because there claude is the program that receives them.
    QTest::newRow("a wrapper that parses its own options") << "ollama launch claude" << "ollama launch claude -- \"$@\"";
    QTest::newRow("a wrapper that does not") << "happy" << QString();
    QTest::newRow("happy naming the binary") << "happy claude" << "happy claude \"$@\"";
    // An option already follows the binary, so "--" is added before the forwarded arguments; the
    // next row already has its own and gets no second one.
    QTest::newRow("binary with options") << "claude --verbose" << "claude --verbose -- \"$@\"";
    QTest::newRow("already separated") << "claude -- --verbose" << "claude -- --verbose \"$@\"";
    QTest::newRow("trimmed") << "\n  claude \t" << "claude \"$@\"";
    QTest::newRow("binary not named") << "my-wrapper --backend x" << QString();
    // The binary counts only as a word of its own, not as the last part of a path.
    QTest::newRow("only a path to the binary") << "/usr/local/bin/claude" << QString();
    QTest::newRow("blank") << "   " << QString();
}

void PanelLaunchSpecTest::overridePlans()
{
    QFETCH(QString, override);
    QFETCH(QString, composed);
    const auto plan = OverrideComposition::plan(override, AgentRegistry::claudeCode());
    if (composed.isEmpty()) {
        QVERIFY(plan.asOpaque());
        QCOMPARE(plan.asOpaque()->reason,
                 QString("Orlo can't see `claude` in this Space's launch command, so it can't pass its own arguments to it."));
    } else {
        QVERIFY(plan.asComposed());
        QCOMPARE(plan.asComposed()->command, composed);
    }
}

void PanelLaunchSpecTest::parsesProbeOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("path"); // empty: none

    // Start-up files may print anything around the probe's output, so only the text between the
    // two markers counts, trimmed of blanks.
    QTest::newRow("greeting before the markers") << "Welcome!\n__ORLO_PATH__/a:/b__ORLO_PATH__\n" << "/a:/b";
    QTest::newRow("noise after") << "__ORLO_PATH__ /a \n__ORLO_PATH__bye" << "/a";
    // A missing second marker can mean that the output broke off, so the partial path is not used.
    QTest::newRow("one marker") << "__ORLO_PATH__/a:/b" << QString();
    QTest::newRow("only blanks between") << "__ORLO_PATH__ \n __ORLO_PATH__" << QString();
    QTest::newRow("nothing") << "" << QString();
}

void PanelLaunchSpecTest::parsesProbeOutput()
{
    QFETCH(QString, output);
    QFETCH(QString, path);
    QCOMPARE(LoginShellPath::parse(output), path.isEmpty() ? std::nullopt : std::optional(path));
}

// Shows that simultaneous callers cause a single probe. The two semaphores remove the timing luck:
// "entered" tells the test that the probe is running, and "release" holds it there until the
// second call has been made.
void PanelLaunchSpecTest::probesOnceAcrossThreads()
{
    std::atomic<int> probes{0};
    QSemaphore entered;
    QSemaphore release;
    LoginShellPath cache([&](const QString& shell) -> std::optional<QString> {
        ++probes;
        entered.release();
        release.acquire();
        return "__ORLO_PATH__/from/" + QFileInfo(shell).fileName() + "__ORLO_PATH__";
    });
    std::optional<QString> first;
    QThread* thread = QThread::create([&] { first = cache.value(QString("/bin/bash")); });
    thread->start();
    QVERIFY(entered.tryAcquire(1, 30000));
    // A caller that arrives during the probe gets no value at once.
    QCOMPARE(cache.value(QString("/bin/zsh")), std::nullopt);
    release.release();
    // `first` is written by the other thread without a lock, so it may be read only after this
    // wait has succeeded.
    QVERIFY(thread->wait(30000));
    delete thread;
    QCOMPARE(first, std::optional<QString>("/from/bash"));
    // The result belongs to the cache object, not to the shell asked for: the call with zsh gets
    // the path that bash reported.
    QCOMPARE(cache.value(QString("/bin/zsh")), std::optional<QString>("/from/bash"));
    QCOMPARE(probes.load(), 1);

    LoginShellPath failing([&](const QString&) -> std::optional<QString> {
        ++probes;
        return std::nullopt;
    });
    QCOMPARE(failing.value(QString("/bin/sh")), std::nullopt);
    QCOMPARE(failing.value(QString("/bin/sh")), std::nullopt);
    // The counter stood at 1 and two failing calls raise it only to 2, so a failed probe is
    // remembered and not repeated.
    QCOMPARE(probes.load(), 2);
}

void PanelLaunchSpecTest::probesARealLoginShell()
{
    const auto output = LoginShellPath::runLoginShell("/bin/sh");
    QVERIFY(output.has_value());
    const auto path = LoginShellPath::parse(*output);
    QVERIFY(path.has_value());
    QVERIFY(PanelLaunchSpec::pathEntries(*path).contains("/usr/bin"));
    // A shell that can't be started gives no value, the same answer as a time-out.
    QCOMPARE(LoginShellPath::runLoginShell(m_dir.filePath("no-such-shell")), std::nullopt);
}

void PanelLaunchSpecTest::probesInTheBackground()
{
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    // Atomic because the probe's thread writes it while the test's thread reads it. `delivered`
    // and `called` need no such care: the callback runs on the main thread, which it checks
    // itself.
    std::atomic<Qt::HANDLE> probeThread{nullptr};
    LoginShellPath cache([&](const QString&) -> std::optional<QString> {
        probeThread = QThread::currentThreadId();
        return "__ORLO_PATH__/bg__ORLO_PATH__";
    });
    std::optional<QString> delivered;
    bool called = false;
    cache.probeInBackground(this, [&](std::optional<QString> path) {
        QCOMPARE(QThread::currentThreadId(), mainThread);
        delivered = path;
        // Set last: a failed QCOMPARE above returns from the callback early, and the wait below
        // then runs out instead of passing.
        called = true;
    }, QString("/bin/sh"));
    // Keeps the event loop running while it waits. Blocking here would also block the delivery of
    // the callback to this thread.
    QTRY_VERIFY_WITH_TIMEOUT(called, 30000);
    QCOMPARE(delivered, std::optional<QString>("/bg"));
    QVERIFY(probeThread.load() != mainThread);
}

void PanelLaunchSpecTest::hangingLoginShellTimesOut()
{
    // A "shell" whose start-up never ends.
    const QString shell = m_dir.filePath("hanging-shell");
    QFile file(shell);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nsleep 300\n");
    // Must be closed before it is run, because Linux refuses to execute a file that is open for
    // writing.
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(LoginShellPath::runLoginShell(shell, std::chrono::milliseconds(500)), std::nullopt);
    // Well above the 500 ms limit, so a slow machine passes, but far below the script's 300 s, so
    // waiting for the sleep to end would fail.
    QVERIFY(timer.elapsed() < 60000);
}

void PanelLaunchSpecTest::userShell()
{
    QCOMPARE(LoginShellPath::userShell(QString("/usr/bin/fish")), QString("/usr/bin/fish"));
    const QString fallback = LoginShellPath::userShell(std::nullopt);
    // The fallback depends on the machine, so only its form is checked: an absolute path. An empty
    // string has to lead to the same shell as no value.
    QVERIFY(fallback.startsWith('/'));
    QCOMPARE(LoginShellPath::userShell(QString("")), fallback);

    auto in = base();
    // With neither shell nor program given, make() must arrive at the same fallback as
    // userShell().
    in.shellPath.reset();
    in.program.reset();
    QCOMPARE(PanelLaunchSpec::make(in)->executable, fallback);
}

void PanelLaunchSpecTest::probeRunsFromUnderATerminal()
{
    // Orlo started from a shell has a controlling terminal; an interactive
    // login shell started under it must not stop on the terminal's signals.
    TerminalSession session(10, 80);
    QSignalSpy finished(&session, &TerminalSession::finished);
    const QStringList environment = QProcess::systemEnvironment();
    // Starts this test executable again with a flag that main() recognises, so the probe runs in a
    // process that has the pseudo-terminal as its own.
    QVERIFY(session.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe-under-terminal")}, environment, m_dir.path()));
    // Longer than the child's 5-second limit, so a stuck probe can still report "failed" on the
    // screen before this wait gives up.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    const QString screen = session.emulator().screenText();
    QVERIFY2(screen.contains(QStringLiteral("probe: found")), qPrintable(screen));
}

int main(int argc, char** argv)
{
    // Has to come before qExec: otherwise the child would enter the test runner instead of doing
    // its single probe.
    if (argc == 2 && qstrcmp(argv[1], "--probe-under-terminal") == 0) {
        // The program of a pseudo-terminal in the test above: probes the
        // shell's search path with a short time-out and says whether it got one.
        QCoreApplication app(argc, argv);
        std::optional<QString> output;
        std::thread probe([&output] { output = LoginShellPath::runLoginShell(QStringLiteral("/bin/sh"), std::chrono::seconds(5)); });
        // Joining first makes it correct to read `output` below without a lock.
        probe.join();
        // The outcome travels as text only. The exit code is 0 either way, so the parent has to
        // read the screen.
        std::printf("probe: %s\n", output && LoginShellPath::parse(*output) ? "found" : "failed");
        return 0;
    }
    // Needed before the tests run, because the background probe delivers its result through the
    // event loop.
    QCoreApplication app(argc, argv);
    PanelLaunchSpecTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PanelLaunchSpec.moc"
