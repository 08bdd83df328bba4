/*
 * Drives the two sidebar sheets through typed text, key presses and button clicks, then checks
 * what each one hands back or leaves on disk. The rename cases gather commits in a recorder, while
 * the brief cases save under a temporary folder and count dismissals. Within a case the steps
 * build on one another: a count or an error message checked late reflects everything done before
 * it, so reordering steps changes what is proved.
 */
#include "Orlo/UI/Sidebar/RenameSheet.h"
#include "Orlo/UI/Sidebar/SaveBriefSheet.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orlo;

namespace {

// The callback captures this, so a recorder must stay in place and outlive its sheets; the cases
// declare it first for that reason.
struct Commits {
    QList<std::pair<QString, std::optional<QString>>> calls;
    RenameSheet::Commit callback()
    {
        return [this](const QString& name, const std::optional<QString>& icon) { calls.append({name, icon}); };
    }
};

// A file that cannot be opened reads as empty, so only a comparison with non-empty bytes proves
// that it was written.
QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The rename sheet and the sheet that saves an agent's proposed brief.
class SidebarSheetsTest : public QObject {
    Q_OBJECT

private slots:
    void renameCommitsTrimmedNamesOnce()
    {
        Commits commits;
        RenameSheet sheet("Rename Project", {}, "api", std::nullopt, commits.callback());
        sheet.show();
        QVERIFY(sheet.findChildren<QToolButton*>().isEmpty()); // no icon grid
        sheet.nameField()->setText(" \t ");
        QVERIFY(!sheet.saveButton()->isEnabled());
        QTest::keyClick(sheet.nameField(), Qt::Key_Return);
        QVERIFY(sheet.isVisible());
        sheet.nameField()->setText("\n"); // Save is enabled, but commits nothing
        QVERIFY(sheet.saveButton()->isEnabled());
        // Calls commit directly, past the button: trimming "\n" leaves nothing, so the sheet has
        // to refuse the name here as well.
        sheet.commit();
        QVERIFY(commits.calls.isEmpty() && sheet.isVisible());
        sheet.nameField()->setText("  billing api  ");
        QTest::keyClick(sheet.nameField(), Qt::Key_Return);
        QCOMPARE(commits.calls.size(), 1);
        QCOMPARE(commits.calls.first().first, QString("billing api"));
        QVERIFY(!sheet.isVisible());
        // The sheet has already committed and closed, so a repeated commit must not reach the
        // callback again.
        sheet.commit();
        QCOMPARE(commits.calls.size(), 1);
    }

    void renameIconsAndCancel()
    {
        Commits commits;
        RenameSheet sheet("Rename Space", {"folder", "terminal", "globe"}, "Work", std::nullopt, commits.callback());
        sheet.show();
        QVERIFY(!sheet.iconTile("folder")->property("chosen").toBool());
        QTest::mouseClick(sheet.iconTile("terminal"), Qt::LeftButton);
        QTest::mouseClick(sheet.iconTile("terminal"), Qt::LeftButton); // stays chosen
        QVERIFY(sheet.iconTile("terminal")->property("chosen").toBool());
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        QCOMPARE(commits.calls.first().second, std::optional<QString>("terminal"));

        // Shares the recorder with the first sheet, so the count of 1 below is that sheet's commit
        // and Escape has added none.
        RenameSheet cancelled("Rename Project", {}, "api", std::nullopt, commits.callback());
        cancelled.show();
        cancelled.nameField()->setText("edited");
        QTest::keyClick(cancelled.nameField(), Qt::Key_Escape);
        QVERIFY(!cancelled.isVisible());
        QCOMPARE(commits.calls.size(), 1);
    }

    // A brief is written byte for byte; a gone workstream or a failing write
    // keeps the sheet open with the reason; every close dismisses once.
    void saveBrief()
    {
        QTemporaryDir root;
        // The newlines and indent around the text would expose any trimming on the way to disk.
        BriefProposal proposal{"panel", "ws-1", "parser", "api", "\n  Keep the parser pure.\n\n", true};
        // Captured by reference, so flipping it later changes the answer the open sheet gets at
        // its next save.
        bool exists = false;
        int dismissed = 0;
        SaveBriefSheet sheet(proposal, [&] { ++dismissed; }, [&] { return exists; }, root.path());
        sheet.show();
        bool notesReplacement = false;
        for (QLabel* label : sheet.findChildren<QLabel*>())
            notesReplacement |= label->text() == "Replaces the current brief.";
        QVERIFY(notesReplacement);

        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        QCOMPARE(sheet.errorMessage(), QString("This workstream no longer exists, so its brief was not saved."));
        QVERIFY(!QFile::exists(root.filePath("ws-1/CLAUDE.md")));
        QVERIFY(sheet.isVisible());

        exists = true;
        // The temporary QFile closes at the end of the statement and leaves an empty file named
        // ws-1, which blocks a folder of that name. The workstream must exist by now, or the save
        // would stop at the earlier refusal.
        QVERIFY(QFile(root.filePath("ws-1")).open(QIODevice::WriteOnly)); // a file where the folder goes
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        QVERIFY(!sheet.errorMessage().isEmpty());
        QVERIFY(sheet.isVisible());
        QCOMPARE(dismissed, 0);

        // With the path free again, the same sheet can retry, creating the folder and clearing the
        // old error.
        QVERIFY(QFile::remove(root.filePath("ws-1")));
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        QVERIFY(sheet.errorMessage().isEmpty());
        QVERIFY(!sheet.isVisible());
        QCOMPARE(fileContents(root.filePath("ws-1/CLAUDE.md")), QByteArray("\n  Keep the parser pure.\n\n"));
        QCOMPARE(dismissed, 1);
    }

    void briefSheetRefusesBlankTextAndCancelWritesNothing()
    {
        QTemporaryDir root;
        int dismissed = 0;
        SaveBriefSheet sheet(BriefProposal{"panel", "ws-1", "parser", "api", "draft", false}, [&] { ++dismissed; },
                             [] { return true; }, root.path());
        sheet.show();
        sheet.editor()->setPlainText(" \n\t\n");
        QVERIFY(!sheet.saveButton()->isEnabled());
        QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
        QCOMPARE(dismissed, 1);
        // Looks at the whole root, so even an empty ws-1 folder would fail.
        QVERIFY(QDir(root.path()).isEmpty());
    }
};

QTEST_MAIN(SidebarSheetsTest)
#include "tst_SidebarSheets.moc"
