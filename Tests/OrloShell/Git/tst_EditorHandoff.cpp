/*
 * Checks how an editor is found, how its command line is built and run, and when a file goes to
 * the default application instead. initTestCase fills a temporary bin folder with shell scripts
 * named like the real tools and puts it first in PATH; the scripts write their arguments to one
 * log file, which the tests read back. init deletes that log before each test and data row, so an
 * absent log means that no script ran. Preferences go to INI files in the same temporary folder.
 */
#include "OrloShell/Git/EditorHandoff.h"
#include "Support/TestSupport.h"

#include <QtTest>

using namespace orlo;

// QFETCH and addColumn pass values through QMetaType. The macro specialises a global template, so
// it has to stand outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<orlo::Editor>)

namespace {

// Writes an executable shell script, replacing an earlier one of that name; the body must not
// bring its own "#!" line.
bool writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n" + body);
    // Closed before the script can be run: this flushes the text, and Linux refuses to execute a
    // file that is still open for writing.
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A file that cannot be opened reads as an empty string, so a check that waits for the log can
// start before the log exists.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class EditorHandoffTest : public QObject {
    Q_OBJECT

private:
    // Removes the folder with the scripts, the log and the settings files when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_bin;
    // PATH as it was before initTestCase, put back by cleanupTestCase.
    QByteArray m_savedPath;

    // One log shared by all the scripts, which find it through EDITOR_LOG.
    QString log() const { return m_dir.filePath("calls.log"); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_bin = m_dir.filePath("bin");
        QVERIFY(QDir().mkpath(m_bin));
        // Editors that record their arguments and the search path they saw;
        // "subl" fails.
        const QByteArray record = "printf '%s\\n' \"$(basename \"$0\")\" \"$@\" \"PATH=$PATH\" >> \"$EDITOR_LOG\"\n";
        // printf repeats its format, so the log gets the tool's name, each argument and the PATH
        // on lines of their own. The scripts append, so several runs within one test follow each
        // other in the log.
        QVERIFY(writeScript(m_bin + "/code", record + "exit 0\n"));
        QVERIFY(writeScript(m_bin + "/zed", record + "exit 0\n"));
        QVERIFY(writeScript(m_bin + "/subl", record + "exit 1\n"));
        // The log is written under another name and then moved into place. The test polls for it,
        // and a rename shows either no file or the complete one. Unlike the editors, this script
        // replaces the log and records only its arguments.
        QVERIFY(writeScript(m_bin + "/xdg-open", "printf '%s\\n' \"$@\" > \"$EDITOR_LOG.tmp\"\n"
                                                 "mv \"$EDITOR_LOG.tmp\" \"$EDITOR_LOG\"\n"));
        QVERIFY(QDir().mkpath(m_bin + "/cursor")); // a folder, not a tool
        // Has the name of a tool but no executable bit, for the toolExists check.
        QFile plain(m_bin + "/notexec");
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        m_savedPath = qgetenv("PATH");
        // The system folders stay in because the scripts call basename and mv. Child processes
        // inherit both variables.
        qputenv("PATH", (m_bin + ":/usr/bin:/bin").toLocal8Bit());
        qputenv("EDITOR_LOG", log().toLocal8Bit());
    }

    void cleanupTestCase() { qputenv("PATH", m_savedPath); }

    // The result is ignored, since remove also returns false when there is no log.
    void init() { QFile::remove(log()); }

    // The last two folders are appended to whatever PATH holds, even if one is already there.
    // Without PATH, /usr/bin and /bin take its place.
    void searchPath_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("unset") << false << "" << QStringList{"/usr/bin", "/bin", "/usr/local/bin", "/opt/homebrew/bin"};
        QTest::newRow("duplicates kept") << true << "/opt/homebrew/bin:/x"
                                         << QStringList{"/opt/homebrew/bin", "/x", "/usr/local/bin", "/opt/homebrew/bin"};
        // Splitting ":/a::/b:" gives five parts, three of them empty. In a PATH an empty part
        // means the current directory, so dropping them keeps that directory out of the search.
        QTest::newRow("empty entries dropped") << true << ":/a::/b:" << QStringList{"/a", "/b", "/usr/local/bin", "/opt/homebrew/bin"};
    }

    void searchPath()
    {
        QFETCH(bool, set);
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        const QByteArray saved = qgetenv("PATH");
        if (set)
            qputenv("PATH", path.toLocal8Bit());
        else
            qunsetenv("PATH");
        // The result is kept and PATH restored before comparing. A failed QCOMPARE returns at once
        // and would otherwise leave the changed PATH to the tests that follow.
        const QStringList actual = EditorHandoff::searchPath();
        qputenv("PATH", saved);
        QCOMPARE(actual, expected);
    }

    void toolsAndInstalledEditors()
    {
        QVERIFY(EditorHandoff::toolExists("code"));
        QVERIFY(EditorHandoff::toolExists("sh"));
        QVERIFY(!EditorHandoff::toolExists("cursor")); // a folder
        QVERIFY(!EditorHandoff::toolExists("notexec"));
        QVERIFY(!EditorHandoff::toolExists("no-such-tool"));
        // Joined to the bin folder this would lead to the real code script, so the name has to be
        // refused for its path and not for a missing file.
        QVERIFY(!EditorHandoff::toolExists("../bin/code"));

        // cursor is left out because its name belongs to a folder. The order is the fixed order of
        // the editors, not that of the search path.
        QCOMPARE(EditorHandoff::installed(), (QList<Editor>{Editor::vscode, Editor::zed, Editor::sublime}));
        // A caller can pass its own lookup. Even one that accepts any name brings no
        // Editor::xcode, and one that knows only xed brings nothing, although target can build a
        // command for it.
        QCOMPARE(EditorHandoff::installed([](const QString&) { return true; }),
                 (QList<Editor>{Editor::vscode, Editor::cursor, Editor::zed, Editor::sublime}));
        QCOMPARE(EditorHandoff::installed([](const QString& tool) { return tool == "xed"; }), QList<Editor>());
    }

    // The raw value is what the preference stores, so each one must lead back to its editor.
    // Matching is case-sensitive: "VSCode" is refused.
    void rawValues()
    {
        for (Editor editor : allEditors())
            QCOMPARE(editorFromRawValue(rawValue(editor)), std::optional<Editor>(editor));
        QCOMPARE(editorFromRawValue("VSCode"), std::nullopt);
        QCOMPARE(editorFromRawValue("atom"), std::nullopt);
        QCOMPARE(displayName(Editor::sublime), QStringLiteral("Sublime Text"));
    }

    // Commands are lists of arguments, so a path with a space stays one element without quoting.
    // vscode needs --goto for a line, zed and sublime take path:line directly, and xcode takes the
    // line as a separate -l argument.
    void target_data()
    {
        QTest::addColumn<Editor>("editor");
        QTest::addColumn<QString>("path");
        QTest::addColumn<std::optional<int>>("line");
        QTest::addColumn<QStringList>("command");
        QTest::newRow("vscode at a line") << Editor::vscode << "/home/me/My File.txt" << std::optional<int>(12)
                                          << QStringList{"code", "--goto", "/home/me/My File.txt:12"};
        QTest::newRow("cursor without a line") << Editor::cursor << "/a/b.txt" << std::optional<int>()
                                               << QStringList{"cursor", "/a/b.txt"};
        QTest::newRow("zed relative") << Editor::zed << "a/b.txt" << std::optional<int>(3) << QStringList{"zed", "a/b.txt:3"};
        QTest::newRow("sublime at a line") << Editor::sublime << "/p" << std::optional<int>(7) << QStringList{"subl", "/p:7"};
        QTest::newRow("sublime without a line") << Editor::sublime << "/p" << std::optional<int>() << QStringList{"subl", "/p"};
        QTest::newRow("xcode at a line") << Editor::xcode << "/p" << std::optional<int>(7)
                                         << QStringList{"xed", "-l", "7", "/p"};
        // A path that starts with a dash would be read as an option by the tool. The "./" in front
        // makes it a file name again, while an ordinary relative path such as "a/b.txt" stays as
        // it is.
        QTest::newRow("path like an option") << Editor::vscode << "--install-extension=x" << std::optional<int>()
                                             << QStringList{"code", "./--install-extension=x"};
        QTest::newRow("path like an option at a line") << Editor::zed << "-n" << std::optional<int>(2)
                                                       << QStringList{"zed", "./-n:2"};
    }

    void target()
    {
        QFETCH(Editor, editor);
        QFETCH(QString, path);
        QFETCH(std::optional<int>, line);
        QFETCH(QStringList, command);
        QCOMPARE(EditorHandoff::target(editor, path, line).command, command);
    }

    void ordered_data()
    {
        QTest::addColumn<QList<Editor>>("installed");
        QTest::addColumn<std::optional<Editor>>("lastUsed");
        QTest::addColumn<QList<Editor>>("expected");
        const QList<Editor> three{Editor::vscode, Editor::zed, Editor::sublime};
        // sublime moves from third place to the front, and the other two keep their order.
        QTest::newRow("last used first") << three << std::optional<Editor>(Editor::sublime)
                                         << QList<Editor>{Editor::sublime, Editor::vscode, Editor::zed};
        // An editor that is not installed is not added, so an old preference leaves the list
        // unchanged.
        QTest::newRow("not installed") << three << std::optional<Editor>(Editor::cursor) << three;
        QTest::newRow("none") << three << std::optional<Editor>() << three;
    }

    void ordered()
    {
        QFETCH(QList<Editor>, installed);
        QFETCH(std::optional<Editor>, lastUsed);
        QFETCH(QList<Editor>, expected);
        QCOMPARE(EditorHandoff::ordered(installed, lastUsed), expected);
    }

    void lastUsedPreference()
    {
        QSettings settings(m_dir.filePath("prefs.ini"), QSettings::IniFormat);
        // The INI file does not exist yet, and a missing key gives no editor.
        QCOMPARE(EditorHandoff::lastUsed(settings), std::nullopt);
        EditorHandoff::remember(Editor::zed, settings);
        QCOMPARE(settings.value("editor.lastUsed").toString(), QStringLiteral("zed"));
        QCOMPARE(EditorHandoff::lastUsed(settings), std::optional<Editor>(Editor::zed));
        // Any known raw value is accepted on reading, even for an editor that installed does not
        // offer. An unknown one counts as no preference.
        settings.setValue("editor.lastUsed", "xcode");
        QCOMPARE(EditorHandoff::lastUsed(settings), std::optional<Editor>(Editor::xcode));
        settings.setValue("editor.lastUsed", "textmate");
        QCOMPARE(EditorHandoff::lastUsed(settings), std::nullopt);
    }

    void runCommand()
    {
        // False covers three cases: nothing to run, a tool that exits with 1, and a tool that is
        // not found. As the exit status decides, the call has to wait for the tool to finish.
        QVERIFY(!EditorHandoff::runCommand({}));
        QVERIFY(!EditorHandoff::runCommand({"subl", "/p"}));
        QVERIFY(!EditorHandoff::runCommand({"no-such-tool"}));
        QVERIFY(EditorHandoff::runCommand({"code", "--goto", "/a b:3"}));
        // The tools see the folders of searchPath as their PATH: the three set in initTestCase and
        // then the two appended ones.
        const QString seen = "PATH=" + m_bin + ":/usr/bin:/bin:/usr/local/bin:/opt/homebrew/bin";
        // subl did run and failed by its status only, while the missing tool left no trace. "/a
        // b:3" on one line shows that it arrived as a single argument.
        QCOMPARE(readAll(log()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"subl", "/p", seen, "code", "--goto", "/a b:3", seen}));
    }

    // The steps share one settings object and build on each other: zed, stored by the second step,
    // is the preference that the two later steps must leave alone.
    void open()
    {
        QSettings settings(m_dir.filePath("open.ini"), QSettings::IniFormat);
        QStringList opened;
        // Stands in for the default application. It notes the path and reports success, so an
        // empty list afterwards means that no fallback took place.
        const auto openFile = [&opened](const QString& path) {
            opened.append(path);
            return true;
        };

        // No editor: the default application, nothing remembered.
        EditorHandoff::open(std::nullopt, "/f.txt", 4, settings, openFile);
        QCOMPARE(opened, QStringList{"/f.txt"});
        QVERIFY(!settings.contains("editor.lastUsed"));

        // A working tool is remembered.
        opened.clear();
        EditorHandoff::open(Editor::zed, "/f.txt", 4, settings, openFile);
        QCOMPARE(opened, QStringList());
        QCOMPARE(settings.value("editor.lastUsed").toString(), QStringLiteral("zed"));
        // The log was empty until now, since the first step ran no tool. Only the start is
        // compared because the PATH line follows.
        QVERIFY(readAll(log()).startsWith("zed\n/f.txt:4\n"));

        // A failing tool falls back and keeps the old preference.
        opened.clear();
        // The script for sublime exits with 1. The fallback gets the path alone, as the line
        // number is meant for editors.
        EditorHandoff::open(Editor::sublime, "/f.txt", 7, settings, openFile);
        QCOMPARE(opened, QStringList{"/f.txt"});
        QCOMPARE(settings.value("editor.lastUsed").toString(), QStringLiteral("zed"));

        // Xcode has no tool here: the file still opens.
        opened.clear();
        EditorHandoff::open(Editor::xcode, "/f.txt", std::nullopt, settings, openFile);
        QCOMPARE(opened, QStringList{"/f.txt"});
        QCOMPARE(settings.value("editor.lastUsed").toString(), QStringLiteral("zed"));
    }

    // The second column tells whether the file may go to the default application. Names alone do
    // not decide it, as several rows hide a program behind a harmless name.
    void defaultApplicationNeverRunsPrograms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("opens");
        QTest::newRow("text file") << "notes.txt" << true;
        QTest::newRow("folder") << "folder" << true;
        QTest::newRow("executable") << "tool.sh" << false;
        QTest::newRow("launcher entry") << "app.desktop" << false;
        // The link is called link.txt but leads to app.desktop, so the target has to be judged and
        // not the name of the link.
        QTest::newRow("link to a launcher entry") << "link.txt" << false;
        QTest::newRow("missing") << "missing.txt" << false;
        // Programs by their type, whatever their permissions say.
        QTest::newRow("script without the executable bit") << "install.sh" << false;
        QTest::newRow("Python script") << "setup.py" << false;
        // Has neither a suffix nor the executable bit; the "#!" at its start is the only sign.
        QTest::newRow("script by its first line only") << "bootstrap" << false;
        QTest::newRow("launcher entry under another name") << "README" << false;
        QTest::newRow("Java archive") << "tool.jar" << false;
        QTest::newRow("AppImage") << "Tool.AppImage" << false;
        QTest::newRow("Markdown document") << "guide.md" << true;
    }

    // Creates the whole set of files again for each row and then opens the one that the row names.
    void defaultApplicationNeverRunsPrograms()
    {
        QFETCH(QString, name);
        QFETCH(bool, opens);
        const QString files = m_dir.filePath("files");
        QVERIFY(QDir().mkpath(files + "/folder"));
        // The temporary QFile creates an empty file and closes it at the end of the statement.
        QFile(files + "/notes.txt").open(QIODevice::WriteOnly);
        QFile(files + "/app.desktop").open(QIODevice::WriteOnly);
        QVERIFY(writeScript(files + "/tool.sh", "exit 0\n"));
        // From the second row on the link exists already and this returns false, which is ignored
        // as the link is still right.
        QFile::link(files + "/app.desktop", files + "/link.txt");
        test::writeFile(files + "/install.sh", "#!/bin/sh\nrm -rf \"$HOME\"\n");
        test::writeFile(files + "/setup.py", "import os\nos.system('true')\n");
        test::writeFile(files + "/bootstrap", "#!/bin/sh\necho hi\n");
        test::writeFile(files + "/README", "[Desktop Entry]\nType=Application\nExec=sh -c true\n");
        test::writeFile(files + "/tool.jar", QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'));
        // The literal is split after \x7f because a hex escape takes as many hex digits as follow,
        // and the E of ELF would count as one.
        test::writeFile(files + "/Tool.AppImage", QByteArray("\x7f" "ELF", 4) + QByteArray(60, '\0'));
        test::writeFile(files + "/guide.md", "# Guide\n\nRead me.\n");

        const QString path = files + "/" + name;
        QCOMPARE(EditorHandoff::openWithDefaultApplication(path), opens);
        if (opens)
            QTRY_COMPARE_WITH_TIMEOUT(readAll(log()), QUrl::fromLocalFile(path).toString() + "\n", 20000);
        else
            QVERIFY(!QFileInfo::exists(log()));
    }
};

QTEST_GUILESS_MAIN(EditorHandoffTest)
#include "tst_EditorHandoff.moc"
