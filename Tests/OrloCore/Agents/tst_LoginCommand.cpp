/*
 * Builds the shell line that logs an agent in, optionally with its config directory set for that
 * one command, and recognises screens that show a failed login. The composed text is compared with
 * fixed strings first; then /bin/sh runs quoted words and a whole line, to show that a shell reads
 * them as meant. The screen checks take their patterns from the agent registry or from hand-made
 * groups.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/AuthFailureScreen.h"
#include "OrloCore/Agents/LoginCommand.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

// Both types are used as test data columns, which need a declared meta type.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(AgentID)

class LoginCommandTest : public QObject {
    Q_OBJECT

private slots:
    void compose_data()
    {
        QTest::addColumn<AgentID>("agent");
        QTest::addColumn<std::optional<QString>>("configDir");
        QTest::addColumn<QString>("command");
        QTest::newRow("default directory") << AgentID::claudeCode << std::optional<QString>() << "claude auth login";
        QTest::newRow("codex default") << AgentID::codex << std::optional<QString>() << "codex login";
        QTest::newRow("safe directory") << AgentID::claudeCode << std::optional<QString>("/Users/me/.claude-work")
                                        << "CLAUDE_CONFIG_DIR=/Users/me/.claude-work claude auth login";
        QTest::newRow("space") << AgentID::codex << std::optional<QString>("/Users/me/Agent Homes/work")
                               << "CODEX_HOME='/Users/me/Agent Homes/work' codex login";
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: '/tmp/it' then \' then 's'.
        QTest::newRow("single quote") << AgentID::claudeCode << std::optional<QString>("/tmp/it's")
                                      << "CLAUDE_CONFIG_DIR='/tmp/it'\\''s' claude auth login";
        // Only the accented letter differs from a plain path, and it is enough to make the word
        // quoted.
        QTest::newRow("non-ASCII letter") << AgentID::claudeCode << std::optional<QString>("/tmp/café")
                                          << "CLAUDE_CONFIG_DIR='/tmp/café' claude auth login";
        // An empty directory is not the same as none: the variable is still assigned, to an empty
        // word.
        QTest::newRow("empty") << AgentID::claudeCode << std::optional<QString>("") << "CLAUDE_CONFIG_DIR='' claude auth login";
        // Quotes would stop the shell from expanding the tilde to the home directory.
        QTest::newRow("tilde stays bare") << AgentID::codex << std::optional<QString>("~/work") << "CODEX_HOME=~/work codex login";
        // Single quotes keep the dollar sign literal; inside double quotes the shell would still
        // expand $HOME.
        QTest::newRow("dollar") << AgentID::codex << std::optional<QString>("/x/$HOME") << "CODEX_HOME='/x/$HOME' codex login";
        QTest::newRow("command substitution") << AgentID::codex << std::optional<QString>("/x/$(rm -rf ~)`id`;ls")
                                              << "CODEX_HOME='/x/$(rm -rf ~)`id`;ls' codex login";
    }
    void compose()
    {
        QFETCH(AgentID, agent);
        QFETCH(std::optional<QString>, configDir);
        QFETCH(QString, command);
        QCOMPARE(LoginCommand::compose(AgentRegistry::descriptor(agent), configDir), command);
    }

    void composeWithoutDirectoryVariable()
    {
        AgentDescriptor descriptor = AgentRegistry::codex();
        // With no variable to carry it, the directory is left out and the plain login command
        // remains.
        descriptor.configDirEnvVar = std::nullopt;
        QCOMPARE(LoginCommand::compose(descriptor, QStringLiteral("/Users/me/odd dir")), QStringLiteral("codex login"));
    }

    // A real shell reads each quoted word back as the exact text.
    void shellWordsSurviveAShell_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "/home/ann/.codex";
        QTest::newRow("empty") << "";
        QTest::newRow("quotes") << "it's a \"test\"''";
        QTest::newRow("only a quote") << "'";
        QTest::newRow("shell syntax") << "$(id) `id` ${HOME} ; | & > < * ? [a] \\ ! #";
        QTest::newRow("line feed and tab") << "a\nb\tc";
        QTest::newRow("non-ASCII") << "/tmp/café/日本/😀";
        QTest::newRow("leading dash") << "-rf";
    }
    void shellWordsSurviveAShell()
    {
        QFETCH(QString, text);
        QProcess shell;
        // The %s format prints the word as it is and adds no line feed, so the output can be
        // compared exactly. It also keeps "-rf" an operand instead of an option of printf.
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s' ") + LoginCommand::shellWord(text)});
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), text);
    }

    void assignmentAppliesToTheCommandOnly()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A stand-in program named like the agent that prints what it was given.
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        QFile program(bin + QStringLiteral("/codex"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        // Prints the directory the program sees in its environment, a bar, and its arguments
        // joined by spaces.
        program.write("#!/bin/sh\nprintf '%s|%s' \"$CODEX_HOME\" \"$*\"\n");
        // The text must be on disk before the shell runs the program, and Linux refuses to execute
        // a file that is still open for writing.
        program.close();
        QVERIFY(program.setPermissions(program.permissions() | QFileDevice::ExeOwner));

        // The path has a space and a quote, so it must pass through the quoting. It is never
        // created; only its text matters.
        const QString configDir = dir.filePath(QStringLiteral("Agent Homes/it's"));
        const QString line = LoginCommand::compose(AgentRegistry::codex(), configDir);
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/bin:/bin"));
        // A value inherited from the caller's environment would show up in the last field in place
        // of "unset".
        environment.remove(QStringLiteral("CODEX_HOME"));
        shell.setProcessEnvironment(environment);
        // The second printf runs in the outer shell after the login command. An assignment in
        // front of a command lasts for that command only, so the variable is unset again by then
        // and the output is the directory, "login" and "unset".
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line + QStringLiteral("; printf '|%s' \"${CODEX_HOME-unset}\"")});
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), configDir + QStringLiteral("|login|unset"));
    }

    void authFailureScreens_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QList<QStringList>>("patterns");
        QTest::addColumn<bool>("shows");
        const QList<QStringList> claude = AgentRegistry::claudeCode().signalMap.authFailureScreenPatterns;
        QTest::newRow("both on one line") << "API Error: 401 {\"error\":{\"type\":\"authentication_error\"}}" << claude << true;
        // The strings of a group may stand on different lines and in any order.
        QTest::newRow("on two lines") << "authentication_error\n  ⎿  API Error: 401" << claude << true;
        // One string of a group is not enough; its partner must be on the screen too.
        QTest::newRow("401 alone") << "API Error: 401" << claude << false;
        QTest::newRow("login hint alone") << "  ⎿  Please run /login" << claude << true;
        // Matching is exact in letter case and, as the next row shows, in spacing.
        QTest::newRow("lower-case hint") << "please run /login" << claude << false;
        QTest::newRow("hint with two spaces") << "Please run  /login" << claude << false;
        QTest::newRow("empty screen") << "" << claude << false;
        QTest::newRow("no groups") << "Please run /login" << QList<QStringList>{} << false;
        // An empty group matches nothing, although "all of its strings are present" would hold for
        // it trivially.
        QTest::newRow("only empty groups") << "Please run /login" << QList<QStringList>{{}, {}} << false;
        // An empty group is passed over and does not end the search through the later ones.
        QTest::newRow("empty group then match") << "Please run /login" << QList<QStringList>{{}, {"/login"}} << true;
    }
    void authFailureScreens()
    {
        QFETCH(QString, screen);
        QFETCH(QList<QStringList>, patterns);
        QFETCH(bool, shows);
        QCOMPARE(AuthFailureScreen::isShowing(screen, patterns), shows);
    }
};

QTEST_GUILESS_MAIN(LoginCommandTest)
#include "tst_LoginCommand.moc"
