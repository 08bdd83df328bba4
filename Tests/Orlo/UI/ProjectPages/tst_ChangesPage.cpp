/*
 * Drives a ChangesPage over real git repositories in temporary folders and compares what it shows
 * with what git itself reports. The free helpers turn both sides into text: one flattens the
 * outline model into lines, another reads git status, and clickRow finds a part of a row by hit
 * testing and sends a real mouse click. A test builds a Fixture, prepares files and commits, then
 * opens the page and waits for its load before reading anything. Staging, committing and diffs
 * finish later through signals, so a test waits for checkoutSettled or diffShown before it
 * compares.
 */
#include "Orlo/UI/ProjectPages/ChangesOutlineModel.h"
#include "Orlo/UI/ProjectPages/ChangesPage.h"
#include "Orlo/UI/ProjectPages/PaneResizeHandle.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Git/GitStaging.h"
#include "Support/GitFixture.h"
#include "Support/OrdinaryUser.h"
#include "Support/TestSupport.h"
#include "Support/LiveThemeSwitch.h"
#include "Support/WebPage.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

// Saves a picture only when ORLO_RENDER_DIR is set, so an ordinary run returns at once and does
// not pay for the wait below.
void render(QWidget& widget, const QString& name)
{
    if (!qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        return;
    QTest::qWait(400); // the web engine paints its page
    widget.grab().save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + name + ".png");
}

// With -z the records end in NUL and the paths are not quoted, so spaces and é arrive as they are;
// the empty piece after the last NUL is skipped. Sorting fixes the order by the status letters: "
// M README.md" comes before "A  notes é.txt", and both before "M  ..." and after nothing else but
// a space. With -z a staged rename would give its old path as a separate piece, so expected lists
// must allow for that.
QStringList porcelain(const QString& repo)
{
    QStringList lines = GitFixture::run(repo, {"status", "--porcelain=v1", "-z", "--untracked-files=all"})
                            .output.split(QChar(u'\0'), Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// The outline as text, one line per row: what the user reads in it.
QStringList outline(const ChangesPage& page)
{
    QStringList lines;
    for (const ChangesRow& row : page.outlineModel()->rows()) {
        switch (row.kind) {
        case ChangesRow::Kind::notARepository:
            lines.append("Not a git repository");
            break;
        case ChangesRow::Kind::checkout:
            // A zero count and an empty subtitle print nothing, brackets and dash included. An
            // open group with two changes reads "v main (2)"; a closed one without changes reads
            // "> feature — 1 commit ahead".
            lines.append(QStringLiteral("%1 %2%3%4").arg(row.expanded ? "v" : ">", row.checkout.displayName(),
                                                         row.count ? QStringLiteral(" (%1)").arg(row.count) : QString(),
                                                         row.subtitle.isEmpty() ? QString() : " — " + row.subtitle));
            break;
        case ChangesRow::Kind::errorBanner:
            lines.append("  ! " + row.text);
            break;
        case ChangesRow::Kind::loading:
            lines.append("  …");
            break;
        case ChangesRow::Kind::sectionHeader:
            lines.append("  " + row.text + " [" + row.action + "]");
            break;
        case ChangesRow::Kind::change:
            // All pieces go into one arg() call, which fills the places in a single pass, so a
            // path that itself contains "%1" is not taken for a place to fill.
            lines.append(QStringLiteral("    [%1] %2%3%4").arg(row.change.staged ? "x" : " ", row.change.path,
                                                              row.change.kind == ChangeKind::conflicted ? " — " + conflictWord() : QString(),
                                                              row.attribution ? " @" + row.attribution->title : QString()));
            break;
        case ChangesRow::Kind::commitBox:
            lines.append(QStringLiteral("  commit box (%1)").arg(row.count));
            break;
        case ChangesRow::Kind::noChanges:
            lines.append("  No changes");
            break;
        case ChangesRow::Kind::commitsHeader:
            lines.append("  Recent commits");
            break;
        case ChangesRow::Kind::commit:
            lines.append("    " + row.commit.subject);
            break;
        }
    }
    return lines;
}

// Clicks a part of the first row the predicate picks.
bool clickRow(ChangesPage& page, const std::function<bool(const ChangesRow&)>& pick, ChangesRowDelegate::Part part)
{
    QListView* view = page.outlineView();
    // This is a reference into the model, not a copy. A click can make the page rebuild its rows,
    // so the function returns straight after clicking and does not read the list again.
    const QList<ChangesRow>& rows = page.outlineModel()->rows();
    for (int i = 0; i < rows.size(); ++i) {
        // A picked row that lacks the wanted part does not end the search; the loop goes on to the
        // next row the predicate accepts. The result is false when none has it.
        if (!pick(rows.at(i)))
            continue;
        const QModelIndex index = page.outlineModel()->index(i);
        // The row is scrolled into view first, because visualRect gives viewport coordinates that
        // depend on the scroll position, and a click outside the viewport would miss the row.
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        // Probes the row every 2 pixels and asks the delegate which part lies there, so the tests
        // hold no coordinates of their own and follow a change of layout. A part narrower than the
        // step could be missed.
        for (int x = rect.left(); x < rect.right(); x += 2)
            for (int y = rect.top(); y < rect.bottom(); y += 2)
                if (ChangesRowDelegate::partAt(rows.at(i), rect, {x, y}, view->font()) == part) {
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, {x, y});
                    return true;
                }
    }
    return false;
}

// One test's world: a repository, a session index and the records of the page's callbacks. Member
// order matters, since repo and worktree are initialised from git, which must be built before
// them. A page keeps a pointer to viewState and callbacks that capture this, so the Fixture must
// outlive its pages; the tests declare it first, which makes it go last.
struct Fixture {
    GitFixture git;
    QString repo = git.createRepository("project");
    // This is just a path. The checkout exists there once a test calls addWorktree with it.
    QString worktree = git.path("feature");
    QTemporaryDir dir;
    std::shared_ptr<SessionIndex> index;
    PanelViewState viewState;
    QStringList opened;
    QStringList revealed;

    Fixture()
    {
        // When the index cannot be opened the pointer stays null and construction still succeeds.
        // A test that needs the index has to check it, as checkoutsStageAndCommit does.
        auto opening = SessionIndex::open(dir.path() + "/index.sqlite3");
        if (opening.ok())
            index = *opening;
    }

    // Takes the path separately from repo so that a test can open the page on a folder that is no
    // repository. The project id "P" is the key under which the page's selection is later looked
    // up in viewState.
    std::unique_ptr<ChangesPage> page(const QString& path)
    {
        ChangesPageContext context;
        context.project.id = "P";
        context.project.name = "project";
        context.project.path = path;
        context.viewState = &viewState;
        context.index = index;
        context.onOpenSession = [this](const QString& id) { opened.append(id); };
        context.onReveal = [this](const QString& file) { revealed.append(file); };
        auto result = std::make_unique<ChangesPage>(context);
        // A fixed size and a shown window give the rows real rectangles, which clickRow needs for
        // its hit testing.
        result->resize(900, 600);
        result->show();
        return result;
    }
};

// Returns at once when no refresh is running, so it must be called when the refresh is already
// under way, as right after opening the page or after reload(). The spy is made before the check,
// and no events run in between, so the signal cannot slip past. False means ten seconds went by
// without it.
bool waitLoaded(ChangesPage& page)
{
    QSignalSpy loaded(&page, &ChangesPage::loaded);
    return !page.isRefreshing() || loaded.wait(10000);
}

// The side is part of the match because one path can have two rows, one staged and one not, when a
// file is edited again after it was staged.
bool isChange(const ChangesRow& row, const QString& path, bool staged)
{
    return row.kind == ChangesRow::Kind::change && row.change.path == path && row.change.staged == staged;
}

// The running commit's line in the commit box, empty when none shows.
QString commitClock(const ChangesPage& page)
{
    // The label is looked up anew on each call, as the commit box can be replaced between two
    // calls and an old pointer would dangle.
    const auto* clock = page.outlineView()->viewport()->findChild<QLabel*>("commitRunning");
    return clock ? clock->text() : QString();
}

// Sets the permissions rather than asking for them: the owner gets read, write and execute, and
// the result says whether that worked. git skips a hook that is not executable, so a test would
// otherwise pass or fail without its hook having run.
bool isExecutable(const QString& path)
{
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Whether a process of that id still runs (a zombie does not).
bool processRuns(qint64 pid)
{
    // Linux lists a process here as its id, its name in brackets, then a state letter. The name
    // may itself hold spaces or brackets, hence the search for the last ')'. In "123 (sleep) S 1"
    // that bracket is at index 10 and the state at 12. When the file cannot be opened, the process
    // counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

} // namespace

// Qt Test runs each private slot as a test, apart from those ending in _data, which supply the
// rows for the slot of the same name. Tests build their own Fixture, so repositories and view
// state do not carry over. Q_OBJECT in a .cpp file needs the .moc include at the end.
class ChangesPageTest : public QObject {
    Q_OBJECT

private slots:
    void subtitles_data()
    {
        QTest::addColumn<bool>("isMain");
        QTest::addColumn<bool>("merged");
        QTest::addColumn<bool>("hasMainBranch");
        QTest::addColumn<int>("ahead"); // -1: none
        QTest::addColumn<QString>("expected");
        // The rows set the order of the rules: the main checkout has no subtitle even when merged
        // and 3 ahead, and merged beats a count of 4. Rows with 0, 1 and 12 cover the silent case,
        // the singular and the plural.
        QTest::newRow("main") << true << true << true << 3 << "";
        QTest::newRow("merged wins over ahead") << false << true << true << 4 << "Merged into trunk";
        QTest::newRow("merged, main detached") << false << true << false << -1 << "Merged into main";
        QTest::newRow("no count") << false << false << true << -1 << "";
        QTest::newRow("level") << false << false << true << 0 << "";
        QTest::newRow("one") << false << false << true << 1 << "1 commit ahead";
        QTest::newRow("many") << false << false << true << 12 << "12 commits ahead";
    }

    void subtitles()
    {
        QFETCH(bool, isMain);
        QFETCH(bool, merged);
        QFETCH(bool, hasMainBranch);
        QFETCH(int, ahead);
        QFETCH(QString, expected);
        // The main branch is called "trunk" here so that the given name can be told from the
        // fallback: with a name the text is "Merged into trunk", without one "Merged into main". A
        // negative count in the table becomes an absent one.
        QCOMPARE(checkoutSubtitle(isMain, merged, hasMainBranch ? std::optional<QString>("trunk") : std::nullopt,
                                  ahead < 0 ? std::nullopt : std::optional<qint64>(ahead)),
                 expected);
    }

    void notARepository()
    {
        Fixture f;
        auto page = f.page(f.git.path("plain"));
        QVERIFY(waitLoaded(*page));
        QCOMPARE(outline(*page), QStringList{"Not a git repository"});
    }

    // One long walk in which each step starts from the repository the previous one left, so steps
    // cannot be reordered. The settled spy is shared by them too, and its count is used further
    // down.
    void checkoutsStageAndCommit()
    {
        Fixture f;
        QVERIFY(f.index);
        QVERIFY(GitFixture::addWorktree(f.repo, f.worktree, "feature"));
        QVERIFY(GitFixture::commitFile(f.worktree, "f.txt", "f\n", "Feature work"));
        // The two files cover both kinds of unstaged change: README.md is already tracked and
        // becomes modified, while the other is untracked and has a space and a non-ASCII letter in
        // its name.
        QVERIFY(GitFixture::writeFile(f.repo, "README.md", "edited\n"));
        QVERIFY(GitFixture::writeFile(f.repo, QString::fromUtf8("notes é.txt"), "new\n"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(f.index->upsertSession("s1", f.repo, now, {}, f.repo, {}, {}).ok());
        QVERIFY(f.index->insertMessage("s1", QStringLiteral("user"), "Write the notes", now).ok());
        // The edit is recorded under the file's absolute path, whereas the page's attributions are
        // keyed by repository and then by side and relative path, as the lookup below shows.
        QVERIFY(f.index->recordFileEdit(f.repo + QString::fromUtf8("/notes é.txt"), "s1", now).ok());

        auto page = f.page(f.repo);
        QVERIFY(waitLoaded(*page));
        const QString title = page->facts().attributions.value(f.repo).value(QString::fromUtf8("unstaged:notes é.txt")).title;
        // Without this check an empty title would still match, because the expected line is built
        // from the same title.
        QVERIFY(!title.isEmpty());
        // The group with changes starts open and lists its rows; the worktree without changes
        // starts closed, so just its heading appears.
        QCOMPARE(outline(*page), (QStringList{"v main (2)", "  Not included (2) [Check all]", "    [ ] README.md",
                                              QString::fromUtf8("    [ ] notes é.txt @") + title, "  Recent commits",
                                              "    Initial commit", "> feature — 1 commit ahead"}));
        render(*page, "changes-loaded");

        // The chip opens its session; a click on the row shows its diff.
        QVERIFY(clickRow(*page, [](const ChangesRow& r) { return r.kind == ChangesRow::Kind::change && r.attribution; },
                         ChangesRowDelegate::Part::chip));
        QCOMPARE(f.opened, QStringList{"s1"});
        // The spy is made before the click, since a spy records only what is emitted after it
        // exists.
        QSignalSpy diffShown(page.get(), &ChangesPage::diffShown);
        QVERIFY(clickRow(*page, [](const ChangesRow& r) { return r.kind == ChangesRow::Kind::change && r.attribution; },
                         ChangesRowDelegate::Part::row));
        // The id carries the side in front of the path, so the same file gets a different id once
        // it is staged.
        QCOMPARE(f.viewState.changeSelection("P")->entryId, QString::fromUtf8("unstaged:notes é.txt"));
        QVERIFY(diffShown.wait(10000));
        QVERIFY(page->diffHTML().contains("Not included"));
        QVERIFY(page->diffHTML().contains(QString::fromUtf8("notes é.txt")));
        render(*page, "changes-diff");

        // The check box includes the file; its chip follows it to the staged side.
        QSignalSpy settled(page.get(), &ChangesPage::checkoutSettled);
        QVERIFY(clickRow(*page, [](const ChangesRow& r) { return r.kind == ChangesRow::Kind::change && r.attribution; },
                         ChangesRowDelegate::Part::checkBox));
        // The checkout is busy as soon as the click returns, before the event loop has run again,
        // so there is no gap in which a second action would find it idle.
        QVERIFY(page->isBusy(f.repo));
        QVERIFY(settled.wait(10000));
        QCOMPARE(porcelain(f.repo), (QStringList{" M README.md", QString::fromUtf8("A  notes é.txt")}));
        QCOMPARE(outline(*page).mid(0, 5),
                 (QStringList{"v main (2)", "  Will commit (1) [Uncheck all]", QString::fromUtf8("    [x] notes é.txt @") + title,
                              "  commit box (1)", "  Not included (1) [Check all]"}));
        // The selection named the other side: the placeholder shows.
        QCOMPARE(page->diffHTML(), QString());

        // A failing hook leaves its text in the banner and keeps the message.
        QVERIFY(GitFixture::writeFile(f.repo, ".git/hooks/pre-commit", "#!/bin/sh\necho 'lint says no'\nexit 1\n"));
        QVERIFY(QFile::setPermissions(f.repo + "/.git/hooks/pre-commit", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // These pointers belong to the commit box shown now. They are not used after the click
        // below, because the outline's rebuild can replace the box.
        auto* editor = page->outlineView()->viewport()->findChild<QPlainTextEdit*>("commitMessage");
        QVERIFY(editor);
        auto* button = page->outlineView()->viewport()->findChild<QPushButton*>("commitButton");
        QCOMPARE(button->text(), QStringLiteral("Commit 1 file"));
        QVERIFY(!button->isEnabled());
        // Three spaces leave the button disabled: a blank message counts as no message.
        QTest::keyClicks(editor, "   ");
        QVERIFY(!button->isEnabled());
        editor->setPlainText("Add the notes");
        QVERIFY(button->isEnabled());
        button->click();
        QVERIFY(settled.wait(10000));
        // The banner holds what the hook printed, without the newline that echo added.
        QCOMPARE(page->errors().value(f.repo), QStringLiteral("lint says no"));
        QCOMPARE(page->commitMessage(f.repo), QStringLiteral("Add the notes"));
        QVERIFY(outline(*page).contains("  ! lint says no"));
        render(*page, "changes-hook-failed");

        // A slow hook leaves the window working; then the commit lands.
        QVERIFY(GitFixture::writeFile(f.repo, ".git/hooks/pre-commit", "#!/bin/sh\nsleep 2\nexit 0\n"));
        bool timerFired = false;
        page->commit(f.repo);
        // The spy already holds two signals, from ticking the file and from the failed commit. If
        // the count is still 2 after 50 ms, the event loop was running while the hook slept its 2
        // seconds. Had commit() blocked until the end, a third signal would have been recorded
        // before this timer was even started.
        QTimer::singleShot(50, [&] { timerFired = settled.count() == 2; });
        QVERIFY(settled.wait(10000));
        QVERIFY(timerFired);
        // Without core.quotePath=false git prints é as octal escapes inside quotes. The single
        // file name also proves that the unticked README.md stayed out of the commit.
        QCOMPARE(GitFixture::gitOutput(f.repo, {"-c", "core.quotePath=false", "log", "-1", "--format=%s", "--name-only"}),
                 QString::fromUtf8("Add the notes\n\nnotes é.txt"));
        QCOMPARE(page->commitMessage(f.repo), QString());
        QVERIFY(page->errors().isEmpty());
        // Polled, as the list of recent commits may be read again after checkoutSettled has been
        // emitted.
        QTRY_COMPARE(page->facts().commits.value(f.repo).first().subject, QStringLiteral("Add the notes"));

        // Check all, then Uncheck all, with git's status as the oracle.
        QVERIFY(GitFixture::writeFile(f.repo, "b c.txt", "x\n"));
        page->reload();
        QVERIFY(waitLoaded(*page));
        QVERIFY(clickRow(*page, [](const ChangesRow& r) { return r.kind == ChangesRow::Kind::sectionHeader && !r.stagedSection; },
                         ChangesRowDelegate::Part::action));
        QVERIFY(settled.wait(10000));
        // Check all takes untracked and modified files alike: one becomes added, the other
        // modified in the index.
        QCOMPARE(porcelain(f.repo), (QStringList{"A  b c.txt", "M  README.md"}));
        QVERIFY(clickRow(*page, [](const ChangesRow& r) { return r.kind == ChangesRow::Kind::sectionHeader && r.stagedSection; },
                         ChangesRowDelegate::Part::action));
        QVERIFY(settled.wait(10000));
        // Unchecking restores both starting states: README.md is modified but unstaged, and the
        // new file is untracked again, not deleted.
        QCOMPARE(porcelain(f.repo), (QStringList{" M README.md", "?? b c.txt"}));

        // Closing a group keeps it closed across loads.
        page->toggle(f.repo);
        page->reload();
        QVERIFY(waitLoaded(*page));
        // The group still counts 2 changes, which opened it on the first load; the user's choice
        // to close it wins over that.
        QCOMPARE(outline(*page).first(), QStringLiteral("> main (2)"));
    }

    // The outline is rebuilt when a status is read again; a message being
    // typed keeps its focus and cursor, and other pages' changes of the
    // layout model leave the outline alone.
    void typingSurvivesARebuild()
    {
        Fixture f;
        QVERIFY(GitFixture::writeFile(f.repo, "a.txt", "a\n"));
        QVERIFY(GitFixture::writeFile(f.repo, "b.txt", "b\n"));
        QVERIFY(GitFixture::git(f.repo, {"add", "a.txt"}));
        auto page = f.page(f.repo);
        QVERIFY(waitLoaded(*page));
        page->activateWindow();
        // Keyboard focus needs an active window. Without one QApplication::focusWidget() is null
        // and the checks below could not succeed.
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        auto* editor = page->outlineView()->viewport()->findChild<QPlainTextEdit*>("commitMessage");
        QVERIFY(editor);
        editor->setFocus();
        QTest::keyClicks(editor, "Add a");

        // Changes the view state the page shares, but for another project. Finding the same editor
        // pointer afterwards shows that the commit box was not rebuilt.
        f.viewState.openConfig("another project");
        QCOMPARE(page->outlineView()->viewport()->findChild<QPlainTextEdit*>("commitMessage"), editor);

        QSignalSpy settled(page.get(), &ChangesPage::checkoutSettled);
        page->stage(page->facts().statuses.value(f.repo).unstaged, f.repo);
        QVERIFY(settled.wait(10000));
        // The box may be a new widget after the rebuild, so the focused widget is recognised by
        // its object name and not by the old pointer.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "commitMessage");
        // The text also proves where the cursor is: had it jumped to the start, the message would
        // read " and bAdd a".
        QTest::keyClicks(QApplication::focusWidget(), " and b");
        QCOMPARE(page->commitMessage(f.repo), QStringLiteral("Add a and b"));
    }

    void outlineWidthIsClampedAndCommittedOnRelease()
    {
        auto* outline = new QWidget;
        auto* content = new QWidget;
        // The column starts 260 wide and may go from 160 to 560; the cases below follow from these
        // three numbers.
        PaneResizeHandle split(outline, content, 260, 160, 560);
        split.resize(1000, 400);
        split.show();
        QVERIFY(QTest::qWaitForWindowExposed(&split));
        QSplitterHandle* grip = split.grabArea();
        QSignalSpy committed(&split, &PaneResizeHandle::outlineWidthCommitted);
        const QPoint start = grip->rect().center();

        struct Case {
            int dx;
            qreal preview;
            qreal width;
        };
        // The cases share one handle, so each starts from the width the last one left. 260 + 500
        // is cut to 560, a preview of +300. Then 560 - 900 is raised to 160, a preview of -400. A
        // drag of 0 stays at 160.
        for (const Case& c : {Case{500, 300, 560}, Case{-900, -400, 160}, Case{0, 0, 160}}) {
            const qreal before = split.outlineWidth();
            QTest::mousePress(grip, Qt::LeftButton, {}, start);
            // Built by hand so that the move carries the held left button and matching local and
            // global positions, as a real drag does.
            QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(c.dx, 0)), grip->mapToGlobal(QPointF(start + QPoint(c.dx, 0))),
                             Qt::LeftButton, Qt::LeftButton, {});
            QApplication::sendEvent(grip, &move);
            QCOMPARE(split.offset(), std::optional<qreal>(c.preview));
            QCOMPARE(split.outlineWidth(), before); // the column keeps its size during the drag
            QCOMPARE(outline->width(), int(before));
            QTest::mouseRelease(grip, Qt::LeftButton, {}, start + QPoint(c.dx, 0));
            QCOMPARE(split.offset(), std::nullopt);
            QCOMPARE(split.outlineWidth(), c.width);
            QCOMPARE(outline->width(), int(c.width));
            // takeLast removes the signal it checks. The drag of 0 is expected to report its width
            // too, although nothing changed.
            QCOMPARE(committed.takeLast().first().toReal(), c.width);
        }
    }

    // The user's own git configuration never changes what the page lists
    // and what a change's diff shows: other path prefixes, colours, an
    // outside diff program, a submodule's log, content or hiding, copies
    // found, untracked files hidden leave the same files and counts; a
    // staged copy is a new file, its original left alone.
    void everyUserConfigurationShowsTheSameDiffs_data()
    {
        QTest::addColumn<QString>("configuration");
        for (const QString& name : GitFixture::userConfigurations())
            QTest::newRow(qPrintable(name)) << name;
    }

    void everyUserConfigurationShowsTheSameDiffs()
    {
        QFETCH(QString, configuration);
        Fixture f;
        QVERIFY(GitFixture::commitFile(f.repo, "doomed.txt", "bye\n", "doomed")
                && GitFixture::commitFile(f.repo, "old.txt", "a\nb\nc\n", "old")
                && GitFixture::commitFile(f.repo, "a.txt", "1\n2\n3\n4\n5\n", "a"));
        // The submodule is moved to another commit but not staged, which should show as one line
        // replaced by another.
        QVERIFY(f.git.addSubmodule(f.repo, "sub"));
        QVERIFY(GitFixture::moveSubmodule(f.repo, "sub"));
        // copy.txt equals the committed a.txt, and a.txt is changed in the same index below. That
        // is the case in which git's copy detection would report a copy, while the page must
        // report an added file.
        QVERIFY(GitFixture::writeFile(f.repo, "copy.txt", "1\n2\n3\n4\n5\n"));
        QVERIFY(GitFixture::writeFile(f.repo, "a.txt", "1\n2\n3\n4\n5\n6\n"));
        QVERIFY(GitFixture::git(f.repo, {"add", "a.txt", "copy.txt"}));
        QVERIFY(GitFixture::git(f.repo, {"mv", "old.txt", "new.txt"}));
        QVERIFY(QFile::remove(f.repo + "/doomed.txt"));
        QVERIFY(GitFixture::writeFile(f.repo, "README.md", "edited\n"));
        // The length is given because the data begins with a zero byte, at which a plain C string
        // would end. The zero bytes also make git treat the file as binary, hence +0 -0 in the
        // expected diffs.
        QVERIFY(GitFixture::writeFile(f.repo, "image.bin", QByteArray("\x00\x01\xff\x00", 4)));
        const QString odd = QString::fromUtf8("caf\u00e9 notes.txt");
        QVERIFY(GitFixture::writeFile(f.repo, odd, "one\ntwo\nthree\n"));
        // Applied after the setup, so that the commits and moves above do not run under the
        // configuration being tested; the page's own git calls do.
        QVERIFY(f.git.useUserConfiguration(configuration));

        auto page = f.page(f.repo);
        QVERIFY(waitLoaded(*page));
        // A copy, so the loops below keep walking a stable list whatever the page does to its
        // facts when a change is selected.
        const WorkingTreeStatus status = page->facts().statuses.value(f.repo);
        QStringList listed;
        for (const QList<ChangeEntry>* side : {&status.staged, &status.unstaged})
            for (const ChangeEntry& change : *side)
                listed << change.path + (change.kind == ChangeKind::renamed ? " renamed" : "")
                        + (change.originalPath ? " from " + *change.originalPath : QString());
        // Three staged entries come first, then five unstaged ones, with the untracked files at
        // the end. The rename is one entry that carries its old path.
        QCOMPARE(listed, (QStringList{"a.txt", "copy.txt", "new.txt renamed from old.txt", "README.md", "doomed.txt", "sub",
                                      QString::fromUtf8("caf\u00e9 notes.txt"), "image.bin"}));
        QStringList shown;
        // Captures path, status word, added and removed counts from each file's section of the
        // page. The dot has to match newlines, as a section spans several, and the lazy gaps keep
        // a match from running on into the next file. \D* skips whatever sign stands before the
        // removed count.
        static const QRegularExpression section(
            QStringLiteral("data-path=\"([^\"]*)\".*?<span class=\"status (\\w+)\">.*?<span class=\"plus\">\\+(\\d+)</span>"
                           "<span class=\"minus\">\\D*(\\d+)</span>"),
            QRegularExpression::DotMatchesEverythingOption);
        for (const QList<ChangeEntry>* side : {&status.staged, &status.unstaged}) {
            for (const ChangeEntry& change : *side) {
                // A new spy for each change, so a signal from the previous diff cannot be mistaken
                // for this one and old HTML be read.
                QSignalSpy diffShown(page.get(), &ChangesPage::diffShown);
                page->select(f.repo, change);
                QVERIFY(diffShown.wait(10000));
                QRegularExpressionMatchIterator files = section.globalMatch(page->diffHTML());
                QStringList sections;
                while (files.hasNext()) {
                    const QRegularExpressionMatch m = files.next();
                    sections << QStringLiteral("%1 %2 +%3 -%4").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4));
                }
                // A change should give a single section. Two would be joined with " | " and fail
                // the comparison, and none would leave an empty string.
                shown << sections.join(" | ");
            }
        }
        // The staged rename is listed as one, yet its diff shows new.txt as added with its 3
        // lines.
        QCOMPARE(shown, (QStringList{"a.txt modified +1 -0", "copy.txt added +5 -0", "new.txt added +3 -0",
                                     "README.md modified +1 -1", "doomed.txt deleted +0 -1", "sub modified +1 -1",
                                     QString::fromUtf8("caf\u00e9 notes.txt untracked +3 -0"), "image.bin untracked +0 -0"}));
    }

    // What the page shows is what it commits: a file staged elsewhere
    // (a terminal, an agent) after the page was read is not committed unseen;
    // the page shows it and says so, and the next commit takes both.
    void aFileStagedElsewhereIsNotCommittedUnseen()
    {
        Fixture f;
        QVERIFY(GitFixture::writeFile(f.repo, "a.txt", "a\n"));
        QVERIFY(GitFixture::git(f.repo, {"add", "a.txt"}));
        QVERIFY(GitFixture::writeFile(f.repo, "b.txt", "b\n"));
        auto page = f.page(f.repo);
        QVERIFY(waitLoaded(*page));
        QCOMPARE(outline(*page).mid(0, 4), (QStringList{"v main (2)", "  Will commit (1) [Uncheck all]", "    [x] a.txt", "  commit box (1)"}));
        // Staged behind the page's back and without a reload, so the page still believes that
        // a.txt alone will be committed.
        QVERIFY(GitFixture::git(f.repo, {"add", "b.txt"}));

        QSignalSpy settled(page.get(), &ChangesPage::checkoutSettled);
        page->setCommitMessage(f.repo, "Add a");
        page->commit(f.repo);
        QVERIFY(settled.wait(10000));
        QCOMPARE(GitFixture::gitOutput(f.repo, {"log", "-1", "--format=%s"}), QStringLiteral("Initial commit"));
        QVERIFY2(page->errors().value(f.repo).startsWith("The files to commit changed since they were shown."),
                 qPrintable(page->errors().value(f.repo)));
        QCOMPARE(page->commitMessage(f.repo), QStringLiteral("Add a"));
        // Counting starts at row 2 because the error banner now sits at row 1, between the
        // checkout and its first section.
        QCOMPARE(outline(*page).mid(2, 4), (QStringList{"  Will commit (2) [Uncheck all]", "    [x] a.txt", "    [x] b.txt", "  commit box (2)"}));

        // The refusal has refreshed the page, so what it shows and what the index holds agree
        // again, and the kept message is used as it is.
        page->commit(f.repo);
        QVERIFY(settled.wait(10000));
        QCOMPARE(page->errors().value(f.repo), QString());
        QCOMPARE(GitFixture::gitOutput(f.repo, {"log", "-1", "--format=%s", "--name-only"}), QStringLiteral("Add a\n\na.txt\nb.txt"));
    }

    // A merge conflict shows as one, with its own word; Check all leaves it
    // out, ticking it is refused while its file holds the markers, and no
    // marker reaches a commit. Once resolved, ticking it includes it.
    // A worktree whose tip the main branch holds reads "Merged into main";
    // mid-merge, its conflict listed, it does not.
    void aCheckoutMidMergeIsNotMerged()
    {
        // main fast-forwards to feature's "Ours", so feature's tip is contained in main. The
        // branch other leaves from "Base" and changes the same line, so merging it into the
        // worktree later must conflict.
        Fixture f;
        QVERIFY(GitFixture::commitFile(f.repo, "c.txt", "base\n", "Base"));
        QVERIFY(GitFixture::git(f.repo, {"branch", "other"}));
        QVERIFY(GitFixture::addWorktree(f.repo, f.worktree, "feature"));
        QVERIFY(GitFixture::commitFile(f.worktree, "c.txt", "ours\n", "Ours"));
        QVERIFY(GitFixture::git(f.repo, {"merge", "-q", "feature"}));
        QVERIFY(GitFixture::git(f.repo, {"checkout", "-q", "other"}));
        QVERIFY(GitFixture::commitFile(f.repo, "c.txt", "theirs\n", "Theirs"));
        QVERIFY(GitFixture::git(f.repo, {"checkout", "-q", "main"}));
        const auto featureRow = [&](const ChangesPage& page) {
            for (const QString& line : outline(page))
                if (line.contains("feature"))
                    return line;
            return QString();
        };
        {
            auto page = f.page(f.repo);
            QVERIFY(waitLoaded(*page));
            QCOMPARE(featureRow(*page), QStringLiteral("> feature \u2014 Merged into main"));
        }
        // The merge is meant to fail, so the exit status is checked to be nonzero: a clean merge
        // would make the rest of the test meaningless.
        QVERIFY(GitFixture::run(f.worktree, {"merge", "other"}).status != 0);
        auto page = f.page(f.repo);
        QVERIFY(waitLoaded(*page));
        // feature's tip has not moved and main still contains it, so containment alone would still
        // say merged. The listed conflict opens the group and the subtitle is gone.
        QCOMPARE(featureRow(*page), QStringLiteral("v feature (1)"));
        // Resolved but not yet committed, the merge is still in progress.
        QVERIFY(GitFixture::writeFile(f.worktree, "c.txt", "ours and theirs\n"));
        // Adding the file ends the conflict in the index, but git stays in the merge until it is
        // committed.
        QVERIFY(GitFixture::git(f.worktree, {"add", "c.txt"}));
        auto resolved = f.page(f.repo);
        QVERIFY(waitLoaded(*resolved));
        QCOMPARE(featureRow(*resolved), QStringLiteral("v feature (1)"));
    }

    void aConflictIsNeverCommittedWithItsMarkers()
    {
        Fixture f;
        QVERIFY(GitFixture::commitFile(f.repo, "c.txt", "base\n", "Base"));
        QVERIFY(GitFixture::git(f.repo, {"checkout", "-q", "-b", "other"}));
        QVERIFY(GitFixture::commitFile(f.repo, "c.txt", "theirs\n", "Theirs"));
        QVERIFY(GitFixture::git(f.repo, {"checkout", "-q", "main"}));
        QVERIFY(GitFixture::commitFile(f.repo, "c.txt", "ours\n", "Ours"));
        QVERIFY(GitFixture::run(f.repo, {"merge", "other"}).status != 0);
        QVERIFY(GitFixture::writeFile(f.repo, "d.txt", "d\n"));
        // Remembered so that the refused commit can be shown to have left HEAD where it was.
        const QString head = GitFixture::gitOutput(f.repo, {"rev-parse", "HEAD"});
        auto page = f.page(f.repo);
        QVERIFY(waitLoaded(*page));
        QCOMPARE(outline(*page).mid(0, 4), (QStringList{"v main (2)", "  Not included (2) [Check all]",
                                                        "    [ ] c.txt — Conflict", "    [ ] d.txt"}));

        QSignalSpy settled(page.get(), &ChangesPage::checkoutSettled);
        QVERIFY(clickRow(*page, [](const ChangesRow& r) { return r.kind == ChangesRow::Kind::sectionHeader && !r.stagedSection; },
                         ChangesRowDelegate::Part::action));
        QVERIFY(settled.wait(10000));
        // Both sides changed c.txt, which git writes as UU. It is still unmerged here, while d.txt
        // was staged by the same click.
        QCOMPARE(porcelain(f.repo), (QStringList{"A  d.txt", "UU c.txt"}));

        QVERIFY(clickRow(*page, [](const ChangesRow& r) { return isChange(r, "c.txt", false); }, ChangesRowDelegate::Part::checkBox));
        QVERIFY(settled.wait(10000));
        QCOMPARE(page->errors().value(f.repo), QStringLiteral("c.txt still holds conflict markers. Resolve the conflict, then include it."));
        QCOMPARE(porcelain(f.repo), (QStringList{"A  d.txt", "UU c.txt"}));
        page->setCommitMessage(f.repo, "Merge");
        page->commit(f.repo);
        QVERIFY(settled.wait(10000));
        QCOMPARE(GitFixture::gitOutput(f.repo, {"rev-parse", "HEAD"}), head);

        // The file is rewritten without a reload, so ticking it must judge the file as it is on
        // disk at that moment and not as it was when the page was read.
        QVERIFY(GitFixture::writeFile(f.repo, "c.txt", "ours and theirs\n"));
        QVERIFY(clickRow(*page, [](const ChangesRow& r) { return isChange(r, "c.txt", false); }, ChangesRowDelegate::Part::checkBox));
        QVERIFY(settled.wait(10000));
        QCOMPARE(page->errors().value(f.repo), QString());
        QCOMPARE(porcelain(f.repo), (QStringList{"A  d.txt", "M  c.txt"}));
        page->commit(f.repo);
        QVERIFY(settled.wait(10000));
        QCOMPARE(page->errors().value(f.repo), QString());
        // git grep exits with 1 when it finds nothing and with a higher number on an error, so the
        // exact value is compared; "not 0" would also accept a failed search.
        QCOMPARE(GitFixture::run(f.repo, {"grep", "-q", "<<<<<<<", "HEAD"}).status, 1);
    }

    // Unticking a staged rename takes both of its paths out of the index:
    // nothing stays staged, no deletion among it.
    void uncheckingARenameUnstagesBothPaths()
    {
        Fixture f;
        QVERIFY(GitFixture::commitFile(f.repo, "old name.txt", "kept\n", "Add a file"));
        QVERIFY(GitFixture::git(f.repo, {"mv", "old name.txt", "new name.txt"}));
        auto page = f.page(f.repo);
        QVERIFY(waitLoaded(*page));
        QSignalSpy settled(page.get(), &ChangesPage::checkoutSettled);
        QVERIFY(clickRow(*page, [](const ChangesRow& r) { return isChange(r, "new name.txt", true); }, ChangesRowDelegate::Part::checkBox));
        QVERIFY(settled.wait(10000));
        QCOMPARE(page->errors().value(f.repo), QString());
        QCOMPARE(GitFixture::gitOutput(f.repo, {"diff", "--cached", "--name-status"}), QString());
        // The index holds the old name again while the disk does not, so it reads as an unstaged
        // deletion, and the new name is untracked. Unstaging the new path alone would have left "D
        // old name.txt" staged.
        QCOMPARE(porcelain(f.repo), (QStringList{" D old name.txt", "?? new name.txt"}));
    }

    // A commit whose hook takes its time has no clock of its own: the page
    // shows git and its hooks running and for how long, and Stop ends them,
    // keeping the message and leaving no lock behind.
    void aSlowHookShowsRunningAndStops()
    {
        Fixture f;
        // Both files live in the index's folder, outside the repository, so they do not show up in
        // its status.
        const QString release = f.dir.filePath("release");
        const QString pidFile = f.dir.filePath("hook.pid");
        // The hook waits for a file, however long; the test makes it at its
        // end in any case.
        const auto cleanup = qScopeGuard([&] { GitFixture::writeFile(f.dir.path(), "release", ""); });
        QVERIFY(GitFixture::writeFile(f.repo, ".git/hooks/pre-commit",
                                      QStringLiteral("#!/bin/sh\necho $$ > '%1'\nwhile [ ! -e '%2' ]; do sleep 0.1; done\n")
                                          .arg(pidFile, release)
                                          .toUtf8()));
        QVERIFY(isExecutable(f.repo + "/.git/hooks/pre-commit"));
        QVERIFY(GitFixture::writeFile(f.repo, "a.txt", "a\n"));
        QVERIFY(GitFixture::git(f.repo, {"add", "a.txt"}));
        auto page = f.page(f.repo);
        QVERIFY(waitLoaded(*page));
        QSignalSpy settled(page.get(), &ChangesPage::checkoutSettled);
        page->setCommitMessage(f.repo, "Add a");
        page->commit(f.repo);
        // Waits for content, not for the file: the shell creates it for the redirection before
        // echo has written the id.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 10000);
        const qint64 hook = QString::fromUtf8(test::readFile(pidFile)).trimmed().toLongLong();
        QVERIFY(processRuns(hook));
        QTRY_COMPARE_WITH_TIMEOUT(commitClock(*page), ChangesPage::commitRunningText(2), 10000);
        QVERIFY(page->isBusy(f.repo));

        auto* stop = page->outlineView()->viewport()->findChild<QPushButton*>("stopCommit");
        QVERIFY(stop);
        stop->click();
        QVERIFY(settled.wait(10000));
        QCOMPARE(page->errors().value(f.repo), QStringLiteral("The commit was stopped. Nothing was committed."));
        QCOMPARE(page->commitMessage(f.repo), QStringLiteral("Add a"));
        QTRY_COMPARE(commitClock(*page), QString()); // the replaced box goes with the next turn
        // A lock file left behind would make later git commands that write the index fail.
        QVERIFY(!QFileInfo::exists(f.repo + "/.git/index.lock"));
        // The hook's end is polled, as the process may take a moment to disappear after the page
        // has settled.
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(hook), 5000);
        QCOMPARE(GitFixture::gitOutput(f.repo, {"log", "-1", "--format=%s"}), QStringLiteral("Initial commit"));
        QCOMPARE(porcelain(f.repo), QStringList{"A  a.txt"});
    }

    // A page open while the theme switches to Dark (and back) looks as one
    // made afresh in that theme, its diff included.
    void aLiveThemeSwitchLooksAsAFreshPage()
    {
        Fixture f;
        QVERIFY(GitFixture::writeFile(f.repo, "README.md", "edited\n"));
        QVERIFY(GitFixture::git(f.repo, {"add", "README.md"}));
        test::LiveThemeSwitch themes;
        // Makes a page with its diff loaded, both for the one that lives through the switch and
        // for the fresh ones it is compared with. It reports failure as a null pointer, because
        // QVERIFY returns without a value and so cannot be used in a lambda that returns one.
        const auto open = [&] {
            auto page = f.page(f.repo);
            if (!waitLoaded(*page))
                return std::unique_ptr<ChangesPage>();
            QSignalSpy shown(page.get(), &ChangesPage::diffShown);
            page->select(f.repo, page->facts().statuses.value(f.repo).staged.first());
            if (!shown.wait(10000))
                return std::unique_ptr<ChangesPage>();
            return page;
        };
        auto live = open();
        QVERIFY2(live, "the page showed its diff");
        // The cast holds because the pages compared come from open, which makes ChangesPage
        // objects. The diff view is named separately so that the comparison covers the document as
        // well.
        const QString differences = themes.differences(*live, open, [](QWidget& page) {
            return QList<DocumentView*>{static_cast<ChangesPage&>(page).diffView()};
        });
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    // A file staged again elsewhere (a terminal, an agent) after the page
    // was read keeps its path and kind: what the index holds of it counts
    // too, so no content the page did not show is committed.
    void aFileStagedAgainElsewhereIsNotCommittedUnseen()
    {
        Fixture f;
        QByteArray lines;
        for (int i = 1; i <= 20; ++i)
            lines += "line " + QByteArray::number(i) + "\n";
        QVERIFY(GitFixture::commitFile(f.repo, "a.txt", lines, "Twenty lines"));
        QVERIFY(GitFixture::writeFile(f.repo, "a.txt", lines + "line 21\n"));
        QVERIFY(GitFixture::git(f.repo, {"add", "a.txt"}));
        // a.txt now has three versions: 20 lines in HEAD, 21 in the index and 22 on disk. It is
        // listed as staged with 21.
        QVERIFY(GitFixture::writeFile(f.repo, "a.txt", lines + "line 21\nline 22\n"));
        auto page = f.page(f.repo);
        QVERIFY(waitLoaded(*page));
        QCOMPARE(outline(*page).mid(1, 3), (QStringList{"  Will commit (1) [Uncheck all]", "    [x] a.txt", "  commit box (1)"}));
        // The index moves from 21 to 22 lines while path, kind and count stay the same, so a
        // comparison of the listed files alone would notice nothing.
        QVERIFY(GitFixture::git(f.repo, {"add", "a.txt"}));

        QSignalSpy settled(page.get(), &ChangesPage::checkoutSettled);
        page->setCommitMessage(f.repo, "Line 21");
        page->commit(f.repo);
        QVERIFY2(settled.wait(10000), "the commit never settled");
        QVERIFY2(page->errors().value(f.repo).startsWith("The files to commit changed since they were shown."),
                 qPrintable(page->errors().value(f.repo)));
        QCOMPARE(GitFixture::gitOutput(f.repo, {"log", "-1", "--format=%s"}), QStringLiteral("Twenty lines"));
        QVERIFY(!GitFixture::gitOutput(f.repo, {"show", "HEAD:a.txt"}).contains("line 22"));
        QCOMPARE(page->commitMessage(f.repo), QStringLiteral("Line 21"));

        // Shown anew, what is staged now is what the next commit takes.
        page->commit(f.repo);
        QVERIFY2(settled.wait(10000), "the second commit never settled");
        QCOMPARE(page->errors().value(f.repo), QString());
        QVERIFY(GitFixture::gitOutput(f.repo, {"show", "HEAD:a.txt"}).endsWith("line 21\nline 22"));
    }

    // git makes the commit before its post-commit hook runs: Stop during a
    // slow one ends the hook, and the page says the commit was made, takes
    // its message and lists it.
    void aStopDuringThePostCommitHookKeepsTheCommit()
    {
        Fixture f;
        const QString pidFile = f.dir.filePath("hook.pid");
        // The sleep far outlasts the 5 seconds given to the hook to disappear after Stop, yet it
        // bounds how long the hook could linger if it were not ended.
        QVERIFY(GitFixture::writeFile(f.repo, ".git/hooks/post-commit",
                                      QStringLiteral("#!/bin/sh\necho $$ > '%1'\nsleep 30\n").arg(pidFile).toUtf8()));
        QVERIFY(isExecutable(f.repo + "/.git/hooks/post-commit"));
        QVERIFY(GitFixture::writeFile(f.repo, "a.txt", "a\n"));
        QVERIFY(GitFixture::git(f.repo, {"add", "a.txt"}));
        auto page = f.page(f.repo);
        QVERIFY(waitLoaded(*page));
        QSignalSpy settled(page.get(), &ChangesPage::checkoutSettled);
        page->setCommitMessage(f.repo, "Add a");
        page->commit(f.repo);
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, "the post-commit hook never started", 10000);
        const qint64 hook = QString::fromUtf8(test::readFile(pidFile)).trimmed().toLongLong();
        // The button is polled for, as the hook's id can be on disk before the page has put Stop
        // into the commit box.
        QTRY_VERIFY2_WITH_TIMEOUT(page->outlineView()->viewport()->findChild<QPushButton*>("stopCommit"),
                                  "no Stop shows while the hook runs", 10000);
        page->outlineView()->viewport()->findChild<QPushButton*>("stopCommit")->click();
        QVERIFY2(settled.wait(10000), "the commit never settled after Stop");
        // Unlike a stop during pre-commit, the message is cleared here although a text is shown,
        // because the commit exists and keeping its message would invite a second one.
        QCOMPARE(page->errors().value(f.repo), GitStaging::hookStoppedText());
        QCOMPARE(page->commitMessage(f.repo), QString());
        QCOMPARE(GitFixture::gitOutput(f.repo, {"log", "-1", "--format=%s"}), QStringLiteral("Add a"));
        QTRY_VERIFY2_WITH_TIMEOUT(outline(*page).contains("    Add a"), qPrintable(outline(*page).join(u'\n')), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(!processRuns(hook), "the hook outlived Stop", 5000);
    }

    // A folder git cannot open makes git warn; the warning is no status
    // record, so every staged file is listed and the commit holds what the
    // count said. Root opens every folder: this runs as an ordinary user.
    void aFolderGitCannotOpenHidesNoStagedFile()
    {
        // As root the folder would open despite its permissions and there would be no warning to
        // test. This run therefore starts the same test function again as an ordinary user and
        // adopts that result.
        if (test::isRoot()) {
            const test::OrdinaryUserRun run = test::rerunAsOrdinaryUser(QString::fromLatin1(QTest::currentTestFunction()));
            QVERIFY2(run.passed, qPrintable(run.output));
            return;
        }
        Fixture f;
        QVERIFY(GitFixture::writeFile(f.repo, "a.txt", "a\n") && GitFixture::writeFile(f.repo, "b.txt", "b\n"));
        QVERIFY(GitFixture::git(f.repo, {"add", "a.txt", "b.txt"}));
        QVERIFY(GitFixture::writeFile(f.repo, "locked/inside.txt", "x\n"));
        const QString locked = f.repo + "/locked";
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        // Restores access on every way out, and before the fixture is destroyed, so that the
        // temporary folder can be emptied.
        const auto unlock = qScopeGuard([&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        const QString warned = GitFixture::run(f.repo, {"status", "--porcelain=v2", "-z"}).output;
        // Checks the premise: git really warns here, and the warning arrives in the same output as
        // the NUL-separated records, where a parser could take it for one.
        QVERIFY2(warned.contains("could not open directory 'locked/'"), qPrintable(warned));

        auto page = f.page(f.repo);
        QVERIFY(waitLoaded(*page));
        QCOMPARE(outline(*page).mid(0, 5), (QStringList{"v main (2)", "  Will commit (2) [Uncheck all]", "    [x] a.txt",
                                                        "    [x] b.txt", "  commit box (2)"}));
        QSignalSpy settled(page.get(), &ChangesPage::checkoutSettled);
        page->setCommitMessage(f.repo, "Add both");
        page->commit(f.repo);
        QVERIFY2(settled.wait(10000), "the commit never settled");
        QCOMPARE(page->errors().value(f.repo), QString());
        QCOMPARE(GitFixture::gitOutput(f.repo, {"log", "-1", "--format=%s", "--name-only"}), QStringLiteral("Add both\n\na.txt\nb.txt"));
    }

    void rendersInBothThemes()
    {
        // Takes one picture, in the dark appearance, of a page with a staged and an untracked file
        // and a diff open. It compares nothing, so without a folder for the picture it is skipped.
        if (!qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
            QSKIP("renders only when ORLO_RENDER_DIR is set");
        Fixture f;
        QVERIFY(GitFixture::writeFile(f.repo, "README.md", "edited\n"));
        QVERIFY(GitFixture::git(f.repo, {"add", "README.md"}));
        QVERIFY(GitFixture::writeFile(f.repo, "src/a long path/of the file.txt", "x\n"));
        DesktopAppearance::instance()->setOverride(Appearance::dark);
        auto page = f.page(f.repo);
        QVERIFY(waitLoaded(*page));
        page->select(f.repo, page->facts().statuses.value(f.repo).staged.first());
        QSignalSpy shown(page.get(), &ChangesPage::diffShown);
        QVERIFY(shown.wait(10000));
        render(*page, "changes-dark");
        // The override sits on the shared instance and would otherwise outlast this page.
        DesktopAppearance::instance()->setOverride(std::nullopt);
    }
};

// Written out instead of using QTEST_MAIN because the attribute has to be set before the
// application object exists; Qt WebEngine, which draws the diff, needs shared OpenGL contexts. The
// exit code is qExec's result, which is 0 when all tests pass.
int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ChangesPageTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ChangesPage.moc"
