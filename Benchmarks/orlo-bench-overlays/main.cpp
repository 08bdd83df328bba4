// Measures what a user waits on in the sky view and the break:
//
//   orlo-bench-overlays [--rounds N]
//
// - the sky view over 8 spaces of 6 projects with 4 live agent panels each:
//   the live facts, the columns built from them, and opening the view to its
//   first paint; then each Tab (a step of the highlight with its repaint);
// - the live facts over 200 live agent panels;
// - the break over a local page playing a looping video: the longest frame
//   of a terminal streaming in another window meanwhile (beside the longest
//   gap of the idle window before it, the machine's own noise); the engine's
//   renderer processes' CPU while the feed plays full, in the mini window,
//   and in the 2 s after the break closes.
// Medians of N rounds (default 20) in milliseconds, and the longest.

#include "Support/BenchmarkMeasures.h"
#include "Orlo/UI/Window/WindowFixture.h"
#include "Support/ShortVideoSite.h"

#include "Orlo/App/BrowserWiring.h"
#include "Orlo/App/FrameWiring.h"
#include "Orlo/App/OverlayWiring.h"
#include "Orlo/Environment/SkyField.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Window/BreakMiniPresenter.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Workspace/WorkspaceStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace orlo;
using namespace orlo::test;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double longest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double ms(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

void wait(int forMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < forMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The parent of a process; 0 when unknown.
int parentOf(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toInt() : 0;
}

bool isOurs(int pid)
{
    for (int up = parentOf(pid), depth = 0; up > 1 && depth < 6; up = parentOf(up), ++depth)
        if (up == getpid())
            return true;
    return false;
}

QByteArray commandLine(int pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
}

// Whether a process is one of the engine's renderers: named so, or (as Qt's
// engine leaves the zygote's command line on what it forks) a child of a zygote.
bool isRenderer(int pid)
{
    const QByteArray args = commandLine(pid);
    if (!args.contains("QtWebEngineProcess"))
        return false;
    if (args.contains("--type=renderer"))
        return true;
    const QByteArray parent = commandLine(parentOf(pid));
    return parent.contains("QtWebEngineProcess") && parent.contains("--type=zygote");
}

// CPU seconds so far of this process's web engine renderers (the machine
// may run other programs' engines), and how many there are.
double rendererSeconds(int* count = nullptr)
{
    double total = 0;
    int found = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0 || !isRenderer(pid.toInt()) || !isOurs(pid.toInt()))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the command's name: state, parent, ... utime and stime are the 12th and 13th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13) {
            total += (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
            ++found;
        }
    }
    if (count)
        *count = found;
    return total;
}

// Percent of one core the renderers used over `forMs`; none found is said.
QString rendererLoad(int forMs)
{
    int count = 0;
    const double before = rendererSeconds(&count);
    QElapsedTimer clock;
    clock.start();
    wait(forMs);
    if (count == 0)
        return QStringLiteral("no renderer process found");
    return QStringLiteral("%1% of a core (%2 renderer process%3)")
        .arg(100.0 * (rendererSeconds() - before) / (clock.elapsed() / 1000.0), 0, 'f', 1)
        .arg(count)
        .arg(count == 1 ? "" : "es");
}

// Counts the paint events the application delivers while installed.
struct PaintCount : QObject {
    int count = 0;
    int columns = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        ++count;
        columns += watched->objectName().startsWith(QLatin1String("skyColumn:"));
        return false;
    }
};

// 8 spaces of 6 projects of 4 agent panels with sessions, and 8 more agent
// panels in the first project (200 in all), written before the environment
// reads the workspace.
void writeWorkspace(const QString& support, const QString& projectsRoot)
{
    Workspace document;
    for (int s = 0; s < 8; ++s) {
        Space space;
        space.id = QStringLiteral("space-%1").arg(s);
        space.name = QStringLiteral("Space %1").arg(s + 1);
        space.icon = QStringLiteral("folder");
        for (int p = 0; p < 6; ++p) {
            Project project;
            project.id = QStringLiteral("project-%1-%2").arg(s).arg(p);
            project.name = QStringLiteral("project %1.%2").arg(s).arg(p);
            project.path = projectsRoot + QLatin1Char('/') + project.id;
            QDir().mkpath(project.path);
            const int panels = s == 0 && p == 0 ? 12 : 4;
            for (int i = 0; i < panels; ++i) {
                Panel panel;
                panel.id = QStringLiteral("panel-%1-%2-%3").arg(s).arg(p).arg(i);
                panel.kind = PanelKind::agent;
                panel.title = QStringLiteral("agent %1").arg(i);
                panel.cwd = project.path;
                panel.sessionId = QStringLiteral("session-%1-%2-%3").arg(s).arg(p).arg(i);
                project.panels.append(panel);
            }
            space.projects.append(project);
        }
        document.spaces.append(space);
    }
    document.activeSpaceId = QStringLiteral("space-0");
    QDir().mkpath(support);
    WorkspaceStore::save(document, support + QStringLiteral("/workspace.json"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int rounds = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--rounds")
            rounds = QByteArray(argv[i + 1]).toInt();

    QString projectsRoot;
    WindowFixture f({}, false, [&](AppEnvironment::Services& s) {
        projectsRoot = s.supportDirectory + QStringLiteral("/../projects");
        writeWorkspace(s.supportDirectory, projectsRoot);
    });
    // Every session live: active a moment ago.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int live = 0;
    for (const Space& space : f.controller()->workspace().spaces)
        for (const Project& project : space.projects)
            for (const Panel& panel : project.panels)
                live += f.env->index()->upsertSession(*panel.sessionId, project.path, now, std::nullopt, project.path,
                                                      std::nullopt, std::nullopt)
                            .ok();
    f.env->refreshSessions(false);

    std::vector<double> facts, blocks;
    int rows = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        const SkyField::Facts built = f.env->skyFacts();
        facts.push_back(ms(t));
        t.restart();
        const QList<SkySpaceBlock> columns = SkyField::build(f.controller()->workspace().spaces, built);
        blocks.push_back(ms(t));
        rows = int(SkyField::order(columns).size());
    }
    std::printf("live agent panels: %d (sessions marked live: %d)\n", rows, live);
    std::printf("skyFacts, 200 live panels: median %.3f ms, longest %.3f ms\n", median(facts), longest(facts));
    std::printf("columns from the facts: median %.3f ms, longest %.3f ms\n", median(blocks), longest(blocks));

    // The view in a real window: opening to its first paint, and each Tab.
    std::unique_ptr<PanelFrames> frames(FrameWiring::make(*f.env, f.env->viewState(), nullptr));
    BrowserWiring::install(*f.env, frames.get(), f.windows->services());
    OverlayWiring::install(*f.env, f.windows->services());
    ShortVideoSite site;
    site.start();
    BreakProvider local = BreakProvider::youTubeShorts();
    local.url = QUrl(site.url(QStringLiteral("/shorts")));
    f.windows->services().breakProviders = {local};
    auto mini = OverlayWiring::installMini(*f.env, *f.windows);
    WorkspaceWindow* window = f.windows->open(WindowLaunchSpec::make(QStringLiteral("project-0-0")));
    window->resize(1600, 1000);
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    WindowSceneModel* model = window->model();
    // What the window paints is what it has marked dirty, painted when its
    // update request is handled: each measure ends there.
    const auto paintPending = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); };
    PaintCount painted;
    qApp->installEventFilter(&painted);

    std::vector<double> open, tab;
    double paintedPerTab = 0;
    int tabPaints = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        painted.columns = 0;
        model->openSkyView();
        while (painted.columns == 0 && t.elapsed() < 5000)
            QCoreApplication::processEvents();
        open.push_back(ms(t));
        if (!window->skyOverlay())
            break;
        for (int i = 0; i < 10; ++i) {
            const int before = painted.count;
            t.restart();
            model->skyCycle(true);
            paintPending();
            tab.push_back(ms(t));
            tabPaints += painted.count - before;
        }
        model->closeSkyView();
        QCoreApplication::processEvents();
    }
    qApp->removeEventFilter(&painted);
    paintedPerTab = tab.empty() ? 0 : double(tabPaints) / double(tab.size());
    std::printf("sky view, 8 spaces x 6 projects x 4 panels, open to first paint: median %.3f ms, longest %.3f ms\n",
                median(open), longest(open));
    std::printf("each Tab with its repaint: median %.3f ms, longest %.3f ms (%.1f widgets painted a Tab)\n", median(tab),
                longest(tab), paintedPerTab);

    // The break over the local feed, a terminal streaming in another window.
    const QString shellId = [&] {
        const Result<Panel> opened = f.controller()->openShellPanel(QStringLiteral("project-0-1"), true, std::nullopt);
        return opened ? opened->id : QString();
    }();
    WorkspaceWindow* other = f.windows->open(WindowLaunchSpec::make(QStringLiteral("project-0-1")));
    other->resize(1000, 700);
    if (!QTest::qWaitForWindowExposed(other))
        return 1;
    // The machine's own noise: the longest gap with nothing to do.
    std::printf("idle, before the break: longest gap %.1f ms over 5 s\n", bench::longestGap([] { return false; }, 5000));
    model->openBreak();
    wait(3000);
    f.controller()->send(shellId, QStringLiteral("while :; do seq 1 200; done\r"));
    wait(500);
    std::printf("break full over the local feed, terminal streaming in another window: longest frame %.1f ms over 5 s\n",
                bench::longestGap([] { return false; }, 5000));
    std::printf("renderers while the feed plays full: %s\n", qPrintable(rendererLoad(3000)));
    model->shrinkBreak();
    wait(1500);
    std::printf("renderers while the feed plays in the mini window: %s\n", qPrintable(rendererLoad(3000)));
    model->growBreak();
    wait(500);
    model->closeBreak();
    wait(2000);
    std::printf("renderers from 2 s after the break closed: %s\n", qPrintable(rendererLoad(3000)));
    f.controller()->send(shellId, QStringLiteral("\x03"));
    return 0;
}
