// The home page's view measures (--views):
//
// - New Next item: a page of 20 project blocks (each with two live rows, four
//   Next cards, four review rows and eight memory cards) is on screen; a new
//   queue item is put first in one block's Next. Measured: from handing the
//   page its new blocks to the end of the repaint that shows the new card
//   (median and longest of N rounds), against one 16 ms frame.
// - Typing while the tick runs: a capture line of the same page is open; a
//   key is typed every 16 ms for 10 s while the page is rebuilt every second
//   (as the environment's tick makes it). Measured: each key's delay from
//   being due to being in the field; the longest, and how many exceeded 16 ms
//   (a missed frame).
// - Many projects: a page of N project blocks (default 1,000 and 10,000,
//   --projects N,M), each with one Next card, handed to a page on screen:
//   the time from handing it the blocks to the end of the repaint (the
//   layout it asks for included), and per block, which stays flat when
//   building the page grows linearly; then each step of scrolling down a
//   view at a time, the jump to the end, one repository's facts changing
//   (the blocks made again from facts of N repositories, and the page given
//   them), and emptying the page.
// - Breathing dots: the page with 8 working agents (their dots breathe), then
//   with none working, each shown for 10 s. Measured: the process's CPU time
//   over the wall time (share of one core), and how often each dot repainted.

#include "HomeViewMeasures.h"

#include "Orlo/UI/Home/CaptureLine.h"
#include "Orlo/UI/Home/HomeBlockView.h"
#include "Orlo/UI/Home/HomeField.h"
#include "Orlo/UI/Home/HomeLiveRowView.h"
#include "Orlo/UI/Home/HomeNextListView.h"
#include "Orlo/UI/Home/HomeView.h"
#include "Orlo/UI/Home/ThreadRowView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

using namespace orlo;

namespace {

const QDateTime start = QDateTime::currentDateTimeUtc();

ThreadBoardRow threadRow(int project, int i)
{
    ThreadBoardRow row;
    row.repoPath = QStringLiteral("/bench/p%1").arg(project);
    row.branch = QStringLiteral("feature/%1-%2").arg(project).arg(i);
    row.next = QStringLiteral("Carry the parser change through the lexer (%1)").arg(i);
    row.author = QStringLiteral("agent");
    row.createdAt = start.addSecs(-60 * i);
    row.projectId = QStringLiteral("p%1").arg(project);
    return row;
}

QList<ProjectBlock> blocks(int workingAgents, int newItems)
{
    QList<ProjectBlock> list;
    int working = 0;
    for (int p = 0; p < 20; ++p) {
        ProjectBlock b;
        b.projectId = QStringLiteral("p%1").arg(p);
        b.name = QStringLiteral("project-%1").arg(p);
        b.path = QStringLiteral("/bench/p%1").arg(p);
        for (int l = 0; l < 2; ++l) {
            LiveRow row;
            row.panelId = QStringLiteral("panel-%1-%2").arg(p).arg(l);
            row.label = QStringLiteral("Claude Code %1").arg(l);
            row.activity = QStringLiteral("Editing src/parser.cpp");
            row.model = QStringLiteral("Opus 4");
            row.contextRemaining = 70;
            row.elapsed = 42;
            row.tint = working < workingAgents ? NotchChipState::Tint::working : NotchChipState::Tint::idle;
            working += row.tint == NotchChipState::Tint::working;
            b.now.append(row);
        }
        for (int n = 0; n < 4; ++n)
            b.next.append(BlockRow{threadRow(p, n)});
        if (p == 0) {
            for (int k = 0; k < newItems; ++k) {
                ParkedRow item;
                item.id = QStringLiteral("qnew%1").arg(k);
                item.text = QStringLiteral("Write the changelog %1").arg(k);
                item.createdAt = start.addSecs(k + 1);
                b.next.prepend(BlockRow{item});
            }
            while (b.next.size() > 4)
                b.hiddenNext.prepend(b.next.takeLast());
        }
        for (int r = 0; r < 4; ++r) {
            const ThreadBoardRow t = threadRow(p, 10 + r);
            b.toReview.append(ReviewRow{t, t.branch, QStringLiteral("Lexer done"), BranchDiffStat{120, 4, 3},
                                        QStringLiteral("abc123"), t.createdAt});
        }
        for (int c = 0; c < 8; ++c) {
            MemoryCardRecord card;
            card.id = QStringLiteral("card-%1-%2").arg(p).arg(c);
            card.sessionId = QStringLiteral("session-%1-%2").arg(p).arg(c);
            card.repoPath = b.path;
            card.branch = QStringLiteral("feature/%1").arg(c);
            card.author = QStringLiteral("agent");
            card.createdAt = start.addSecs(-3600 * c);
            card.objective = QStringLiteral("Teach the parser about fenced blocks");
            card.next = QStringLiteral("Keep the info string");
            b.memory.append(RailSpine{card, true, false});
        }
        b.lastTouched = start.addSecs(-120);
        list.append(b);
    }
    return list;
}

HomeView::Space space()
{
    HomeView::Space s;
    s.name = QStringLiteral("Bench");
    for (int p = 0; p < 20; ++p)
        s.projects.append({QStringLiteral("p%1").arg(p), {}});
    return s;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void spin(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

double at(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

int option(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

QList<ProjectBlock> manyBlocks(int count)
{
    QList<ProjectBlock> list;
    for (int p = 0; p < count; ++p) {
        ProjectBlock b;
        b.projectId = QStringLiteral("m%1").arg(p);
        b.name = QStringLiteral("project-%1").arg(p);
        b.path = QStringLiteral("/bench/m%1").arg(p);
        b.next.append(BlockRow{threadRow(p, 0)});
        b.lastTouched = start.addSecs(-120 - p);
        list.append(b);
    }
    return list;
}

void measureManyProjects(const QStringList& arguments)
{
    QList<int> counts{1000, 10000};
    if (const qsizetype i = arguments.indexOf(QStringLiteral("--projects")); i >= 0 && i + 1 < arguments.size()) {
        counts.clear();
        for (const QString& count : arguments.at(i + 1).split(QLatin1Char(',')))
            counts.append(count.toInt());
    }
    for (const int count : std::as_const(counts)) {
        auto holder = std::make_unique<HomeView>(HomeFieldActions{}, HomeView::Window{}, nullptr);
        HomeView& page = *holder;
        page.resize(1000, 900);
        page.show();
        spin(100);
        HomeView::Space s;
        s.name = QStringLiteral("Bench");
        const QList<ProjectBlock> list = manyBlocks(count);
        for (const ProjectBlock& b : list)
            s.projects.append({b.projectId, {}});
        QElapsedTimer clock;
        clock.start();
        page.setContent(list, s, QColor(Qt::darkCyan), {AgentID::claudeCode});
        // The layout the page asked for is part of building it.
        QApplication::sendPostedEvents();
        page.viewport()->repaint();
        const double built = clock.nsecsElapsed() / 1e6;
        std::printf("%d projects: home built and painted in %.1f ms (%.3f ms a block; goal at 1,000: under 200 ms); "
                    "%lld block views made\n",
                    count, built, built / count, qlonglong(page.section()->blockViews().size()));
        std::fflush(stdout);
        // Scrolling down the page a view at a time, then straight to its end.
        std::vector<double> steps;
        QScrollBar* bar = page.verticalScrollBar();
        for (int step = 0; step < 20; ++step) {
            QElapsedTimer one;
            one.start();
            bar->setValue(bar->value() + page.viewport()->height());
            QApplication::sendPostedEvents();
            page.viewport()->repaint();
            steps.push_back(one.nsecsElapsed() / 1e6);
        }
        QElapsedTimer jump;
        jump.start();
        bar->setValue(bar->maximum());
        QApplication::sendPostedEvents();
        page.viewport()->repaint();
        const double toEnd = jump.nsecsElapsed() / 1e6;
        const QList<HomeBlockView*> atEnd = page.section()->blockViews();
        const bool lastShown = !atEnd.isEmpty() && atEnd.last()->block().projectId == list.last().projectId
            && atEnd.last()->isVisible();
        std::printf("%d projects: scrolled a view at a time, median %.1f ms, longest %.1f ms a step; to the end in %.1f ms "
                    "(last block shown: %s)\n",
                    count, at(steps, 0.5), *std::max_element(steps.begin(), steps.end()), toEnd, lastShown ? "yes" : "no");
        // One repository's scan lands, as with every git answer while a
        // space's first scans run: the blocks made again from the facts, and
        // the page given them (scrolled to its end, as above).
        {
            QList<Project> projects;
            HomeField::Facts facts;
            for (const ProjectBlock& b : list) {
                Project project;
                project.id = b.projectId;
                project.name = b.name;
                project.path = b.path;
                projects.append(project);
                facts.branchesByRepo.insert(b.path, {QStringLiteral("main")});
                facts.lastTouchedByPath.insert(b.path, *b.lastTouched);
            }
            std::vector<double> made, shown;
            for (int round = 0; round < 10; ++round) {
                facts.branchesByRepo[list.at(round).path].insert(QStringLiteral("topic"));
                QElapsedTimer one;
                one.start();
                const QList<ProjectBlock> again = HomeField::blocks(projects, facts);
                made.push_back(one.nsecsElapsed() / 1e6);
                one.start();
                page.setContent(again, s, QColor(Qt::darkCyan), {AgentID::claudeCode});
                QApplication::sendPostedEvents();
                page.viewport()->repaint();
                shown.push_back(one.nsecsElapsed() / 1e6);
            }
            std::printf("%d projects: one repository's facts changed: blocks made in median %.1f ms (longest %.1f), "
                        "page refreshed in median %.1f ms (longest %.1f)\n",
                        count, at(made, 0.5), *std::max_element(made.begin(), made.end()), at(shown, 0.5),
                        *std::max_element(shown.begin(), shown.end()));
            std::fflush(stdout);
        }
        QElapsedTimer gone;
        gone.start();
        holder.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::printf("%d projects: page closed and freed in %.1f ms\n", count, gone.nsecsElapsed() / 1e6);
        std::fflush(stdout);
    }
}

} // namespace

int runHomeViewMeasures(const QStringList& arguments)
{
    measureManyProjects(arguments);
    const int rounds = option(arguments, QStringLiteral("--view-rounds"), 30);
    const int seconds = option(arguments, QStringLiteral("--seconds"), 10);
    HomeView page({}, {}, nullptr);
    page.resize(1000, 900);
    page.show();
    const QColor accent(Qt::darkCyan);
    page.setContent(blocks(0, 0), space(), accent, {AgentID::claudeCode});
    spin(300);

    // A new Next item painted.
    std::vector<double> paints;
    for (int r = 1; r <= rounds; ++r) {
        const QList<ProjectBlock> next = blocks(0, r);
        QElapsedTimer clock;
        clock.start();
        page.setContent(next, space(), accent, {AgentID::claudeCode});
        page.viewport()->repaint();
        paints.push_back(clock.nsecsElapsed() / 1e6);
        HomeNextListView* list = page.section()->blockView(QStringLiteral("p0"))->nextList();
        if (!list->card(next[0].next[0].id()))
            std::fprintf(stderr, "the new item has no card\n");
        spin(20);
    }
    std::printf("new Next item painted: median %.2f ms, p90 %.2f ms, longest %.2f ms over %d rounds (frame: 16 ms)\n",
                at(paints, 0.5), at(paints, 0.9), *std::max_element(paints.begin(), paints.end()), rounds);

    // Typing into a capture line while the page is rebuilt every second.
    ThreadRowView* row = nullptr;
    {
        QList<ProjectBlock> withSettled = blocks(0, 0);
        withSettled[0].settled.append(threadRow(0, 99));
        page.setContent(withSettled, space(), accent, {AgentID::claudeCode});
        row = page.section()->blockView(QStringLiteral("p0"))->settledRow(withSettled[0].settled[0].id());
        row->chooseMenuEntry(QStringLiteral("Next\u2026"));
        QTimer tick;
        int ticks = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            QList<ProjectBlock> fresh = withSettled;
            fresh[0].now[0].elapsed = 42 + ++ticks;
            page.setContent(fresh, space(), accent, {AgentID::claudeCode});
        });
        tick.start(1000);
        std::vector<double> delays;
        QElapsedTimer clock;
        clock.start();
        qint64 due = 0;
        int misses = 0;
        while (clock.elapsed() < seconds * 1000) {
            due += 16;
            while (clock.elapsed() < due)
                QApplication::processEvents(QEventLoop::AllEvents, 1);
            const double late = (clock.nsecsElapsed() / 1e6) - double(due);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(row->captureLine()->field(), &press);
            const double delay = late + 0; // the key is in the field once sendEvent returns
            delays.push_back(std::max(0.0, delay));
            misses += delay > 16;
        }
        tick.stop();
        std::printf("typing while the page rebuilds every second: %zu keys, %d rebuilds, longest key delay %.2f ms, "
                    "p99 %.2f ms, %d over 16 ms; the line kept %lld characters and stayed open: %s\n",
                    delays.size(), ticks, *std::max_element(delays.begin(), delays.end()), at(delays, 0.99), misses,
                    qlonglong(row->captureLine()->text().size()), row->captureLine()->isCapturing() ? "yes" : "no");
        row->captureLine()->cancel();
    }

    // Breathing dots: 8 working agents, then none.
    for (const int working : {8, 0}) {
        page.setContent(blocks(working, 0), space(), accent, {AgentID::claudeCode});
        spin(500);
        QList<HomeLiveRowView*> rows;
        for (HomeBlockView* block : page.section()->blockViews())
            for (const LiveRow& live : block->block().now)
                rows.append(block->liveRow(live.panelId));
        QList<int> before;
        for (HomeLiveRowView* r : rows)
            before.append(r->breathRepaints());
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = cpuSeconds() - cpu0;
        const double elapsed = wall.elapsed() / 1000.0;
        int maxRepaints = 0;
        int breathing = 0;
        for (int i = 0; i < rows.size(); ++i) {
            maxRepaints = std::max(maxRepaints, rows[i]->breathRepaints() - before[i]);
            breathing += rows[i]->isBreathing();
        }
        std::printf("%d working agents: %.2f%% of a core over %.1f s; %d dots breathing, at most %.1f repaints a second each\n",
                    working, 100.0 * cpu / elapsed, elapsed, breathing, maxRepaints / elapsed);
    }
    return 0;
}
