// The changes page and the project page: opening the changes page over three
// checkouts with 100 changed files and over a checkout with 40,000 untracked
// files, a file's diff after its click, scrolling the large outline, checking
// and committing (with a pre-commit hook that sleeps 10 s), the History tab
// over 5,000 sessions and a .claude folder of 2,000 entries.
//
//   orlo-bench-project-pages [--runs N] [--skip-hook] [--skip-large]
//
// Web views need QT_QPA_PLATFORM=offscreen without a display, and
// QTWEBENGINE_DISABLE_SANDBOX=1 as root.

#include "Orlo/UI/ProjectPages/ChangesOutlineModel.h"
#include "Orlo/UI/ProjectPages/ChangesPage.h"
#include "Orlo/UI/ProjectPages/ProjectConfigPanel.h"
#include "Orlo/UI/ProjectPages/ProjectHistoryView.h"
#include "OrloCore/Indexing/ProjectPathResolver.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloWebEngine/DocumentWebView.h"
#include "Support/GitFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

// Samples in milliseconds. median() sorts them in place, so the order of the runs is lost after
// the first call.
struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double median()
    {
        std::sort(values.begin(), values.end());
        // With an even number of samples this is the upper of the two middle ones: 1, 2, 3 and 9
        // give 3.
        return values.empty() ? 0 : values[values.size() / 2];
    }
    double worst() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// The longest time the main thread went without turning its event loop,
// sampled by a timer of 1 ms.
class GapWatch {
public:
    // The timer can fire only when the main thread returns to its event loop, so the distance
    // between two ticks shows how long the loop was held up. An idle loop still reads about 1 ms.
    // The lambda keeps this, so the object has to stay where it was built.
    GapWatch()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
    }
    // Clock and last tick go back to zero together; the first gap is therefore measured from this
    // call, and one watch can serve several measurements.
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_worst = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_worst;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_worst = 0;
};

double ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// Turns the event loop until the spy holds count signals or the timeout in milliseconds has
// passed; false means too few arrived. count is the total since the spy was made, not the number
// of new signals, so a second wait on the same spy has to ask for 2. The deadline is checked
// between turns, so a long handler can overrun it.
bool wait(QSignalSpy& spy, int count = 1, int timeout = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (spy.count() < count && timer.elapsed() < timeout)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return spy.count() >= count;
}

void line(const char* what, Figures& figures)
{
    std::printf("%-62s median %8.1f ms   worst %8.1f ms\n", what, figures.median(), figures.worst());
}

// The page is already shown when it is returned, so a timer started before the call includes
// building it. The page gets a plain pointer to state, which main declares ahead of every page so
// that it outlives them.
std::unique_ptr<ChangesPage> changesPage(const QString& repo, PanelViewState& state,
                                         const std::shared_ptr<SessionIndex>& index)
{
    ChangesPageContext context;
    context.project.id = QStringLiteral("P");
    context.project.name = QStringLiteral("project");
    context.project.path = repo;
    context.viewState = &state;
    context.index = index;
    auto page = std::make_unique<ChangesPage>(context);
    page->resize(1200, 800);
    page->show();
    return page;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt WebEngine needs shared OpenGL contexts, and the attribute has to be set before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    int runs = 5;
    bool hook = true;
    bool large = true;
    for (int i = 1; i < argc; ++i) {
        // The number is not skipped; the next round looks at it and matches no option. Text that
        // is not a number reads as 0 and is raised to one run, and a trailing --runs without a
        // value leaves the default of 5.
        if (QByteArray(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, QByteArray(argv[i + 1]).toInt());
        if (QByteArray(argv[i]) == "--skip-hook")
            hook = false;
        if (QByteArray(argv[i]) == "--skip-large")
            large = false;
    }

    GitFixture git;
    auto opened = SessionIndex::open(git.path("index.sqlite3"));
    if (!opened.ok()) {
        std::printf("the index did not open\n");
        return 1;
    }
    const std::shared_ptr<SessionIndex> index = *opened;

    // Three checkouts with 100 changed files between them; a third of the
    // changes were made by recorded sessions.
    std::printf("building three checkouts with 100 changed files ...\n");
    const QString repo = git.createRepository("project");
    for (int i = 0; i < 60; ++i)
        GitFixture::writeFile(repo, QStringLiteral("src/file%1.txt").arg(i), QByteArray("line\n").repeated(40));
    GitFixture::commitAll(repo, "Files");
    const QString left = git.path("left");
    const QString right = git.path("right");
    GitFixture::addWorktree(repo, left, "left");
    GitFixture::addWorktree(repo, right, "right");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    index->upsertSession("bench", repo, now, {}, repo, {}, {});
    index->insertMessage("bench", QStringLiteral("user"), "Edit the files", now);
    int changed = 0;
    for (const QString& checkout : {repo, left, right}) {
        // The limit of 100 spans all checkouts: 34 changes go to the first, 34 to the second and
        // 32 to the third. Odd numbers rewrite a committed file and even ones add a new file, so
        // both kinds of change occur equally often.
        for (int i = 0; i < 34 && changed < 100; ++i, ++changed) {
            const QString relative = i % 2 ? QStringLiteral("src/file%1.txt").arg(i) : QStringLiteral("new/added%1.txt").arg(i);
            GitFixture::writeFile(checkout, relative, QByteArray("changed line\n").repeated(30));
            // Numbers 0, 3, 6 and so on are credited to the session, which makes 12, 12 and 11
            // edits, 35 of the 100. The session id must be the one recorded above.
            if (i % 3 == 0)
                index->recordFileEdit(checkout + QLatin1Char('/') + relative, "bench", now.addSecs(5));
        }
    }

    PanelViewState state;
    Figures drawn, facts, loadGap, diff;
    for (int run = 0; run < runs; ++run) {
        // Started before the page is built, while the first tick comes only in the wait below.
        // Construction and the first paint therefore count as one gap.
        GapWatch gaps;
        gaps.start();
        QElapsedTimer timer;
        timer.start();
        auto page = changesPage(repo, state, index);
        QSignalSpy loaded(page.get(), &ChangesPage::loaded);
        // repaint() draws at once, without turning the event loop, so this is the time to the
        // first picture. The same timer runs on, which makes the time for the facts include it.
        page->repaint();
        drawn.add(ms(timer));
        if (!wait(loaded)) {
            std::printf("the changes page did not load\n");
            return 1;
        }
        facts.add(ms(timer));
        loadGap.add(gaps.stop());

        // A file's diff after its click.
        const WorkingTreeStatus status = page->facts().statuses.value(repo);
        QSignalSpy shown(page.get(), &ChangesPage::diffShown);
        timer.restart();
        if (status.unstaged.isEmpty()) {
            std::printf("no changes were read\n");
            return 1;
        }
        // Each run picks the next entry, wrapping at the end of the list, so repeated runs do not
        // measure the same file while there are others.
        page->select(repo, status.unstaged.at(run % status.unstaged.size()));
        QSignalSpy pageLoaded(page->diffView(), &DocumentWebView::pageLoaded);
        // The time is taken only when both the page has reported the diff and its web view has
        // finished loading.
        if (!wait(shown) || !wait(pageLoaded)) {
            std::printf("the diff did not show\n");
            return 1;
        }
        diff.add(ms(timer));
        // The view state is shared by the pages of all runs. Clearing the selection keeps this
        // run's file from being selected when the next page opens.
        state.setChangeSelection(std::nullopt, QStringLiteral("P"));
    }
    line("changes page drawn after opening (3 checkouts, 100 files)", drawn);
    line("every fact loaded (3 checkouts, 100 files)", facts);
    line("longest main-thread turn while loading", loadGap);
    line("a file's diff shown after its click", diff);

    // 40,000 untracked files.
    if (large) {
    std::printf("writing 40,000 untracked files ...\n");
    const QString huge = git.createRepository("huge");
    for (int i = 0; i < 40000; ++i) {
        // 100 files share a folder, which makes 400 folders: number 250 becomes
        // pkg-2/lib/index-250.js. The files stay empty, since it is their number that matters
        // here.
        const QString relative = QStringLiteral("node_modules/pkg-%1/lib/index-%2.js").arg(i / 100).arg(i);
        QDir().mkpath(QFileInfo(huge + QLatin1Char('/') + relative).path());
        QFile file(huge + QLatin1Char('/') + relative);
        file.open(QIODevice::WriteOnly);
    }
    Figures hugeFacts, hugeGap, scroll, stageAll, stageGap;
    for (int run = 0; run < std::min(runs, 3); ++run) {
        GapWatch gaps;
        gaps.start();
        QElapsedTimer timer;
        timer.start();
        auto page = changesPage(huge, state, index);
        QSignalSpy loaded(page.get(), &ChangesPage::loaded);
        if (!wait(loaded)) {
            std::printf("the large changes page did not load\n");
            return 1;
        }
        hugeFacts.add(ms(timer));
        hugeGap.add(gaps.stop());
        QListView* view = page->outlineView();
        QCoreApplication::processEvents();
        // 60 steps of 480 pixels each. The viewport is repainted at once, so a sample holds both
        // the scrolling and the drawing of the rows that came into view.
        for (int step = 0; step < 60; ++step) {
            timer.restart();
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 480);
            view->viewport()->repaint();
            scroll.add(ms(timer));
        }
        // Check all, then uncheck all, on the queue.
        QSignalSpy settled(page.get(), &ChangesPage::checkoutSettled);
        // This watch runs across checking and unchecking, while the timer below is read after the
        // checking alone.
        gaps.start();
        timer.restart();
        page->stage(page->facts().statuses.value(huge).unstaged, huge);
        if (!wait(settled)) {
            std::printf("checking all did not finish\n");
            return 1;
        }
        stageAll.add(ms(timer));
        // The staged list is looked up again here because it has to come from the status read
        // after the checking. Unchecking everything also gives the next run the same untracked
        // files to start from.
        page->unstage(page->facts().statuses.value(huge).staged, huge);
        if (!wait(settled, 2)) {
            std::printf("unchecking all did not finish\n");
            return 1;
        }
        stageGap.add(gaps.stop());
    }
    line("every fact loaded (40,000 untracked files)", hugeFacts);
    line("longest main-thread turn while loading 40,000 files", hugeGap);
    line("outline scrolled by one frame (40,000 rows)", scroll);
    line("Check all of 40,000 files, status read again", stageAll);
    line("longest main-thread turn while checking and unchecking all", stageGap);
    }

    if (hook) {
        GitFixture::writeFile(repo, ".git/hooks/pre-commit", "#!/bin/sh\nsleep 10\n");
        // Git ignores a hook that is not executable, so without ExeOwner the commit would not
        // sleep.
        QFile::setPermissions(repo + "/.git/hooks/pre-commit", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto page = changesPage(repo, state, index);
        QSignalSpy loaded(page.get(), &ChangesPage::loaded);
        wait(loaded);
        QSignalSpy settled(page.get(), &ChangesPage::checkoutSettled);
        page->stage(page->facts().statuses.value(repo).unstaged, repo);
        wait(settled);
        page->setCommitMessage(repo, QStringLiteral("Bench commit"));
        GapWatch gaps;
        gaps.start();
        QElapsedTimer timer;
        timer.start();
        page->commit(repo);
        // The spy already holds the signal from staging, so the commit's own is the second. The
        // time includes the 10 s of the hook, which fits within the default timeout of 60 s; the
        // gap tells whether the window stayed responsive meanwhile.
        wait(settled, 2);
        Figures commitGap, commitTime;
        commitTime.add(ms(timer));
        commitGap.add(gaps.stop());
        line("commit with a pre-commit hook sleeping 10 s", commitTime);
        line("longest main-thread turn during that commit", commitGap);
    }

    // The History tab over 5,000 sessions.
    std::printf("recording 5,000 sessions ...\n");
    const QString home = git.path("home");
    const QString folder = home + "/.claude/projects/" + ProjectPathResolver::encode(repo);
    // One transaction for all 10,000 writes; committing each by itself would make SQLite sync to
    // disk every time.
    index->transaction([&] {
        for (int i = 0; i < 5000; ++i) {
            const QString id = QStringLiteral("session-%1").arg(i);
            // Sessions lie ten minutes apart going back from now, so the last one is almost 35
            // days old and no two share a time.
            const QDateTime at = now.addSecs(-i * 600);
            index->upsertSession(id, folder, at, {}, repo, {}, {});
            index->insertMessage(id, QStringLiteral("user"), QStringLiteral("Task number %1").arg(i), at);
        }
        return Status::success();
    });
    // A .claude folder of 2,000 entries.
    for (int i = 0; i < 2000; ++i)
        GitFixture::writeFile(repo, QStringLiteral(".claude/commands/cmd-%1.md").arg(i), "x\n");
    Figures history, listing, historyRead;
    for (int run = 0; run < runs; ++run) {
        ProjectHistoryInputs inputs;
        inputs.project.id = QStringLiteral("P");
        inputs.project.path = repo;
        inputs.index = index;
        inputs.homeConfigDir = home + "/.claude";
        inputs.codexHomeConfigDir = home + "/.codex";
        inputs.identityRoot = home + "/identities";
        QElapsedTimer timer;
        timer.start();
        // Called directly, without a panel, so the sample is the reading alone. The tab's figure
        // further down adds the hand-over and the painting.
        const QList<HistoryRow> rows = ProjectHistory::load(inputs);
        historyRead.add(ms(timer));
    }
    line("history of 5,000 sessions read from the index (on its worker)", historyRead);
    for (int run = 0; run < runs; ++run) {
        ProjectConfigPanelContext context;
        context.project.id = QStringLiteral("P");
        context.project.name = QStringLiteral("project");
        context.project.path = repo;
        context.viewState = &state;
        context.home = home;
        // Uses the same index and folders as the direct read above, so that both figures describe
        // the same history. Only the project comes from the panel. The captures are references,
        // and what they refer to outlives the panel.
        context.historyInputs = [&](const Project& project) {
            ProjectHistoryInputs inputs;
            inputs.project = project;
            inputs.index = index;
            inputs.homeConfigDir = home + "/.claude";
            inputs.codexHomeConfigDir = home + "/.codex";
            inputs.identityRoot = home + "/identities";
            return inputs;
        };
        QElapsedTimer timer;
        timer.start();
        ProjectConfigPanel panel(context);
        panel.resize(1200, 800);
        panel.show();
        QSignalSpy reloaded(&panel, &ProjectConfigPanel::reloaded);
        if (!wait(reloaded)) {
            std::printf("the project page did not read its files\n");
            return 1;
        }
        panel.repaint();
        listing.add(ms(timer));
        // Connected before the tab is switched, so a signal sent during setTab is counted too.
        QSignalSpy loadedHistory(&panel, &ProjectConfigPanel::historyLoaded);
        timer.restart();
        panel.setTab(ProjectConfigPanel::Tab::history);
        if (!wait(loadedHistory)) {
            std::printf("the history did not load\n");
            return 1;
        }
        panel.repaint();
        history.add(ms(timer));
        // Printed once, to show that the timed tab really held the recorded sessions.
        if (run == 0)
            std::printf("history rows: %lld\n", qlonglong(panel.history()->rows()->size()));
    }
    line("project page listing a .claude folder of 2,000 entries", listing);
    line("History tab over 5,000 sessions shown", history);
    return 0;
}
