// The skills pane over 200 library skills, 3 plug-ins of 20 skills each, 10
// spaces with identities of their own and 50 projects, for both agents:
// the first publish after the pane shows; frame times of the skill list
// while it scrolls, of the detail column, and of the graph with 30 projects
// in the selected space, each with the number of file-system calls made
// while painting (there must be none), and the graph's frames after a click
// on a box, a switch of agent and a new width; a cell switch until its cell
// is redrawn; and the longest stall of the main thread, and the longest event
// it handled, while 50 loose skill folders are adopted.
//
//   orlo-bench-skills

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Skills/SkillFiles.h"
#include "OrloCore/Skills/SkillMigration.h"
#include "OrloCore/Skills/SkillProjection.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "Orlo/UI/Skills/SkillAudienceCache.h"
#include "Orlo/UI/Skills/SkillAudienceGrid.h"
#include "Orlo/UI/Skills/SkillDetailView.h"
#include "Orlo/UI/Skills/SkillGraphCanvas.h"
#include "Orlo/UI/Skills/SkillGraphModel.h"
#include "Orlo/UI/Skills/SkillGraphView.h"
#include "Orlo/UI/Skills/SkillListModel.h"
#include "Orlo/UI/Skills/SkillsPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <tuple>

using namespace orlo;

namespace {

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5))];
}

void writeSkill(const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    QFile file(folder + "/SKILL.md");
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("---\nname: %1\ndescription: Does the %1 work, step by step\n---\n\nBody of %1.\n").arg(name).toUtf8());
}

// Waits until the pane's cache publishes; the milliseconds it took.
double waitForPublish(SkillsPane& pane, const std::function<void()>& start)
{
    QEventLoop loop;
    const auto connection = QObject::connect(pane.cache(), &SkillAudienceCache::published, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    start();
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return timer.nsecsElapsed() / 1e6;
}

// The processor time this thread has used, in milliseconds: on a shared,
// busy machine the wall-clock times include waits for a processor, which
// this leaves out.
double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Paints the widget with its children into a picture; the frame's
// milliseconds and the file-system calls made meanwhile.
std::pair<double, quint64> frame(QWidget* widget)
{
    QImage image(widget->size() * widget->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(widget->devicePixelRatioF());
    const quint64 before = SkillFiles::accessCount();
    QElapsedTimer timer;
    timer.start();
    widget->render(&image);
    return {timer.nsecsElapsed() / 1e6, SkillFiles::accessCount() - before};
}

void report(const char* what, const QList<double>& frames, quint64 accesses, const QList<double>& processor = {})
{
    std::printf("%-34s frames %3lld  median %6.2f ms  p95 %6.2f ms  max %6.2f ms  file-system calls while painting %llu\n", what,
                static_cast<long long>(frames.size()), percentile(frames, 0.5), percentile(frames, 0.95), percentile(frames, 1.0),
                static_cast<unsigned long long>(accesses));
    if (!processor.isEmpty())
        std::printf("%-34s main thread's processor time: median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", "", percentile(processor, 0.5),
                    percentile(processor, 0.95), percentile(processor, 1.0));
}

// An application that, while asked, keeps the longest time one event took
// to handle on the main thread, by the clock and in processor time.
class WatchedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool watching = false;
    double longestWall = 0, longestProcessor = 0;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!watching || m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const double started = threadMs();
        const bool handled = QApplication::notify(receiver, event);
        longestProcessor = std::max(longestProcessor, threadMs() - started);
        longestWall = std::max(longestWall, timer.nsecsElapsed() / 1e6);
        --m_depth;
        return handled;
    }

private:
    int m_depth = 0;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir dir;
    const QString home = QDir(dir.path()).canonicalPath() + "/home";
    QDir().mkpath(home + "/.claude/skills");
    QDir().mkpath(home + "/.codex/skills");
    qputenv("HOME", home.toUtf8());
    WatchedApplication app(argc, argv);
    const SkillRoots roots = SkillRoots::under(home);

    // The library, the plug-ins, the loose folders to adopt later.
    for (int i = 0; i < 200; ++i)
        writeSkill(roots.library + QStringLiteral("/skill-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("skill-%1").arg(i, 3, 10, QLatin1Char('0')));
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < 20; ++i)
            writeSkill(home + QStringLiteral("/.claude/plugins/cache/acme/kit-%1/1.0/skills/plug-%1-%2").arg(p).arg(i),
                       QStringLiteral("plug-%1-%2").arg(p).arg(i));
    }

    WorkspaceController::Services services = WorkspaceController::Services::defaults();
    services.binaryLocator = [](const AgentDescriptor&) { return std::optional<QString>(QStringLiteral("/bin/true")); };
    services.loginShellPath = [] { return std::optional<QString>(QStringLiteral("/usr/bin:/bin")); };
    services.identitiesRoot = roots.identities;
    services.briefRoot = home + "/briefs";
    services.environment = [] { return QMap<QString, QString>(); };
    services.browserServerScript = [] { return QString(); };
    services.worktreeRetirer = [](const QString&, const QString&, const QString&) {};
    WorkspaceController controller({home + "/support/workspace.json", home + "/support/runtime.json", {}, {}}, services);
    QList<Space> spaces;
    for (int s = 0; s < 10; ++s) {
        const Result<Identity> identity = controller.addIdentity(QStringLiteral("Space %1").arg(s));
        controller.provisionAgent(identity->id, AgentID::codex);
        spaces.append(controller.addSpace(QStringLiteral("Space %1").arg(s), "folder", identity->id, std::nullopt));
    }
    // 30 projects in the first space, 20 spread over the others.
    for (int p = 0; p < 50; ++p) {
        const QString path = home + QStringLiteral("/code/project-%1").arg(p);
        QDir().mkpath(path);
        controller.addProject(path, spaces.at(p < 30 ? 0 : 1 + p % 9).id);
    }
    // Spaces get their own folders with every library skill; a few project links.
    for (const AgentDescriptor& agent : AgentRegistry::all()) {
        for (int s = 0; s < 10; ++s) {
            const QString slug = QStringLiteral("space-%1").arg(s);
            SkillMigration::convertScope({SkillScopeKind::space(slug), agent.id}, roots, agent);
        }
        for (int p = 0; p < 50; p += 5)
            SkillProjection::enable(QStringLiteral("skill-%1").arg(p, 3, 10, QLatin1Char('0')),
                                    {SkillScopeKind::project(home + QStringLiteral("/code/project-%1").arg(p)), agent.id}, roots, agent);
    }

    SkillsPane pane(SkillsFocus::all(), &controller, roots);
    pane.resize(SkillsPane::preferredSize);
    const double firstPublish = waitForPublish(pane, [&] { pane.show(); });
    std::printf("skills %lld, scopes %lld\n", static_cast<long long>(pane.cache()->skills().size()),
                static_cast<long long>(pane.scopes().size()));
    std::printf("first publish after the pane shows: %.1f ms\n", firstPublish);

    // The list scrolling.
    QListView* list = pane.listView();
    QCoreApplication::processEvents();
    std::printf("list rows %d, viewport %dx%d\n", list->model()->rowCount(), list->viewport()->width(), list->viewport()->height());
    QList<double> frames;
    quint64 accesses = 0;
    for (int step = 0; step < 120; ++step) {
        list->verticalScrollBar()->setValue(step * 30 % std::max(1, list->verticalScrollBar()->maximum()));
        const auto [ms, calls] = frame(list->viewport());
        frames << ms;
        accesses += calls;
    }
    report("skill list while scrolling", frames, accesses);

    // The detail column for one skill after another: building it from the
    // cache, then its frames.
    frames.clear();
    accesses = 0;
    QList<double> builds;
    for (int i = 0; i < 60; ++i) {
        const quint64 before = SkillFiles::accessCount();
        QElapsedTimer timer;
        timer.start();
        pane.setSelectedSkillName(pane.cache()->skills().at(i * 4).name);
        builds << timer.nsecsElapsed() / 1e6;
        accesses += SkillFiles::accessCount() - before;
        QCoreApplication::processEvents();
        const auto [ms, calls] = frame(pane.detailView()->parentWidget()->parentWidget());
        frames << ms;
        accesses += calls;
    }
    std::printf("detail column built from the cache: median %.2f ms, max %.2f ms\n", percentile(builds, 0.5), percentile(builds, 1.0));
    report("detail column, skill after skill", frames, accesses);

    // One scan alone, off the window.
    {
        QElapsedTimer timer;
        timer.start();
        const SkillAudienceCache::Read read
            = SkillAudienceCache::read({roots, pane.pluginRoots(), pane.projectPaths(), pane.agents(), pane.spaceSlugs()});
        std::printf("one scan (inventory and %lld scopes of cells): %.1f ms\n", static_cast<long long>(read.cells.size()),
                    timer.nsecsElapsed() / 1e6);
    }

    // A cell switch until its cell is redrawn.
    pane.setSelectedSkillName(QStringLiteral("skill-007"));
    QList<double> switches;
    for (int i = 0; i < 10; ++i) {
        SkillAudienceGrid* grid = pane.detailView()->grid();
        const SkillCellState before = grid->rows().at(0).cells.at(0);
        QElapsedTimer timer;
        timer.start();
        QEventLoop loop;
        const auto connection = QObject::connect(&pane, &SkillsPane::refreshed, &loop, [&] {
            SkillAudienceGrid* now = pane.detailView()->grid();
            if (now && !(now->rows().at(0).cells.at(0) == before)) {
                now->repaint();
                loop.quit();
            }
        });
        QMouseEvent press(QEvent::MouseButtonPress, grid->cellRect(0, 0).center(), grid->mapToGlobal(grid->cellRect(0, 0).center()),
                          Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, grid->cellRect(0, 0).center(), grid->mapToGlobal(grid->cellRect(0, 0).center()),
                            Qt::LeftButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(grid, &press);
        QCoreApplication::sendEvent(grid, &release);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(connection);
        switches << timer.nsecsElapsed() / 1e6;
    }
    std::printf("cell switch to its redrawn cell: median %.1f ms, max %.1f ms\n", percentile(switches, 0.5), percentile(switches, 1.0));

    // The graph with 30 projects in the selected space.
    pane.setAxis(SkillsFocus::Axis::graph);
    SkillGraphView* graph = pane.graphView();
    {
        QEventLoop loop;
        QObject::connect(graph, &SkillGraphView::readsPublished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    frames.clear();
    accesses = 0;
    for (int i = 0; i < 60; ++i) {
        const auto [ms, calls] = frame(graph->canvas());
        frames << ms;
        accesses += calls;
    }
    report("graph canvas, 30 projects", frames, accesses);
    // What a user does in the graph, each until the canvas's next frame is
    // painted, the view's own work in the click included: a click on another
    // box (then the frame once the box's reads are in), a switch of agent,
    // and a frame drawn from nothing (a new width).
    QList<QString> boxes;
    for (const SkillGraphNode& node : graph->nodes())
        boxes << node.id;
    QList<double> processor;
    const auto timed = [&](const std::function<void()>& change) {
        QElapsedTimer timer;
        timer.start();
        const double started = threadMs();
        const quint64 before = SkillFiles::accessCount();
        change();
        const quint64 inChange = SkillFiles::accessCount() - before;
        const auto [ms, calls] = frame(graph->canvas());
        (void)ms;
        processor << threadMs() - started;
        return std::tuple<double, quint64, quint64>{timer.nsecsElapsed() / 1e6, inChange, calls};
    };
    QList<double> clicks, afterReads, switches2, cold, clickProcessor, readProcessor;
    quint64 clickCalls = 0, paintCalls = 0;
    for (int i = 0; i < 30; ++i) {
        QEventLoop loop;
        const auto connection = QObject::connect(graph, &SkillGraphView::readsPublished, &loop, &QEventLoop::quit);
        const auto [ms, changeCalls, calls] = timed([&] { graph->selectNode(boxes.at((i * 7 + 1) % boxes.size())); });
        clicks << ms;
        clickProcessor << processor.takeLast();
        clickCalls += changeCalls;
        paintCalls += calls;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(connection);
        const auto [readMs, readChangeCalls, readCalls] = timed([] {});
        afterReads << readMs;
        readProcessor << processor.takeLast();
        paintCalls += readCalls + readChangeCalls;
    }
    report("graph: a click on another box", clicks, paintCalls, clickProcessor);
    std::printf("%-34s file-system calls in the click %llu\n", "", static_cast<unsigned long long>(clickCalls));
    report("graph: its frame once read", afterReads, 0, readProcessor);
    paintCalls = 0;
    processor.clear();
    for (int i = 0; i < 10; ++i) {
        const auto [ms, changeCalls, calls] = timed([&] { graph->setAgentId(i % 2 ? AgentID::claudeCode : AgentID::codex); });
        switches2 << ms;
        paintCalls += changeCalls + calls;
    }
    report("graph: a switch of agent", switches2, paintCalls, processor);
    paintCalls = 0;
    processor.clear();
    const QSize canvasSize = graph->canvas()->size();
    for (int i = 0; i < 20; ++i) {
        const auto [ms, changeCalls, calls] = timed([&] { graph->canvas()->resize(canvasSize + QSize(i + 1, 0)); });
        cold << ms;
        paintCalls += changeCalls + calls;
    }
    report("graph: drawn from nothing", cold, paintCalls, processor);

    // Adopting 50 loose folders: the main thread's longest gap between 1 ms ticks.
    pane.setAxis(SkillsFocus::Axis::bySkill);
    for (int i = 0; i < 50; ++i)
        writeSkill(home + QStringLiteral("/.claude/skills/loose-%1").arg(i), QStringLiteral("loose-%1").arg(i));
    waitForPublish(pane, [&] { pane.reload(); });
    double longest = 0;
    QElapsedTimer gap;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed() / 1e6);
        gap.restart();
    });
    gap.start();
    ticker.start();
    app.watching = true;
    QElapsedTimer adoption;
    adoption.start();
    const double adopted = waitForPublish(pane, [&] { pane.adopt(); });
    ticker.stop();
    app.watching = false;
    std::printf("adopting 50 loose folders: %.1f ms until published, longest main-thread stall %.1f ms, longest event %.1f ms "
                "(processor time %.1f ms), report \"%s\"\n",
                adopted, longest, app.longestWall, app.longestProcessor,
                qPrintable(pane.adoptionReport().value_or(pane.writeError().value_or(QString()))));
    return 0;
}
