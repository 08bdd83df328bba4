// Code review: opening the review of a large worktree branch, marking a file
// read among many records, a findings file growing while the agent review
// page follows it, a shown page at rest, a walk of 5,000 findings and a
// review holding an untracked file of 124.5 MB.
//
//   orlo-bench-review [--runs N] [--only findings|large] [--decisions N]
//
// The branch: 300 changed files of about 67 lines each (20,000 lines) in a
// worktree, and 50 untracked files. Web views need QT_QPA_PLATFORM=offscreen
// without a display, and QTWEBENGINE_DISABLE_SANDBOX=1 as root.

#include "Orlo/UI/Review/AgentReviewPage.h"
#include "Orlo/UI/Review/ReviewPage.h"
#include "Orlo/UI/Review/ReviewRail.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Review/EditorLink.h"
#include "OrloCore/Review/ReviewFindingsPaths.h"
#include "OrloSessionUI/Pages/ReviewHTML.h"
#include "Support/GitFixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

struct Figures {
    std::vector<double> values;
    double median()
    {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }
    double worst() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest time the main thread went without turning its event loop,
// sampled by a timer of 1 ms.
class GapWatch {
public:
    GapWatch()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
    }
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

// Runs the event loop until done() holds (checked after each event batch
// and every 10 ms) or the time runs out; false on time-out.
template <class Done>
bool waitUntil(Done done, int ms = 60000)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

// Runs the event loop for a while, doing nothing else.
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until a pass of it handles no event: what a change
// posts (layout requests, one level of the widget tree a pass, the paints,
// the deletions) and what those post in turn, as the page would before it
// stands still on the screen.
void settleEvents()
{
    struct Handled : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent*) override
        {
            ++count;
            return false;
        }
    } handled;
    qApp->installEventFilter(&handled);
    for (int pass = 0; pass < 50; ++pass) {
        handled.count = 0;
        QCoreApplication::processEvents();
        if (handled.count == 0)
            break;
    }
    qApp->removeEventFilter(&handled);
}

QByteArray body(int file, int lines)
{
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += "file " + QByteArray::number(file) + " line " + QByteArray::number(i) + " of the change\n";
    return out;
}

QString findingLine(int i)
{
    return QStringLiteral(R"({"kind":"finding","id":"f%1","path":"src/f%2.txt","line":%3,"priority":"%4","confidence":4,)"
                          R"("whatIFound":"Finding %1","whyItMatters":"It matters.","triggerAndEffect":"When it runs."})")
        .arg(i)
        .arg(i % 300, 3, 10, QChar(u'0'))
        .arg(1 + i % 60)
        .arg(i % 3 == 0 ? "mustFix" : i % 3 == 1 ? "shouldFix" : "couldFix");
}

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMb(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field)) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            return parts.size() >= 2 ? parts.at(1).toDouble() / 1024 : 0;
        }
    }
    return 0;
}

// Starts the peak resident size afresh from the current one.
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

// 5. A review of a worktree holding one untracked file of 124.5 MB: the peak
// memory the load adds and what it shows of the file.
void largeUntrackedFile(GitFixture& git, const QString& repo)
{
    const QString worktree = git.path(QStringLiteral("wt-large"));
    GitFixture::addWorktree(repo, worktree, QStringLiteral("large"));
    {
        QFile file(worktree + QStringLiteral("/big.log"));
        file.open(QIODevice::WriteOnly);
        QByteArray chunk;
        qint64 written = 0;
        for (qint64 i = 0; written < qint64(124.5 * 1024 * 1024); ++i) {
            chunk += "2026-12-16T22:00:00Z worker " + QByteArray::number(i) + " wrote a line of its log\n";
            if (chunk.size() > (1 << 20)) {
                written += file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
    }
    const ReviewPageRenderer renderer{&ReviewHTML::page, &ReviewHTML::emptyPage, &ReviewHTML::errorPage};
    const ReviewTarget target{repo, QStringLiteral("large"), worktree};
    const double before = statusMb("VmRSS");
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    const ReviewLoad::Output out =
        ReviewLoad::run({target, std::nullopt, std::nullopt, false, DiffLayout::sideBySide}, ReviewGitFacts::live(), renderer);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const double peak = statusMb("VmHWM");
    const DiffFile* file = out.files.isEmpty() ? nullptr : &out.files.first();
    std::printf("%-58s %8.1f MB more at its peak (%.1f -> %.1f MB), %.0f ms\n", "load a review with a 124.5 MB untracked file",
                peak - before, before, peak, ms);
    std::printf("%-58s %lld lines shown of +%lld, %s\n", "  what it shows of the file", qlonglong(file ? file->lineCount() : 0),
                qlonglong(file ? file->added : 0), file && file->truncated ? "marked truncated" : "not marked truncated");
}

// 6. The agent review page opening on a findings file of 5,000 findings, and
// one decision taken on it.
void manyFindings(const ReviewTarget& target, const std::shared_ptr<IntentStore>& store, IntentModel& intents,
                  ReviewLayoutPrefsStore& layout, const QString& support, int decisionCount)
{
    ReviewModel reviews(store, &intents, support);
    reviews.renderer = ReviewPageRenderer{&ReviewHTML::page, &ReviewHTML::emptyPage, &ReviewHTML::errorPage};
    AgentReviewModel walks(store, &reviews, support);
    const QString durable = ReviewFindingsPaths::file(support, target.repoPath, target.branch);
    QDir().mkpath(QFileInfo(durable).absolutePath());
    {
        QFile file(durable);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"kind":"start","version":2,"sha":"abc","author":"bench","runId":"many"})" "\n");
        for (int i = 0; i < 5000; ++i)
            file.write((findingLine(i) + u'\n').toUtf8());
        file.write(R"({"kind":"done","covered":[]})" "\n");
    }
    AgentReviewPageContext context;
    context.target = target;
    context.model = &walks;
    context.reviews = &reviews;
    context.layoutPrefs = &layout;
    GapWatch watch;
    QElapsedTimer timer;
    const double cpu = threadCpuMs();
    watch.start();
    timer.start();
    AgentReviewPage page(context);
    page.resize(1200, 800);
    page.show();
    const bool shown = waitUntil(
        [&] {
            return walks.walk(target).stream && walks.walk(target).stream->findings.size() == 5000
                && page.findChild<QPushButton*>(QStringLiteral("addToWorklist"));
        },
        120000);
    QCoreApplication::processEvents();
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    const double openCpu = threadCpuMs() - cpu;
    const double openGap = watch.stop();
    std::printf("%-58s %8.1f ms (main-thread processor %.1f ms, longest turn %.1f ms)%s\n",
                "open the walk of 5,000 findings until the first card shows", openMs, openCpu, openGap,
                shown ? "" : " - never shown");
    // The page as the user decides on it: the diff loaded (so the card shows
    // the excerpt around each finding) and the page at rest.
    const auto settled = [&] {
        const bool loaded = waitUntil([&] { return !reviews.state(target).isLoading && reviews.state(target).html.has_value(); });
        QCoreApplication::processEvents();
        idleFor(500);
        return loaded;
    };
    const bool loaded = shown && settled();
    // Findings kept to the worklist (five unless told), each until the page
    // has settled: laid out and painted, nothing more pending.
    const auto decide = [&] {
        Figures figures;
        for (int i = 0; i < decisionCount && shown; ++i) {
            QPushButton* keep = page.findChild<QPushButton*>(QStringLiteral("addToWorklist"));
            if (!keep)
                break;
            QElapsedTimer decided;
            decided.start();
            keep->click();
            settleEvents();
            figures.values.push_back(double(decided.nsecsElapsed()) / 1e6);
        }
        return figures;
    };
    Figures decisions = decide();
    std::printf("%-58s median %8.1f ms   worst %8.1f ms   (%zu decisions)%s\n", "a decision taken and the page redrawn",
                decisions.median(), decisions.worst(), decisions.values.size(), loaded ? "" : " - the diff never loaded");

    // Late in the walk: 4,000 more findings settled through the model, as the
    // page's decisions are (the page redrawn once after them, not 4,000
    // times), their store writes done, then a few more decisions on the page.
    const QString runId = walks.walk(target).stream ? walks.walk(target).stream->runId : QString();
    {
        const QSignalBlocker quiet(&walks);
        for (int i = 1000; i < 5000; ++i)
            walks.write(target, QStringLiteral("Seen."), FindingDisposition::worklist, QStringLiteral("f%1").arg(i));
    }
    emit walks.walkChanged(target);
    const bool stored = waitUntil([&] {
        const auto notes = store->findingNotes(target.repoPath, target.branch, runId);
        return notes && notes->size() >= 4000 + qsizetype(decisions.values.size());
    });
    const bool rested = settled();
    Figures late = decide();
    std::printf("%-58s median %8.1f ms   worst %8.1f ms   (%zu decisions, %lld settled)%s\n", "  with 4,000 findings already settled",
                late.median(), late.worst(), late.values.size(),
                qlonglong(walks.walk(target).rungs().size() - walks.walk(target).undecidedCount()),
                stored && rested ? "" : " - the notes never reached the store");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    int runs = 10;
    int decisions = 5;
    QByteArray only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--runs")
            runs = std::max(1, QByteArray(argv[i + 1]).toInt());
        if (QByteArray(argv[i]) == "--only")
            only = argv[i + 1];
        if (QByteArray(argv[i]) == "--decisions")
            decisions = std::max(1, QByteArray(argv[i + 1]).toInt());
    }

    std::printf("building the branch: 300 files, 20,000 lines, 50 untracked ...\n");
    GitFixture git;
    const QString repo = git.createRepository(QStringLiteral("repo"));
    const QString worktree = git.path(QStringLiteral("wt"));
    GitFixture::addWorktree(repo, worktree, QStringLiteral("big"));
    for (int f = 0; f < 300; ++f)
        GitFixture::writeFile(worktree, QStringLiteral("src/f%1.txt").arg(f, 3, 10, QChar(u'0')), body(f, f < 200 ? 67 : 66));
    GitFixture::commitAll(worktree, QStringLiteral("a large change"));
    for (int f = 0; f < 50; ++f)
        GitFixture::writeFile(worktree, QStringLiteral("notes/u%1.txt").arg(f), body(1000 + f, 10));

    QTemporaryDir dir;
    IntentStoreError error;
    std::shared_ptr<IntentStore> store = IntentStore::open(dir.filePath(QStringLiteral("index.sqlite3")), error);
    IntentModel intents(store);
    QSettings settings(dir.filePath(QStringLiteral("orlo.ini")), QSettings::IniFormat);
    ReviewerPrefsStore reviewer(&settings);
    ReviewLayoutPrefsStore layout(&settings);
    const QString support = dir.filePath(QStringLiteral("support"));
    const ReviewTarget target{repo, QStringLiteral("big"), worktree};

    if (only == "large") {
        largeUntrackedFile(git, repo);
        return 0;
    }
    if (only == "findings") {
        manyFindings(target, store, intents, layout, support, decisions);
        return 0;
    }

    // Git processes of one load, counted through the facts.
    std::atomic<int> gitRuns = 0;
    const ReviewGitFacts live = ReviewGitFacts::live();
    ReviewGitFacts counted = live;
    counted.head = [&, live](const QString& a) { ++gitRuns; return live.head(a); };
    counted.revParse = [&, live](const QString& a, const QString& b) { ++gitRuns; return live.revParse(a, b); };
    counted.mergeBase = [&, live](const QString& a, const QString& b, const QString& c) { ++gitRuns; return live.mergeBase(a, b, c); };
    counted.patch = [&, live](const QString& a, const QString& b, const std::optional<QString>& c) { ++gitRuns; return live.patch(a, b, c); };
    counted.numstat = [&, live](const QString& a, const QString& b, const std::optional<QString>& c) { ++gitRuns; return live.numstat(a, b, c); };
    counted.untrackedPaths = [&, live](const QString& a) { ++gitRuns; return live.untrackedPaths(a); };
    counted.untrackedPatch = [&, live](const QString& a, const QString& b) { ++gitRuns; return live.untrackedPatch(a, b); };
    counted.currentBranch = [&, live](const QString& a) { ++gitRuns; return live.currentBranch(a); };
    counted.remoteBranch = [&, live](const QString& a, const QString& b) { ++gitRuns; return live.remoteBranch(a, b); };

    // 1. Opening the review page until its diff is on screen.
    Figures open, gaps;
    int runsOfGit = 0;
    qsizetype files = 0;
    for (int run = 0; run < runs; ++run) {
        ReviewModel reviews(store, &intents, support);
        reviews.renderer = ReviewPageRenderer{&ReviewHTML::page, &ReviewHTML::emptyPage, &ReviewHTML::errorPage};
        reviews.git = counted;
        gitRuns = 0;
        GapWatch watch;
        QElapsedTimer timer;
        watch.start();
        timer.start();
        ReviewPageContext context{target, AgentID::claudeCode, std::nullopt, &reviewer, &reviews, &layout, {}, {}, {}, {}};
        ReviewPage page(context);
        page.resize(1200, 800);
        page.show();
        bool loaded = false;
        QObject::connect(page.webView(), &DocumentView::pageLoaded, [&loaded] { loaded = true; });
        if (!waitUntil([&] { return loaded; })) {
            std::printf("the page did not load\n");
            return 1;
        }
        open.values.push_back(double(timer.nsecsElapsed()) / 1e6);
        gaps.values.push_back(watch.stop());
        runsOfGit = gitRuns;
        files = reviews.state(target).files.size();
    }
    std::printf("%-58s median %8.1f ms   worst %8.1f ms   (%d runs, %lld files)\n", "open the review page until the diff shows",
                open.median(), open.worst(), runs, qlonglong(files));
    std::printf("%-58s median %8.1f ms   worst %8.1f ms\n", "longest main-thread gap while opening", gaps.median(), gaps.worst());
    std::printf("%-58s %d\n", "git processes per load", runsOfGit);

    // 2. Marking a file read with 1,000 file records of the branch.
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 1000; ++i)
            (void)store->recordFileReview({repo, QStringLiteral("big"), QStringLiteral("old/f%1.txt").arg(i), QStringLiteral("0000"),
                                           QString::fromUtf16(ReviewAuthor::human), now});
        ReviewModel reviews(store, &intents, support);
        reviews.renderer = ReviewPageRenderer{&ReviewHTML::page, &ReviewHTML::emptyPage, &ReviewHTML::errorPage};
        ReviewPageContext context{target, AgentID::claudeCode, std::nullopt, &reviewer, &reviews, &layout, {}, {}, {}, {}};
        ReviewPage page(context);
        page.resize(1200, 800);
        page.show();
        waitUntil([&] { return reviews.state(target).html.has_value(); });
        Figures mark, model, write;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer stored;
            stored.start();
            (void)store->recordFileReview({repo, QStringLiteral("big"), QStringLiteral("probe.txt"), QStringLiteral("1"),
                                           QStringLiteral("probe"), QDateTime::currentDateTimeUtc()});
            write.values.push_back(double(stored.nsecsElapsed()) / 1e6);
            const QString path = reviews.state(target).files[i].path;
            QElapsedTimer timer;
            timer.start();
            reviews.markSeen(path, target);
            model.values.push_back(double(timer.nsecsElapsed()) / 1e6);
            page.rail()->viewport()->repaint();
            page.findChild<QWidget*>(QStringLiteral("reviewFooter"))->repaint();
            mark.values.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("%-58s median %8.2f ms   worst %8.2f ms   (%zu file records; the store and model alone: median %.2f ms)\n",
                    "mark a file read: record, rail and footer redrawn", mark.median(), mark.worst(),
                    size_t(reviews.state(target).fileRecords.size()), model.median());
        std::printf("%-58s median %8.2f ms\n", "  of which one write of a file record to the store", write.median());

        // 4. The shown page at rest.
        idleFor(1000);
        const double cpu = threadCpuMs();
        QElapsedTimer idle;
        idle.start();
        idleFor(3000);
        std::printf("%-58s %8.2f ms over %.1f s\n", "main-thread processor time of the shown page at rest",
                    threadCpuMs() - cpu, double(idle.elapsed()) / 1000);
    }

    // 3. A findings file growing to 200 findings while the agent review page follows it.
    {
        ReviewModel reviews(store, &intents, support);
        reviews.renderer = ReviewPageRenderer{&ReviewHTML::page, &ReviewHTML::emptyPage, &ReviewHTML::errorPage};
        AgentReviewModel walks(store, &reviews, support);
        const QString durable = ReviewFindingsPaths::file(support, repo, QStringLiteral("big"));
        QDir().mkpath(QFileInfo(durable).absolutePath());
        QFile file(durable);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"kind":"start","version":2,"sha":"abc","author":"bench","runId":"run"})" "\n");
        file.flush();
        AgentReviewPageContext context;
        context.target = target;
        context.model = &walks;
        context.reviews = &reviews;
        context.layoutPrefs = &layout;
        AgentReviewPage page(context);
        page.resize(1200, 800);
        page.show();
        waitUntil([&] { return walks.walk(target).stream.has_value(); });
        Figures perChange;
        double worstGap = 0;
        // The gap watch's own 1 ms timer costs the main thread too: every
        // other change is timed with it and the rest without it.
        for (int i = 0; i < 200; ++i) {
            file.write((findingLine(i) + u'\n').toUtf8());
            file.flush();
            const bool sampled = i % 2 == 1;
            const double cpu = threadCpuMs();
            GapWatch watch;
            if (sampled)
                watch.start();
            // Woken by the walk's own signal, not a polling timer whose
            // turns would count as the page's.
            const auto arrived = [&] { return walks.walk(target).stream && walks.walk(target).stream->findings.size() == i + 1; };
            if (!arrived()) {
                QEventLoop loop;
                QObject::connect(&walks, &AgentReviewModel::walkChanged, &loop, [&] {
                    if (arrived())
                        loop.quit();
                });
                QTimer::singleShot(10000, &loop, &QEventLoop::quit);
                loop.exec();
            }
            QCoreApplication::processEvents();
            if (sampled)
                worstGap = std::max(worstGap, watch.stop());
            else
                perChange.values.push_back(threadCpuMs() - cpu);
        }
        std::printf("%-58s median %8.2f ms   worst %8.2f ms   (100 of 200 changes)\n", "main-thread processor time per findings change",
                    perChange.median(), perChange.worst());
        std::printf("%-58s %8.2f ms\n", "longest main-thread gap while the file grew", worstGap);
    }
    largeUntrackedFile(git, repo);
    manyFindings(target, store, intents, layout, support, decisions);
    return 0;
}
