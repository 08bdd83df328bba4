/*
 * Checks the list of wrapper programs, how installed ones are detected and how a wrapper is
 * recognised in a command line. Detection gets two fakes, one that locates commands through a
 * shell and one that tests for files, so its result depends on the rows and not on what the
 * machine has installed. Recognition is tested on command text alone; the check for executable
 * files uses real files in a temporary folder.
 */
#include "OrloShell/Launch/WrapperRegistry.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;

// Lets the optional id be a column type in the table for recogniseCommand. The macro specialises a
// Qt template, so it has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(std::optional<orlo::WrapperID>)

class WrapperRegistryTest : public QObject {
    Q_OBJECT

private slots:
    void catalogue();
    void detect_data();
    void detect();
    void executableFilesOnly();
    void recogniseCommand_data();
    void recogniseCommand();
};

void WrapperRegistryTest::catalogue()
{
    const QList<WrapperDescriptor>& all = WrapperRegistry::all();
    QCOMPARE(all.size(), 6);
    // The list, the ids and the lookup must agree: entry i carries the i-th id, and looking that
    // id up gives an equal entry. The detection rows expect their results in this same order.
    for (qsizetype i = 0; i < all.size(); ++i) {
        QCOMPARE(all[i].id, allWrapperIDs()[i]);
        QCOMPARE(WrapperRegistry::descriptor(all[i].id), all[i]);
    }
    QCOMPARE(WrapperRegistry::caveman().candidatePaths, QStringList{QDir::homePath() + "/.caveman/bin/caveman-proxy"});
    QCOMPARE(WrapperRegistry::ollama().candidatePaths,
             (QStringList{"/usr/local/bin/ollama", "/opt/homebrew/bin/ollama"}));
    QVERIFY(WrapperRegistry::ollama().parsesArgumentsItself);
    QCOMPARE(WrapperRegistry::ollama().verbs.value(AgentID::codex), QString("ollama launch codex"));
    QCOMPARE(WrapperRegistry::happy().verbs.value(AgentID::claudeCode), QString("happy"));
    QCOMPARE(WrapperRegistry::codeagentWrapper().verbs.value(AgentID::claudeCode),
             QString("codeagent-wrapper --backend claude"));
    QVERIFY(!WrapperRegistry::cccost().verbs.contains(AgentID::codex));
    QVERIFY(!WrapperRegistry::claudeSandbox().verbs.contains(AgentID::codex));
    QCOMPARE(WrapperRegistry::claudeSandbox().verbs.value(AgentID::claudeCode), QString("claude-sandbox run"));
    for (const WrapperDescriptor& wrapper : all) {
        if (wrapper.id != WrapperID::ollama)
            QVERIFY(!wrapper.parsesArgumentsItself);
    }
}

void WrapperRegistryTest::detect_data()
{
    QTest::addColumn<QStringList>("onPath");
    QTest::addColumn<QStringList>("existingFiles");
    QTest::addColumn<QList<WrapperID>>("expected");

    QTest::newRow("nothing installed") << QStringList{} << QStringList{} << QList<WrapperID>{};
    // The row names cccost before ollama, yet ollama comes first in the result, because detection
    // follows the catalogue and not the order of its input.
    QTest::newRow("found in any order, listed in catalogue order")
        << QStringList{"cccost", "ollama"} << QStringList{} << QList<WrapperID>{WrapperID::ollama, WrapperID::cccost};
    // The first candidate, /usr/local/bin/ollama, is absent in this row, so the search has to go
    // on to the second.
    QTest::newRow("ollama only at its second candidate path")
        << QStringList{} << QStringList{"/opt/homebrew/bin/ollama"} << QList<WrapperID>{WrapperID::ollama};
    QTest::newRow("caveman proxy in the home folder")
        << QStringList{} << QStringList{QDir::homePath() + "/.caveman/bin/caveman-proxy"}
        << QList<WrapperID>{WrapperID::caveman};
    QTest::newRow("all six")
        << QStringList{"caveman", "ollama", "happy", "codeagent-wrapper", "cccost", "claude-sandbox"} << QStringList{}
        << QList<WrapperID>{WrapperID::caveman, WrapperID::ollama, WrapperID::happy, WrapperID::codeagentWrapper,
                            WrapperID::cccost, WrapperID::claudeSandbox};
}

void WrapperRegistryTest::detect()
{
    QFETCH(QStringList, onPath);
    QFETCH(QStringList, existingFiles);
    QFETCH(QList<WrapperID>, expected);

    // The fakes log their calls here, so the test can check what was asked as well as what was
    // found.
    QStringList lookedUp;
    QStringList tested;
    const auto shellLocate = [&](const QString& command, const QString& shellPath) -> std::optional<QString> {
        lookedUp.append(command);
        // Finds nothing for any other shell, so the rows with commands on the path also check that
        // detect hands on the shell path it was given.
        if (shellPath != "/bin/test-shell")
            return std::nullopt;
        if (onPath.contains(command))
            return "/usr/bin/" + command;
        return std::nullopt;
    };
    const auto fileExists = [&](const QString& path) {
        tested.append(path);
        return existingFiles.contains(path);
    };
    QCOMPARE(WrapperRegistry::detect(shellLocate, "/bin/test-shell", fileExists), expected);
    // Every wrapper is looked up once; candidate paths only for those not on the path.
    QCOMPARE(lookedUp, (QStringList{"caveman", "ollama", "happy", "codeagent-wrapper", "cccost", "claude-sandbox"}));
    // A wrapper found through the shell needs no file test, so ollama's first candidate must not
    // be in the log.
    if (onPath.contains("ollama"))
        QVERIFY(!tested.contains("/usr/local/bin/ollama"));
}

void WrapperRegistryTest::executableFilesOnly()
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain");
    const QString program = dir.filePath("program");
    for (const QString& path : {plain, program}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    // Permissions are set after writing, since program loses its write permission here. Both files
    // hold the same bytes, so the execute bit must decide and not the #! line.
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QVERIFY(QFile::setPermissions(plain, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(WrapperRegistry::isExecutableFile(program));
    QVERIFY(!WrapperRegistry::isExecutableFile(plain));
    // A folder usually carries execute bits too, so the bit alone must not be enough.
    QVERIFY(!WrapperRegistry::isExecutableFile(dir.path())); // a folder
    QVERIFY(!WrapperRegistry::isExecutableFile(dir.filePath("missing")));
}

void WrapperRegistryTest::recogniseCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<std::optional<WrapperID>>("expected");
    QTest::newRow("verb") << "ollama launch claude" << std::optional<WrapperID>(WrapperID::ollama);
    // The first word is reduced to the last part of its path before the comparison:
    // /opt/homebrew/bin/ollama becomes ollama.
    QTest::newRow("leading spaces and a path") << "   /opt/homebrew/bin/ollama launch claude"
                                               << std::optional<WrapperID>(WrapperID::ollama);
    QTest::newRow("tab and line breaks") << "\t\n codeagent-wrapper\n--backend claude"
                                         << std::optional<WrapperID>(WrapperID::codeagentWrapper);
    QTest::newRow("no-break space separates") << QString::fromUtf8("happy\u00A0codex")
                                              << std::optional<WrapperID>(WrapperID::happy);
    QTest::newRow("trailing slash ignored") << "/usr/bin/cccost/ --x" << std::optional<WrapperID>(WrapperID::cccost);
    QTest::newRow("agent itself") << "claude --model opus" << std::optional<WrapperID>();
    QTest::newRow("empty") << "" << std::optional<WrapperID>();
    QTest::newRow("all spaces") << "   \t " << std::optional<WrapperID>();
    QTest::newRow("case-sensitive") << "Happy codex" << std::optional<WrapperID>();
    // Detection accepts this path for caveman, but its last part is caveman-proxy, which differs
    // from the command name.
    QTest::newRow("candidate path is not the command name")
        << QDir::homePath() + "/.caveman/bin/caveman-proxy claude" << std::optional<WrapperID>();
    QTest::newRow("quotes are not read") << "\"ollama\" launch claude" << std::optional<WrapperID>();
    QTest::newRow("root only") << "/" << std::optional<WrapperID>();
}

void WrapperRegistryTest::recogniseCommand()
{
    QFETCH(QString, command);
    QFETCH(std::optional<WrapperID>, expected);
    const auto found = WrapperRegistry::wrapper(command);
    // Reduces the descriptor to its id, so found and not found can be compared in one step.
    QCOMPARE(found ? std::optional<WrapperID>(found->id) : std::nullopt, expected);
}

QTEST_GUILESS_MAIN(WrapperRegistryTest)
#include "tst_WrapperRegistry.moc"
