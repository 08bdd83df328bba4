/*
 * Runs the review page and the findings walk as a user would, by scrolling, clicking and typing,
 * over a real repository, SQLite store and models. Each test builds a Fixture, which supplies the
 * contexts the pages are made from; the walk's tests also write a findings file before a page or
 * model loads it. Diffs and findings load in the background, so tests wait for the rail's files or
 * for the walk's current finding before they act. Decisions pass from the page to a model and on
 * to the store, and the tests check both ends. Pages made over the same Fixture share its models,
 * so a second page shows what was decided on the first.
 */
#include "Orlo/UI/Panes/PaneServices.h"
#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "Orlo/UI/Review/AgentReviewPage.h"
#include "Orlo/UI/Review/ReviewLadder.h"
#include "Orlo/UI/Review/ReviewPage.h"
#include "Orlo/UI/Review/ReviewRail.h"
#include "Orlo/UI/Review/ReviewSynthesis.h"
#include "Orlo/UI/Review/SecondOpinionControl.h"
#include "OrloCore/Foundation/Sqlite.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Review/ReviewFindingsPaths.h"
#include "OrloSessionUI/Pages/ReviewHTML.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "Support/GitFixture.h"
#include "Support/LiveThemeSwitch.h"
#include "Support/TestSupport.h"
#include "Support/WebPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

// Saves a picture of the widget for a person to look at, and returns at once when ORLO_RENDER_DIR
// is not set. Nothing is compared with the picture.
void render(QWidget& widget, const QString& name)
{
    if (!qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        return;
    QTest::qWait(300); // the web engine paints its page
    widget.grab().save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + name + ".png");
}

QByteArray lines(int n, const QByteArray& word)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += word + ' ' + QByteArray::number(i) + '\n';
    return out;
}

// A repository with a worktree branch of two files, one of them long, the
// real stores and models over them.
struct Fixture {
    GitFixture git;
    QString repo = git.createRepository(QStringLiteral("repo"));
    QString worktree = git.path(QStringLiteral("wt"));
    QTemporaryDir dir;
    std::shared_ptr<IntentStore> store;
    std::unique_ptr<IntentModel> intents;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<ReviewModel> reviews;
    std::unique_ptr<AgentReviewModel> walks;
    std::unique_ptr<ReviewerPrefsStore> reviewer;
    std::unique_ptr<ReviewLayoutPrefsStore> layout;
    ReviewTarget target;

    Fixture()
    {
        GitFixture::addWorktree(repo, worktree, QStringLiteral("feat"));
        GitFixture::commitFile(worktree, "short.txt", "one\ntwo\n", "short");
        GitFixture::commitFile(worktree, "long.txt", lines(300, "line"), "long");
        // The target names the review by repository, branch and worktree. The stores and both
        // models are asked with it, or with its repository and branch, so it has to match what
        // durable() uses.
        target = {repo, QStringLiteral("feat"), worktree};
        IntentStoreError error;
        store = IntentStore::open(dir.filePath(QStringLiteral("index.sqlite3")), error);
        intents = std::make_unique<IntentModel>(store);
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("orlo.ini")), QSettings::IniFormat);
        reviews = std::make_unique<ReviewModel>(store, intents.get(), dir.filePath(QStringLiteral("support")));
        // The model gets its HTML from these three functions, for a diff, an empty diff and an
        // error. They are set here, before any page asks for a load.
        reviews->renderer = ReviewPageRenderer{&ReviewHTML::page, &ReviewHTML::emptyPage, &ReviewHTML::errorPage};
        walks = std::make_unique<AgentReviewModel>(store, reviews.get(), dir.filePath(QStringLiteral("support")));
        reviewer = std::make_unique<ReviewerPrefsStore>(settings.get());
        layout = std::make_unique<ReviewLayoutPrefsStore>(settings.get());
    }

    // The path where the walk looks for this branch's findings. The folder is not there at first,
    // so tests create it before they write the file.
    QString durable() const { return ReviewFindingsPaths::file(dir.filePath(QStringLiteral("support")), repo, "feat"); }

    // Returns a new context at each call. A test can change its own copy, for instance to add
    // callbacks or another layout store, without touching what the next page gets.
    ReviewPageContext pageContext()
    {
        ReviewPageContext c;
        c.target = target;
        c.reviewerPrefs = reviewer.get();
        c.model = reviews.get();
        c.layoutPrefs = layout.get();
        return c;
    }

    // The findings walk's page over this fixture's models.
    AgentReviewPageContext walkPageContext()
    {
        AgentReviewPageContext c;
        c.target = target;
        c.model = walks.get();
        c.reviews = reviews.get();
        c.layoutPrefs = layout.get();
        return c;
    }
};

// Builds one finding as a single line of JSON, since the findings file holds one object per line.
// The values are put in without escaping, so callers must pass text with no quotes or backslashes;
// the test with markup builds its object with QJsonObject instead.
QByteArray finding(const QString& id, const QString& priority, const QString& path, int line)
{
    return QStringLiteral(R"({"kind":"finding","id":"%1","path":"%3","line":%4,"priority":"%2","confidence":4,)"
                          R"("whatIFound":"Claim %1 about %3","whyItMatters":"It matters.","triggerAndEffect":"When it runs.","suggestedFix":"Fix %1."})")
               .arg(id, priority, path)
               .arg(line)
               .toUtf8()
        + '\n';
}

} // namespace

// QTest calls the private slots one after the other in one process. What they change in shared
// instances, such as the theme override, lasts until a test puts it back.
class ReviewPagesTest : public QObject {
    Q_OBJECT

private slots:
    // The page as a user reads it: a spinner, then the rail beside the diff;
    // reading a file to its end in the web engine marks it; accepting with a
    // file unread asks first; accepting everything records the verdict and
    // offers the retirement of the worktree.
    void readingAndAccepting()
    {
        Fixture f;
        QStringList closes;
        std::function<void(bool)> retire;
        ReviewPageContext c = f.pageContext();
        c.onClose = [&] { closes << "close"; };
        // Keeps the answer function for later, so that the test can see the state between the
        // offer and the user's choice.
        c.onRetireOffered = [&](const ReviewTarget&, std::function<void(bool)> done) { retire = std::move(done); };
        ReviewPage page(c);
        page.resize(1100, 700);
        // Before the page is shown and its diff has loaded, there is nothing to accept, so the
        // footer must be disabled.
        QVERIFY(page.findChild<QWidget*>("reviewFooter")->isEnabled() == false);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(page.rail()->files().size(), 2);
        QVERIFY(page.findChild<QWidget*>("reviewFooter")->isEnabled());
        QVERIFY(page.findChild<QLabel*>("batchNote")->isVisible());
        QVERIFY(!page.findChild<QCheckBox*>("wholeBatch")->isVisible());
        // The 302 added lines are the 300 of long.txt and the 2 of short.txt; both files are new
        // on the branch, so none are removed.
        QCOMPARE(page.secondOpinion()->button()->text(), QStringLiteral("Agent review \u00b7 2 files, +302 \u22120"));
        QCOMPARE(page.findChild<QLabel*>("readProgress")->text(), QStringLiteral("0 of 2 files read"));

        // Both files' ends lie below the fold until the page is scrolled down.
        QWebEnginePage* web = test::pageOf(page.webView());
        // File anchors are numbered from 0, so qf-1 is the second file. Once it is in the
        // document, both files are there to scroll to.
        QVERIFY(test::waitForScript(web, QStringLiteral("document.getElementById('qf-1') !== null")));
        // The order of files on the rail is not taken for granted. The index found here serves
        // both for the rail and for the anchor.
        const int shortIndex = page.rail()->files()[0].path == u"short.txt" ? 0 : 1;
        // Gives the document time to report files as read by mistake, so that the unchanged count
        // below means something.
        QTest::qWait(500);
        QCOMPARE(page.findChild<QLabel*>("readProgress")->text(), QStringLiteral("0 of 2 files read"));
        render(page, "review-page-side-by-side-light");
        // scrollTo returns nothing, so the trailing 0 gives the script a plain value to end on.
        test::evaluate(web, QStringLiteral("window.scrollTo(0, document.body.scrollHeight); 0"));
        QTRY_COMPARE_WITH_TIMEOUT(page.findChild<QLabel*>("readProgress")->text(), QStringLiteral("2 of 2 files read"), 10000);
        // With both files read, the model also remembers how far the branch was reviewed: the
        // commit the worktree's HEAD points to.
        QTRY_COMPARE(f.reviews->watermark(f.target), std::optional(GitFixture::gitOutput(f.worktree, {"rev-parse", "HEAD"})));

        // Jumps to the same file are new requests each time.
        page.rail()->onJump(page.rail()->files()[shortIndex]);
        page.rail()->onJump(page.rail()->files()[shortIndex]);
        // The number is 2 because the same jump was asked for twice. With the anchor alone, the
        // second request would equal the first and could not be told from no request.
        QCOMPARE(page.focus(), (std::optional(DocumentFocus{ReviewPage::fileAnchor(shortIndex), 2})));

        // Unmark one: Accept asks, "Keep reading" records nothing.
        page.rail()->onToggleSeen(page.rail()->files()[shortIndex]);
        QCOMPARE(page.findChild<QLabel*>("readProgress")->text(), QStringLiteral("1 of 2 files read"));
        page.findChild<QPushButton*>("accept")->click();
        QVERIFY(page.isConfirmingVerdict());
        QCOMPARE(page.confirmation()->text(), QStringLiteral("1 of these 2 files hasn't been looked at."));
        page.confirmation()->findChild<QPushButton*>("keepReading")->click();
        QTRY_VERIFY(!page.isConfirmingVerdict());
        QCOMPARE(f.reviews->latestReview(f.repo, "feat"), std::nullopt);

        // Read through, accept: the verdict, then the retirement offer.
        page.rail()->onToggleSeen(page.rail()->files()[shortIndex]);
        page.findChild<QPushButton*>("accept")->click();
        QVERIFY(!page.isConfirmingVerdict());
        QVERIFY(f.reviews->latestReview(f.repo, "feat").has_value());
        QVERIFY(retire);
        // The verdict is stored, yet the page waits for the answer to its offer. A false leaves it
        // open, and only true calls onClose, exactly once.
        QVERIFY(closes.isEmpty());
        retire(false);
        QVERIFY(closes.isEmpty());
        retire(true);
        QCOMPARE(closes, QStringList{"close"});
    }

    // An accept the store cannot record (another connection holds the write
    // lock) keeps the page open, offers no retirement and says why.
    void anUnrecordedAcceptKeepsThePage()
    {
        Fixture f;
        QStringList closes;
        int offers = 0;
        ReviewPageContext c = f.pageContext();
        c.onClose = [&] { closes << "close"; };
        c.onRetireOffered = [&](const ReviewTarget&, std::function<void(bool)>) { ++offers; };
        ReviewPage page(c);
        page.resize(1100, 700);
        page.show();
        QTRY_COMPARE(page.rail()->files().size(), 2);
        // Marks both files through the rail instead of scrolling, so the test need not wait for
        // the web engine. With nothing unread, Accept goes straight to the store without asking.
        for (const DiffFile& file : page.rail()->files())
            page.rail()->onToggleSeen(file);
        QCOMPARE(page.findChild<QLabel*>("readProgress")->text(), QStringLiteral("2 of 2 files read"));

        sqlite::StoreError error;
        const auto holder = sqlite::Database::open(f.dir.filePath(QStringLiteral("index.sqlite3")), 0, error);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything. The page's
        // own connection then fails when it tries to store the verdict.
        QVERIFY(holder && holder->execute("BEGIN IMMEDIATE;"));
        page.findChild<QPushButton*>("accept")->click();
        QVERIFY(!page.isConfirmingVerdict());
        QCOMPARE(offers, 0);
        QVERIFY(closes.isEmpty());
        QVERIFY2(page.verdictFailure().startsWith(QStringLiteral("The verdict was not recorded: ")), qPrintable(page.verdictFailure()));
        QVERIFY2(page.verdictFailure().contains(QStringLiteral("locked")), qPrintable(page.verdictFailure()));
        // Gives the lock back. The store must hold no verdict from the failed attempt, and the
        // same button must work on the second try.
        QVERIFY(holder->execute("ROLLBACK;"));
        QCOMPARE(f.reviews->latestReview(f.repo, "feat"), std::nullopt);

        page.findChild<QPushButton*>("accept")->click();
        QVERIFY(f.reviews->latestReview(f.repo, "feat").has_value());
        // A verdict that is stored clears the earlier failure text, and the retirement is offered
        // for this attempt alone.
        QCOMPARE(page.verdictFailure(), QString());
        QCOMPARE(offers, 1);
    }

    // The layout picker writes the preference and loads again only for the
    // other layout; the page draws in both themes.
    // A layout the settings file cannot take (its folder is a regular file,
    // unwritable to root too) is shown, and the page says it was not saved.
    void anUnsavedLayoutIsTold()
    {
        Fixture f;
        QTemporaryDir dir;
        // The settings path runs through this file as if it were a folder. No such path can be
        // created, whatever rights the user running the test has.
        test::writeFile(dir.filePath("blocker"), "a file where a folder should be");
        QSettings unwritable(dir.filePath("blocker/orlo.ini"), QSettings::IniFormat);
        ReviewLayoutPrefsStore layout(&unwritable);
        ReviewPageContext context = f.pageContext();
        // Only the layout store is exchanged. It and its settings are declared before the page, so
        // they are still there when the page is destroyed.
        context.layoutPrefs = &layout;
        ReviewPage page(context);
        page.resize(1100, 700);
        page.show();
        QTRY_COMPARE(page.rail()->files().size(), 2);
        auto* notice = page.findChild<SaveFailureNotice*>();
        QVERIFY(notice && !notice->isVisible());
        page.findChild<QToolButton*>("inline")->click();
        // The choice takes effect for this page even though it was not saved, so the store answers
        // with the new layout while the notice is up.
        QCOMPARE(layout.layout(), DiffLayout::inlineLayout);
        QVERIFY(notice->isVisible());
        // The notice is built from what was lost and the reason, which names the settings file
        // that cannot be written.
        QCOMPARE(notice->text(), SaveFailureNotice::message(QStringLiteral("the diff layout"),
                                                            QStringLiteral("cannot write ") + unwritable.fileName()));
        // The other layout starts a new load; it has to end before the picture is taken, or the
        // old rows could be in it.
        QTRY_VERIFY(!f.reviews->state(f.target).isLoading);
        render(page, "review-page-layout-unsaved");
    }

    void layoutsAndThemes()
    {
        Fixture f;
        ReviewPage page(f.pageContext());
        page.resize(1100, 700);
        page.show();
        QTRY_COMPARE(page.rail()->files().size(), 2);
        QCOMPARE(f.layout->layout(), DiffLayout::sideBySide);
        // Tells the layout from the HTML in the model's state. Each test asks for its own body
        // class and rows and for the absence of the other's rows, so they cannot both be true.
        // When both are false, as for an inline body with paired rows, the answer is "mixed".
        const auto layoutOf = [&f] {
            const QString html = f.reviews->state(f.target).html.value_or(QString());
            const bool inlineRows = html.contains(QStringLiteral("<body class=\"inline\">"))
                && html.contains(QStringLiteral("<div class=\"line ")) && !html.contains(QStringLiteral("<div class=\"pair\""));
            const bool pairedRows = html.contains(QStringLiteral("<body class=\"side-by-side\">"))
                && html.contains(QStringLiteral("<div class=\"pair\"")) && !html.contains(QStringLiteral("<div class=\"line "));
            return inlineRows == pairedRows ? QStringLiteral("mixed") : inlineRows ? QStringLiteral("inline") : QStringLiteral("side by side");
        };
        QCOMPARE(layoutOf(), QStringLiteral("side by side"));
        // Made after the first load is done, so it counts only the changes the picker causes.
        QSignalSpy reloads(f.reviews.get(), &ReviewModel::stateChanged);
        page.findChild<QToolButton*>("sideBySide")->click();
        QCOMPARE(reloads.count(), 0);
        // Choosing the layout already in use writes no preference either, so the key stays out of
        // the settings.
        QVERIFY(!f.settings->contains(ReviewLayoutPrefsStore::layoutKey));
        page.findChild<QToolButton*>("inline")->click();
        QCOMPARE(f.layout->layout(), DiffLayout::inlineLayout);
        QTRY_VERIFY(!f.reviews->state(f.target).isLoading);
        QCOMPARE(layoutOf(), QStringLiteral("inline"));
        render(page, "review-page-inline-light");

        DesktopAppearance::instance()->setOverride(Appearance::dark);
        {
            // The braces destroy the dark page before the override is lifted, so it is never
            // switched to another theme while it is open.
            ReviewPage dark(f.pageContext());
            dark.resize(1100, 700);
            dark.show();
            QTRY_COMPARE(dark.rail()->files().size(), 2);
            // A lightness under one half tells a dark window colour without fixing the theme's
            // exact value.
            QVERIFY(dark.palette().color(QPalette::Window).lightnessF() < 0.5);
            render(dark, "review-page-inline-dark");
        }
        DesktopAppearance::instance()->setOverride(std::nullopt);
    }

    // Either page, open while the theme switches to Dark (and back), looks
    // as one made afresh in that theme: the review with its rail and diff,
    // the walk with a decided rung, a card, its excerpt and its note editor.
    void aLiveThemeSwitchLooksAsAFreshPage_data()
    {
        // The flag chooses which page the test below opens; QTest runs that test once for each
        // row.
        QTest::addColumn<bool>("walk");
        QTest::newRow("review page") << false;
        QTest::newRow("agent review page") << true;
    }

    void aLiveThemeSwitchLooksAsAFreshPage()
    {
        QFETCH(bool, walk);
        Fixture f;
        if (walk) {
            QVERIFY(QDir().mkpath(QFileInfo(f.durable()).absolutePath()));
            // Findings are written for the walk only. The third one points to elsewhere.txt, which
            // the branch does not change, so the ladder also has a finding outside the diff to
            // draw.
            orlo::test::writeFile(
                f.durable(), QByteArray(R"({"kind":"start","version":2,"sha":"abc1234","author":"claude","runId":"run-1"})" "\n")
                                 + finding("f1", "mustFix", "long.txt", 150) + finding("f2", "shouldFix", "short.txt", 1)
                                 + finding("f3", "couldFix", "elsewhere.txt", 3)
                                 + R"({"kind":"done","covered":["long.txt","short.txt"]})" "\n");
        }
        test::LiveThemeSwitch themes;
        // Opens a page and returns it once it has loaded, or null when that takes longer than ten
        // seconds. It serves for the live page and for each fresh one, so both reach the same
        // stage before they are compared.
        const auto open = [&]() -> std::unique_ptr<QWidget> {
            if (!walk) {
                auto page = std::make_unique<ReviewPage>(f.pageContext());
                page->resize(1100, 700);
                page->show();
                if (!QTest::qWaitFor([&] { return page->rail()->files().size() == 2; }, 10000)
                    || !test::waitForScript(test::pageOf(page->webView()), QStringLiteral("document.getElementById('qf-1') !== null")))
                    return nullptr;
                return page;
            }
            auto page = std::make_unique<AgentReviewPage>(f.walkPageContext());
            page->resize(1200, 800);
            page->show();
            if (!QTest::qWaitFor(
                    [&] {
                        // Ready means that the diff's two paths are known, a finding is current
                        // and its excerpt is on the page. Any of them alone could come earlier and
                        // leave the comparison with a half-built page.
                        const AgentReviewWalk& w = f.walks->walk(f.target);
                        return w.knownPaths.size() == 2 && w.currentId && page->findChild<QWidget*>("diffExcerpt");
                    },
                    10000))
                return nullptr;
            return page;
        };
        auto live = open();
        QVERIFY2(live, "the page showed what it reads");
        if (walk) {
            // The first finding settled: its rung decided, the second current.
            auto* page = static_cast<AgentReviewPage*>(live.get());
            // The decision is stored in the shared model, so a fresh page opened later has the
            // same rung decided and the same finding current.
            page->noteEditor()->setFocus();
            QTest::keyClicks(page->noteEditor(), QStringLiteral("Yes, and add a test."));
            QTest::keyClick(page->noteEditor(), Qt::Key_Return, Qt::ControlModifier);
            QTRY_COMPARE(f.walks->walk(f.target).currentId, std::optional<QString>("f2"));
        }
        // The review page's web view is passed for its content to be compared; the walk gives an
        // empty list. The cast follows the same flag that open used, so it matches the page's real
        // type.
        const QString differences = themes.differences(*live, open, [walk](QWidget& page) {
            return walk ? QList<DocumentView*>() : QList<DocumentView*>{static_cast<ReviewPage&>(page).webView()};
        });
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    // The keyboard alone walks the findings: a note typed where the focus is,
    // Ctrl+Return, and the next finding's editor has the focus, each in turn.
    void theKeyboardWalksEveryFinding()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(QFileInfo(f.durable()).absolutePath()));
        QFile file(f.durable());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"kind":"start","version":2,"sha":"abc1234","author":"claude","runId":"run-1"})" "\n");
        file.write(finding("f1", "mustFix", "long.txt", 150));
        file.write(finding("f2", "shouldFix", "short.txt", 1));
        file.write(finding("f3", "couldFix", "long.txt", 3));
        file.write(R"({"kind":"done","covered":["long.txt","short.txt"]})" "\n");
        // Closing writes out what QFile still buffers. The page reads the file by its path, so
        // this must come before the page is made.
        file.close();
        AgentReviewPageContext c = f.walkPageContext();
        AgentReviewPage page(c);
        page.resize(1200, 800);
        page.show();
        page.activateWindow();
        // Keyboard focus follows the active window, so the checks on focusWidget mean nothing
        // until the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QTRY_COMPARE(f.walks->walk(f.target).currentId, std::optional<QString>("f1"));
        // The only place where the test sets the focus. For the second and third finding it must
        // have been moved by the page itself, which the loop checks before it types.
        page.noteEditor()->setFocus();
        for (const QString id : {"f1", "f2", "f3"}) {
            QCOMPARE(f.walks->walk(f.target).currentId, std::optional(id));
            QCOMPARE(QApplication::focusWidget(), page.noteEditor());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Note on ") + id);
            // Sent to the window and not to the editor, so the key takes the way a real one does
            // and reaches whatever has the focus or handles the shortcut.
            QTest::keyClick(page.windowHandle(), Qt::Key_Return, Qt::ControlModifier);
            // Ctrl+Return decides for the worklist, and the typed text is kept as the note of the
            // same finding. Both are there at once, with no wait.
            QCOMPARE(LadderProgress::decision(id, f.walks->walk(f.target).notes), std::optional(FindingDisposition::worklist));
            QCOMPARE(f.walks->note(f.target, id), QStringLiteral("Note on ") + id);
        }
        QVERIFY(f.walks->walk(f.target).isWalkComplete());
        // With the last finding settled there is no next editor to go to. The focus must still be
        // on the page, or the keyboard could no longer work it.
        QVERIFY(page.isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == &page);

        // The settled walk in the dark.
        DesktopAppearance::instance()->setOverride(Appearance::dark);
        {
            // A second page over the same model. It needs no new decisions and shows three cards,
            // all of them settled above.
            AgentReviewPage dark(c);
            dark.resize(1200, 800);
            dark.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dark));
            QVERIFY(dark.palette().color(QPalette::Window).lightnessF() < 0.5);
            QCOMPARE(dark.ladder()->cards().size(), 3);
            // The ladder's column stands on the dark page too, its cards' text light.
            QVERIFY(dark.ladder()->widget()->palette().color(QPalette::Window).lightnessF() < 0.5);
            QVERIFY(dark.ladder()->cards().first()->palette().color(QPalette::WindowText).lightnessF() > 0.5);
            render(dark, "agent-review-settled-dark");
        }
        DesktopAppearance::instance()->setOverride(std::nullopt);
    }

    // Walking findings: Ctrl+Return keeps the current one with its note and
    // moves on; a dismissal needs a reason; "Change" undoes a decision; moving
    // along the ladder keeps the note typed; the instruction's "Add as Next"
    // shows a store failure and records the step by the review flow.
    void walkingFindings()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(QFileInfo(f.durable()).absolutePath()));
        QFile file(f.durable());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"kind":"start","version":2,"sha":"abc1234","author":"claude","runId":"run-1"})" "\n");
        file.write(finding("f1", "mustFix", "long.txt", 150));
        file.write(finding("f2", "shouldFix", "short.txt", 1));
        file.write(finding("f3", "couldFix", "elsewhere.txt", 3));
        file.write("not json\n");
        file.write(R"({"kind":"done","covered":["long.txt","short.txt"]})" "\n");
        file.close();

        PaneServices services;
        // The recorder captures this by reference, so the test changes the store's answer later by
        // assigning to it.
        Status answer = Status::failure(QStringLiteral("database is locked"));
        QList<ThreadNextRecord> recorded;
        int reloads = 0;
        services.recordNext = [&](const ThreadNextRecord& record) {
            recorded << record;
            return answer;
        };
        services.reloadIntents = [&] { ++reloads; };
        AgentReviewPageContext c = f.walkPageContext();
        // The action is built from the services, the target and a workstream id, and that id must
        // come back in the record. The context is copied into the page, so this has to be set
        // first.
        c.onAddAsNext = PaneActions::addAsNext(services, f.target, QStringLiteral("ws"));
        AgentReviewPage page(c);
        page.resize(1200, 800);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(f.walks->walk(f.target).knownPaths.size(), 2);
        QTRY_COMPARE(f.walks->walk(f.target).currentId, std::optional<QString>("f1"));
        QCOMPARE(page.progressText(), QStringLiteral("3 findings"));
        // The line "not json" is counted and passed over. The three findings around it are still
        // read, so one bad line does not end the walk.
        QCOMPARE(page.unreadableText(), QStringLiteral("\u00b7 1 line unreadable"));
        // f3 is about elsewhere.txt, which is not among the diff's two files. It keeps its place
        // in the count of 3.
        QCOMPARE(page.ladder()->unresolvedText(), QStringLiteral("1 about files not in this diff \u2014 grouped, never dropped"));
        QVERIFY(page.findChild<QWidget*>("diffExcerpt"));
        QCOMPARE(page.findChild<QLabel*>("anchorLabel")->text(), QStringLiteral("long.txt:150"));
        render(page, "agent-review-card-light");

        // A note of spaces cannot dismiss; Ctrl+Return keeps it and moves on.
        QTest::keyClicks(page.noteEditor(), QStringLiteral("   "));
        // Text made of spaces alone is no reason, so the button stays disabled. The editor is
        // cleared afterwards to keep them out of the real note.
        QVERIFY(!page.findChild<QPushButton*>("dismiss")->isEnabled());
        page.noteEditor()->clear();
        QTest::keyClicks(page.noteEditor(), QStringLiteral("Yes, and add a test."));
        QTest::keyClick(page.noteEditor(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(LadderProgress::decision("f1", f.walks->walk(f.target).notes), std::optional(FindingDisposition::worklist));
        QCOMPARE(f.walks->walk(f.target).currentId, std::optional<QString>("f2"));
        // The editor now belongs to f2, which has no note yet, so the text typed for f1 must be
        // gone from it.
        QCOMPARE(page.noteEditor()->toPlainText(), QString());

        // A typed note survives moving along the ladder, undecided.
        QTest::keyClicks(page.noteEditor(), QStringLiteral("Is this real?"));
        // Selecting another rung stores the open note first. Without that, the text for f2 would
        // be lost when the editor changes to f3.
        page.ladder()->onSelect("f3");
        QCOMPARE(f.walks->note(f.target, "f2"), QStringLiteral("Is this real?"));
        QCOMPARE(LadderProgress::decision("f2", f.walks->walk(f.target).notes), std::nullopt);
        QCOMPARE(page.findChild<QLabel*>("zoomMessage")->text(),
                 QStringLiteral("elsewhere.txt is not in this diff, so there is nothing to show here."));
        QTest::keyClicks(page.noteEditor(), QStringLiteral("Out of scope."));
        page.findChild<QPushButton*>("dismiss")->click();
        // The last undecided one becomes current.
        QCOMPARE(f.walks->walk(f.target).currentId, std::optional<QString>("f2"));
        QCOMPARE(page.noteEditor()->toPlainText(), QStringLiteral("Is this real?"));
        page.findChild<QPushButton*>("dismiss")->click();
        QVERIFY(f.walks->walk(f.target).isWalkComplete());
        QVERIFY(page.findChild<QLabel*>("walkComplete"));
        // Once each finding is decided, the button that leads to the next undecided one is taken
        // away, not just disabled.
        QVERIFY(!page.findChild<QPushButton*>("nextUndecided"));

        // "Change" brings the reason back into the editor.
        page.findChild<QPushButton*>("change")->click();
        // Only the decision is removed and the text stays. Ctrl+Return below then settles f2
        // again, this time for the worklist instead of as dismissed.
        QCOMPARE(LadderProgress::decision("f2", f.walks->walk(f.target).notes), std::nullopt);
        QCOMPARE(page.noteEditor()->toPlainText(), QStringLiteral("Is this real?"));
        QTest::keyClick(page.noteEditor(), Qt::Key_Return, Qt::ControlModifier);
        render(page, "agent-review-settled-light");

        // The instruction, then Add as Next: a failure stays on the page.
        f.walks->agents.environment = [] { return QMap<QString, QString>{}; };
        f.walks->agents.locate = [](const AgentDescriptor&) { return std::optional<QString>(QStringLiteral("/bin/true")); };
        f.walks->agents.execute = [](const UtilityAgentService::Invocation&) -> Result<HeadlessAgent::Result> {
            return HeadlessAgent::Result{QStringLiteral("1. Add the test for long.txt:150."), QString(), 0};
        };
        page.synthesis()->runButton()->click();
        // The action buttons appear only when the instruction has arrived, so the button itself is
        // what to wait for.
        QTRY_VERIFY(page.synthesis()->actionButton(SynthesisActions::Action::addAsNext));
        render(page, "agent-review-synthesis-light");
        page.synthesis()->actionButton(SynthesisActions::Action::addAsNext)->click();
        QCOMPARE(page.errorText(), QStringLiteral("Couldn't add it to Next: database is locked"));
        QCOMPARE(page.synthesis()->confirmed(), std::nullopt);
        // The intents are reloaded after the failed attempt too, so the count is already 1 here.
        QCOMPARE(reloads, 1);
        QCOMPARE(recorded.first().author, QStringLiteral("orlo-review"));
        QCOMPARE(recorded.first().workstreamId, std::optional<QString>("ws"));
        QCOMPARE(recorded.first().next, QStringLiteral("1. Add the test for long.txt:150."));
        // The same click now succeeds: the error text goes, and the action is marked as confirmed,
        // which a failure must not do.
        answer = Status::success();
        page.synthesis()->actionButton(SynthesisActions::Action::addAsNext)->click();
        QCOMPARE(page.errorText(), QString());
        QCOMPARE(page.synthesis()->confirmed(), std::optional(SynthesisActions::Action::addAsNext));
    }

    // The walk opens without reading the findings file on the main thread:
    // it says it is reading until the findings arrive. A decision shows at
    // once and is stored after; one the store refuses is taken back, with its
    // reason on the page; those still queued when the model goes are stored.
    void theWalkReadsAndWritesOffTheMainThread()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(QFileInfo(f.durable()).absolutePath()));
        orlo::test::writeFile(f.durable(), QByteArray(R"({"kind":"start","version":2,"sha":"abc1234","author":"claude","runId":"run-1"})" "\n")
                                   + finding("f1", "mustFix", "long.txt", 150) + finding("f2", "shouldFix", "short.txt", 1)
                                   + R"({"kind":"done","covered":["long.txt","short.txt"]})" "\n");
        IntentStoreError error;
        // Opens the database a second time for reading only. Findings load as usual through it,
        // while each write is refused. The fixture's own store was opened first, so the file and
        // its tables are there.
        const auto readOnly = IntentStore::open(f.dir.filePath(QStringLiteral("index.sqlite3")), error, IntentStore::Access::readOnly);
        QVERIFY(readOnly);
        AgentReviewModel refusing(readOnly, f.reviews.get(), f.dir.filePath(QStringLiteral("support")));
        AgentReviewPageContext c = f.walkPageContext();
        c.model = &refusing;
        auto page = std::make_unique<AgentReviewPage>(c);
        // Checked right after the page is made, before the event loop runs again, so no result can
        // have been delivered yet. The progress and empty-state texts stay blank, as "no findings"
        // would be a claim too early.
        QVERIFY(refusing.walk(f.target).isReading);
        QVERIFY(!refusing.walk(f.target).stream);
        QCOMPARE(page->progressText(), QString());
        QCOMPARE(page->findChild<QLabel*>("emptyState")->text(), QString());
        page->resize(1200, 800);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QTRY_COMPARE(refusing.walk(f.target).currentId, std::optional<QString>("f1"));
        QVERIFY(!refusing.walk(f.target).isReading);
        QCOMPARE(page->progressText(), QStringLiteral("2 findings"));

        // Refused: shown decided and moved on at once, then taken back.
        QTest::keyClicks(page->noteEditor(), QStringLiteral("Yes."));
        page->findChild<QPushButton*>("addToWorklist")->click();
        // Read directly after the click, with no wait in between: the model shows the decision
        // before the store has answered.
        QCOMPARE(LadderProgress::decision("f1", refusing.walk(f.target).notes), std::optional(FindingDisposition::worklist));
        QCOMPARE(refusing.walk(f.target).currentId, std::optional<QString>("f2"));
        QTRY_VERIFY2(page->errorText().startsWith(QStringLiteral("The decision was not recorded: ")), qPrintable(page->errorText()));
        // The prefix alone would not help the user, so the store's reason has to follow it.
        QVERIFY(page->errorText().size() > QStringLiteral("The decision was not recorded: ").size());
        // Taking the decision back has to reach the model and the page alike: f1 is undecided,
        // both findings count as open, and the ladder reads 0 of 2.
        QCOMPARE(LadderProgress::decision("f1", refusing.walk(f.target).notes), std::nullopt);
        QCOMPARE(refusing.walk(f.target).undecidedCount(), 2);
        QCOMPARE(page->ladder()->settledText(), QStringLiteral("0 of 2 settled"));
        page.reset();

        // Stored: the decisions queued when the model goes reach the store.
        f.walks->retain(f.target);
        f.walks->load(f.target);
        QTRY_VERIFY(f.walks->walk(f.target).stream.has_value());
        // Decisions are filed under the run id found in the file, so the stream has to be there
        // before they are written.
        f.walks->write(f.target, QStringLiteral("Yes."), FindingDisposition::worklist, QStringLiteral("f1"));
        f.walks->write(f.target, QStringLiteral("No."), FindingDisposition::dismissed, QStringLiteral("f2"));
        QVERIFY(f.walks->walk(f.target).isWalkComplete());
        // Destroying the model while writes may still be queued is the point of this step: it must
        // finish them first. The notes are then read from the store directly, since the model is
        // gone.
        f.walks.reset();
        const auto stored = f.store->findingNotes(f.repo, QStringLiteral("feat"), QStringLiteral("run-1"));
        QVERIFY(stored);
        QCOMPARE(stored->size(), 2);
        // The second note is the one for f2, with its own decision, so the two queued writes were
        // not mixed up or merged.
        QCOMPARE(stored->at(1).disposition, std::optional(FindingDisposition::dismissed));
    }

    // A finding, its fix and the note left on it, holding markup and angle
    // brackets: each label shows the characters as written.
    void findingsAndNotesShowTheirCharacters()
    {
        Fixture f;
        // The string mixes a tag Qt would draw in bold, a C++ type that looks like a tag, and a
        // script element. Rich text would swallow parts of each.
        const QString hostile = QStringLiteral("<b>x</b> vector<int> <script>alert(1)</script>");
        QVERIFY(QDir().mkpath(QFileInfo(f.durable()).absolutePath()));
        // Built as an object so that QJsonDocument does the escaping. The compact form matters as
        // well, because an indented one would spread over several lines and the file is read line
        // by line.
        QJsonObject finding{{"kind", "finding"}, {"id", "f1"}, {"path", "long.txt"}, {"line", 150}, {"priority", "mustFix"},
                            {"confidence", 4}, {"whatIFound", hostile}, {"whyItMatters", hostile},
                            {"triggerAndEffect", hostile}, {"suggestedFix", hostile}};
        orlo::test::writeFile(f.durable(), QByteArray(R"({"kind":"start","version":2,"sha":"abc1234","author":"claude","runId":"run-1"})" "\n")
                                   + QJsonDocument(finding).toJson(QJsonDocument::Compact) + "\n"
                                   + R"({"kind":"done","covered":["long.txt","short.txt"]})" "\n");
        AgentReviewPageContext c = f.walkPageContext();
        AgentReviewPage page(c);
        page.resize(1200, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(f.walks->walk(f.target).currentId, std::optional<QString>("f1"));
        // Counts the labels that hold the string, or returns -1 as soon as one of them is not set
        // to plain text. QLabel's default format guesses from the text and would take this string
        // for rich text; text() gives the raw string either way, so the format has to be checked
        // too.
        const auto shownAsWritten = [&] {
            int shown = 0;
            for (const QLabel* label : page.findChildren<QLabel*>()) {
                if (!label->text().contains(hostile))
                    continue;
                if (label->textFormat() != Qt::PlainText)
                    return -1;
                ++shown;
            }
            return shown;
        };
        // The claim (on the card and its rung), why, trigger and the fix.
        QTRY_VERIFY2(shownAsWritten() >= 5, qPrintable(QString::number(shownAsWritten())));
        QTest::keyClicks(page.noteEditor(), hostile);
        QTest::keyClick(page.noteEditor(), Qt::Key_Return, Qt::ControlModifier);
        // Deciding the only finding ends the walk, so its rung is selected again to bring up the
        // card with the settled note.
        page.ladder()->onSelect("f1");
        QTRY_VERIFY(page.findChild<QLabel*>("settledNote"));
        QCOMPARE(page.findChild<QLabel*>("settledNote")->text(), hostile);
        QCOMPARE(page.findChild<QLabel*>("settledNote")->textFormat(), Qt::PlainText);
    }
};

int main(int argc, char** argv)
{
    // Has to come before QApplication is constructed, because Qt takes up the attribute then and
    // Qt WebEngine depends on the shared contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ReviewPagesTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ReviewPages.moc"
