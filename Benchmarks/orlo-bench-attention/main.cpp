// What the attention pipeline costs:
//   1. a line appended to a real transcript until its inbox row appears (or
//      leaves): inotify watcher (0.5 s coalescing) -> session ingestor ->
//      state monitor -> attention flags -> inbox model; reported as the time
//      beyond the coalescing window, lone appends;
//   2. one inbox rebuild over 200 panels (50 flagged), 1,000 next steps from a
//      real SQLite intent store, 500 review records and 50 repositories: the
//      pure row builder, and the model's whole refresh;
//   3. one notch render with 20 agents and 10 live rows (chip, layout, frame),
//      one paint of the open overlay, and an update with equal items.
//
// Usage: orlo-bench-attention [--appends N] [--rounds N]
// Run pinned to one core (taskset -c N) on a quiet machine.

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Attention/NotificationPrefs.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/State/SessionStateMonitor.h"
#include "OrloCore/Watching/ProjectsWatcher.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "OrloShell/Attention/AttentionInbox.h"
#include "OrloShell/Attention/InboxModel.h"
#include "Orlo/Notch/NotchHostWindow.h"
#include "Orlo/Notch/NotchHostingView.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace orlo;
using Steady = std::chrono::steady_clock;

namespace {

// The three measurements run in turn, each with its own temporary folder and its own data.
// transcriptToRow() drives the chain from end to end with real file writes and waits in nested
// event loops, while rebuild() and notch() repeat in-process calls through measure(), and all of
// them print through report(). This constant is used twice, as the window given to the watcher and
// as the amount taken off each measured delay, so the two cannot drift apart.
constexpr int coalescingMs = 500;

double toMs(Steady::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double cpuMs()
{
    timespec now{};
    // This clock adds up the time of all threads in the process, so the figure can exceed the wall
    // time of a step that works on several threads.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

// Sorts its own copy of the values. For an even count the median is the upper of the two middle
// values: with 200 it is index 100. A negative cpuPerRun leaves the processor time out, as for the
// appends, which mostly wait.
void report(const char* title, std::vector<double> values, double cpuPerRun = -1)
{
    std::sort(values.begin(), values.end());
    std::printf("%s\n  runs %zu: median %.3f ms, worst %.3f ms, best %.3f ms", title, values.size(),
                values[values.size() / 2], values.back(), values.front());
    if (cpuPerRun >= 0)
        std::printf(", processor time %.3f ms per run", cpuPerRun);
    std::printf("\n");
}

// Times a step `rounds` times: wall time per run and processor time per run.
template <class Step>
void measure(const char* title, int rounds, Step step)
{
    std::vector<double> times;
    // Read once around the whole loop and divided by the rounds, so it also holds the small cost
    // of the clock reads and of storing the times, which the wall times leave out. 50 ms over 200
    // rounds gives 0.25 ms per run.
    const double cpuBefore = cpuMs();
    for (int i = 0; i < rounds; ++i) {
        const Steady::time_point start = Steady::now();
        step();
        times.push_back(toMs(Steady::now() - start));
    }
    report(title, times, (cpuMs() - cpuBefore) / rounds);
}

QByteArray toolLine(const QString& tool, int sequence)
{
    // The first arg() fills %1 with the tool and the second fills both places of %2, so sequence 7
    // gives the uuid u7 and the tool id t7 and no two appends carry the same ids. The newline at
    // the end completes the transcript line.
    return QStringLiteral(R"({"type":"assistant","sessionId":"bench","timestamp":"2026-12-14T10:00:00Z",)"
                          R"("uuid":"u%2","message":{"role":"assistant","content":[{"type":"tool_use","id":"t%2",)"
                          R"("name":"%1","input":{"command":"ls"}}]}})")
               .arg(tool)
               .arg(sequence)
               .toUtf8()
        + '\n';
}

Panel agentPanel(const QString& id, const QString& cwd, std::optional<QString> session)
{
    Panel panel;
    panel.id = id;
    panel.kind = PanelKind::agent;
    panel.cwd = cwd;
    panel.sessionId = session;
    return panel;
}

// 1. Appends until the inbox row appears or leaves.
void transcriptToRow(int appends)
{
    // Declared first and so destroyed last: the folder outlasts the index, the ingestor and the
    // watcher that use it.
    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("projects"));
    // The folder is there before the watcher starts. Its name is the project's path,
    // /home/me/bench, with dashes in place of slashes.
    QDir().mkpath(root + "/-home-me-bench");
    SessionIndexError indexError;
    std::shared_ptr<SessionIndex> index = SessionIndex::open(work.filePath(QStringLiteral("index.db")), indexError);
    if (!index) {
        std::printf("index failed to open\n");
        return;
    }

    Workspace workspace;
    Project project;
    project.id = QStringLiteral("p");
    project.name = QStringLiteral("bench");
    project.path = QStringLiteral("/home/me/bench");
    // The panel's session id is the one toolLine() writes into every line; it ties the flag raised
    // by a line to this panel.
    project.panels = {agentPanel(QStringLiteral("panel"), project.path, QStringLiteral("bench"))};
    Space space;
    space.id = QStringLiteral("s");
    space.projects = {project};
    workspace.spaces = {space};
    InboxModel::Sources sources;
    sources.workspace = [&workspace] { return workspace; };
    SessionAttention attention;
    InboxModel model(sources, &attention, nullptr, nullptr, nullptr);

    SessionStateMonitor monitor(AgentRegistry::claudeCode().signalMap);
    SessionIngestor ingestor(index, std::make_shared<ClaudeTranscriptReader>(), [&](const ParsedEvent& event) {
        // An event that leaves the session's state as it was gives no change, and nothing is
        // passed on.
        const std::optional<SessionStateChange> change = monitor.process(event);
        if (!change)
            return;
        // Runs the record on the application's thread: at once if already there, otherwise queued.
        // The change is captured by value because the queued call can run after this callback has
        // returned.
        QMetaObject::invokeMethod(qApp, [&attention, change] { attention.record(*change, QDateTime::currentDateTimeUtc()); });
    });
    ProjectsWatcher watcher(QStringList{root}, [&ingestor](const QString& path) { (void)ingestor.ingest(path); },
                            nullptr, std::chrono::milliseconds(coalescingMs));
    QEventLoop ready;
    QObject::connect(&watcher, &ProjectsWatcher::watching, &ready, &QEventLoop::quit);
    watcher.start();
    // The first append must wait for the watcher to be in place, or its start-up would be counted
    // in the first sample.
    ready.exec();

    const QString path = root + "/-home-me-bench/bench.jsonl";
    // The file is created only now, with the watcher running, so the first append is also the
    // first content of a file new to it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::vector<double> beyond;
    for (int i = 0; i < appends; ++i) {
        // Asking raises the session's flag (a row appears), any other tool
        // call withdraws it (the row leaves).
        const bool ask = i % 2 == 0;
        const QByteArray data = toolLine(ask ? QStringLiteral("AskUserQuestion") : QStringLiteral("Bash"), i);
        QEventLoop changed;
        // Quits only on the expected outcome: after a question the list must not be empty, after
        // another tool call it must be. A change of rows that leaves the list in the other state
        // is ignored and the wait goes on.
        const auto connection = QObject::connect(&model, &InboxModel::rowsChanged, &changed, [&] {
            if (model.rows().isEmpty() != ask)
                changed.quit();
        });
        // Caps the wait at 10 s. An append that runs into the cap still gives a sample, of about
        // 9,500 ms, which shows up as the worst. The timer is bound to the loop and goes with it,
        // so it cannot end a later wait.
        QTimer::singleShot(10000, &changed, &QEventLoop::quit);
        // Taken before the write, so the write itself is part of the delay.
        const Steady::time_point written = Steady::now();
        if (::write(fd, data.constData(), size_t(data.size())) != data.size())
            std::perror("write");
        changed.exec();
        // The handler refers to this pass's loop and expected state, so it is detached before
        // events run again in the pause.
        QObject::disconnect(connection);
        // A row that appears 512 ms after the write counts as 12 ms.
        beyond.push_back(toMs(Steady::now() - written) - coalescingMs);
        // Let the watcher settle so every append is a lone one.
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
    ::close(fd);
    report("1. transcript line -> inbox row, beyond the 0.5 s coalescing window (lone appends)", beyond);
}

// 2. The inbox over a large workspace.
void rebuild(int rounds)
{
    QTemporaryDir work;
    IntentStoreError error;
    std::shared_ptr<IntentStore> store = IntentStore::open(work.filePath(QStringLiteral("intent.db")), error);
    if (!store) {
        std::printf("intent store failed to open\n");
        return;
    }
    // All times are offsets from this one instant. Next steps lie 0 to 19 s after it and reviews
    // 100 to 109 s, so each review is newer than the next step on the same branch.
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-1);
    AttentionInbox::Facts facts;
    QList<ReviewRecord> reviews;
    Workspace workspace;
    Space space;
    space.id = QStringLiteral("s");
    SessionAttention attention;
    QList<AttentionInbox::FlaggedSession> flagged;
    // Each repository adds 4 panels, 1 of them flagged, 20 next steps, 10 reviews and 1 failing
    // pull request; 50 of them make the 200 panels, 1,000 steps and 500 reviews.
    for (int r = 0; r < 50; ++r) {
        const QString repo = QStringLiteral("/home/me/repo%1").arg(r);
        Project project;
        project.id = QStringLiteral("p%1").arg(r);
        project.name = QStringLiteral("repo%1").arg(r);
        project.path = repo;
        for (int p = 0; p < 4; ++p) {
            const QString session = QStringLiteral("session-%1-%2").arg(r).arg(p);
            project.panels.append(agentPanel(QStringLiteral("panel-%1-%2").arg(r).arg(p), repo, session));
            if (p == 0) {
                // The flag is set down twice: in attention, where the model looks for it, and in
                // the list that the row builder takes directly. Both must name the same sessions
                // for the two measurements to work on the same flags.
                attention.record(SessionStateChange::needsInput(session), t0);
                flagged.append({session, repo, std::nullopt, project.id, project.name, t0, false, false, std::nullopt, std::nullopt, std::nullopt});
            }
        }
        space.projects.append(project);
        facts.projectNames.insert(project.id, project.name);
        QSet<QString> branches;
        // The 30 branches fall into groups: 0 to 9 have a next step and a review, 10 to 19 only a
        // next step, and 20 to 29 neither.
        for (int b = 0; b < 30; ++b)
            branches.insert(QStringLiteral("feature-%1").arg(b));
        facts.branchesByRepo.insert(repo, branches);
        facts.currentBranchByRepo.insert(repo, QStringLiteral("main"));
        for (int n = 0; n < 20; ++n) {
            ThreadNextRecord next;
            next.repoPath = repo;
            next.branch = QStringLiteral("feature-%1").arg(n);
            next.next = QStringLiteral("Review the change");
            next.author = QStringLiteral("agent");
            next.createdAt = t0.addSecs(n);
            (void)store->recordNext(next);
        }
        for (int v = 0; v < 10; ++v)
            reviews.append(ReviewRecord{repo, QStringLiteral("feature-%1").arg(v), ReviewVerdict::accept, QStringLiteral("abc"),
                                        std::nullopt, t0.addSecs(100 + v)});
        PRStatus failing;
        failing.number = r + 1;
        failing.state = QStringLiteral("OPEN");
        failing.checksState = ChecksState::failing;
        // Branch 25 has no next step and no review, so the failing checks are the only thing
        // recorded for it.
        facts.prStatusByRepo[repo].insert(QStringLiteral("feature-25"), failing);
    }
    // The space is copied here, after the loop has filled it; projects added to it later would
    // reach neither the workspace nor the facts.
    workspace.spaces = {space};
    workspace.activeSpaceId = space.id;
    facts.spaces = workspace.spaces;
    facts.activeSpaceId = workspace.activeSpaceId;
    IntentModel intents(store);
    // Read back through the model, so the count printed below is what the store gives and not what
    // the loop tried to write.
    const QList<ThreadNextRecord> nexts = intents.currentNexts();
    // The row builder runs once here to count the rows, so its very first call is not among the
    // timed ones.
    std::printf("2. inbox over %d panels, %lld next steps, %lld reviews, 50 repositories: %lld rows\n", 200,
                qlonglong(nexts.size()), qlonglong(reviews.size()),
                qlonglong(AttentionInbox::rows(flagged, nexts, reviews, facts).size()));
    measure("  the row builder (AttentionInbox::rows)", rounds,
            [&] { (void)AttentionInbox::rows(flagged, nexts, reviews, facts); });

    InboxModel::Sources sources;
    sources.workspace = [&workspace] { return workspace; };
    sources.reviews = [&reviews] { return reviews; };
    sources.prStatusByRepo = [&facts] { return facts.prStatusByRepo; };
    // Flags and next steps reach the model through attention and intents, reviews and pull
    // requests through the callbacks. The branch sets in the facts are not handed to it, so its
    // rows need not match the count printed above.
    InboxModel model(sources, &attention, &intents, nullptr, nullptr);
    measure("  the model's whole refresh (snapshot, flags, rows)", rounds, [&] { model.refresh(); });
}

// 3. The overlay.
void notch(int rounds)
{
    QTemporaryDir work;
    // A settings file in the temporary folder keeps the user's own preferences out of the run and
    // unchanged by it.
    QSettings settings(work.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    NotificationPrefsStore prefs(&settings);
    // Built without any source; its rows come from setDemoRows() alone.
    InboxModel model(InboxModel::Sources{}, nullptr, nullptr, nullptr, nullptr);
    QList<InboxRow> rows;
    for (int i = 0; i < 10; ++i) {
        InboxRow row;
        row.kind = InboxRow::Kind::blocked;
        row.projectName = QStringLiteral("repo%1").arg(i);
        row.sessionId = QStringLiteral("s%1").arg(i);
        row.since = QDateTime::currentDateTimeUtc().addSecs(-60 * i);
        rows.append(row);
    }
    model.setDemoRows(rows);
    QList<NotchActivityItem> items;
    for (int i = 0; i < 20; ++i) {
        NotchActivityItem item;
        item.id = QStringLiteral("panel%1").arg(i);
        // Sessions s0 to s9 are also those of the ten inbox rows, so the first ten items and the
        // rows speak of the same sessions.
        item.sessionId = QStringLiteral("s%1").arg(i);
        item.projectName = QStringLiteral("repo%1").arg(i);
        item.branch = QStringLiteral("feature-%1").arg(i);
        item.phrase = QStringLiteral("Editing the parser");
        item.at = QDateTime::currentDateTimeUtc().addSecs(-i * 30);
        // The first three items are blocked and carry a command with two answers; the other 17 are
        // working, with an argument that cycles through 0, 1 and 2.
        item.resolvedState = i < 3 ? AgentActivityState::blocked(AgentActivityState::Cause::approval)
                                   : AgentActivityState::working(i % 3);
        if (i < 3) {
            item.pendingCommand = QStringLiteral("cmake --build build");
            item.answers = {{"1", "Yes", true, false, false}, {"2", "No", false, true, false}};
        }
        items.append(item);
    }
    NotchHostWindow window(&model, &prefs, {});
    // The numbers agree with the list: 17 working items, 20 in all. The same call is repeated
    // below as the update with equal items.
    window.update(17, 20, items);
    // Timed before popBriefly(), so these renders are not those of the opened overlay.
    measure("3. one notch render (chip, layout, frame), 20 agents and 10 live rows", rounds, [&] { window.render(); });
    window.popBriefly();
    QEventLoop open;
    // Waits out the opening and 100 ms more, so that the paints below are not taken halfway
    // through it.
    QTimer::singleShot(NotchHostingView::openMilliseconds + 100, &open, &QEventLoop::quit);
    open.exec();
    NotchHostingView* view = window.hostingView();
    // Created after the wait, so that it takes the size the view has once open.
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    // Each run makes its own painter, whose set-up and finish are counted. The image is not
    // cleared between runs, so each paint goes over the last.
    measure("  one paint of the open overlay", rounds, [&] {
        QPainter painter(&image);
        view->render(&painter);
    });
    // Read after the renders above, so the difference printed at the end counts only those caused
    // by the equal updates; 0 means that none of them rendered.
    const int before = window.renderCount();
    measure("  an update with equal items", rounds, [&] { window.update(17, 20, items); });
    std::printf("  renders caused by equal updates: %d\n", window.renderCount() - before);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform when constructed. It replaces a
    // value set by the caller, so the run never opens a real window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Keeps the application's log output from adding to the measured times.
    QLoggingCategory::setFilterRules(QStringLiteral("com.tovin.orlo.*=false"));
    int appends = 20;
    int rounds = 200;
    const QStringList arguments = app.arguments();
    // Options are read as pairs. An unknown name is skipped together with its value, and a name at
    // the end without a value is ignored: "--appends 40 --rounds" sets 40 appends and leaves 200
    // rounds.
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--appends")
            appends = arguments[i + 1].toInt();
        else if (arguments[i] == "--rounds")
            rounds = arguments[i + 1].toInt();
    }
    transcriptToRow(appends);
    rebuild(rounds);
    notch(rounds);
    return 0;
}
