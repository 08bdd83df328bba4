// Browser panels: a new panel painting its loopback page (cold and warm
// profile), switching among four panels, an address-bar keystroke over a
// large launcher list, a divider dragged beside a device frame, four idle
// panels' processor use (all processes together) and the memory each further
// panel costs.
//
//   orlo-bench-browser [--runs N] [--idle-seconds S]
//
// Runs offscreen without a display (QT_QPA_PLATFORM=offscreen) and needs
// QTWEBENGINE_DISABLE_SANDBOX=1 as root. The pages come from a web site on
// the loopback interface; the website data lives in a temporary folder.

#include "Orlo/UI/Browser/NavigatorDeviceFrame.h"
#include "Orlo/UI/Browser/NavigatorPanel.h"
#include "Orlo/UI/Browser/NavigatorToolbar.h"
#include "OrloWebEngine/WebDataStores.h"
#include "OrloWebEngine/WebEngineNavigatorView.h"
#include "OrloShell/Browser/SuggestClient.h"
#include "Support/LoopbackSite.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

using namespace orlo;
using test::LoopbackSite;

namespace {

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

struct Figures {
    std::vector<double> values;
    double median()
    {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }
    double worst() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// This process and every process below it.
QList<qint64> processTree()
{
    QHash<qint64, qint64> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        parents.insert(pid, fields.value(1).toLongLong());
    }
    QList<qint64> tree{qint64(getpid())};
    for (qsizetype i = 0; i < tree.size(); ++i)
        for (auto it = parents.cbegin(); it != parents.cend(); ++it)
            if (it.value() == tree[i])
                tree.append(it.key());
    return tree;
}

// Processor time (user and system) of each of the processes, in clock ticks.
QHash<qint64, qint64> cpuTicks(const QList<qint64>& pids)
{
    QHash<qint64, qint64> ticks;
    for (const qint64 pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        ticks.insert(pid, fields.value(11).toLongLong() + fields.value(12).toLongLong());
    }
    return ticks;
}

// The ticks spent between two readings by the processes alive at the second:
// one that ended meanwhile takes its ticks with it, and one that started
// counts from its start.
qint64 ticksBetween(const QHash<qint64, qint64>& before, const QHash<qint64, qint64>& after)
{
    qint64 total = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        total += std::max<qint64>(0, it.value() - before.value(it.key(), 0));
    return total;
}

// Proportional set size of the processes, in KiB.
qint64 pssKiB(const QList<qint64>& pids)
{
    qint64 total = 0;
    for (const qint64 pid : pids) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                total += line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return total;
}

// Runs the event loop until the predicate holds (checked every millisecond)
// or the time is up. The test library's waits sleep between turns of the
// loop, which would add their naps to every hop the engine makes through the
// main thread.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Panel {
    std::shared_ptr<NavigatorController> controller;
    NavigatorPanel* view = nullptr;
};

Panel makePanel(QWebEngineProfile* profile, const QUrl& url, QWidget* parent, NavigatorPanelInputs inputs = {})
{
    Panel panel;
    panel.controller = std::make_shared<NavigatorController>(std::make_unique<WebEngineNavigatorView>(profile), "home", url);
    panel.view = new NavigatorPanel(panel.controller.get(), std::move(inputs), {},
                                    std::make_unique<SuggestClient>(std::make_shared<NetworkSuggestTransport>()), parent);
    return panel;
}

// Until the page has drawn two frames (its script retitles it then).
bool waitPainted(const Panel& panel, int timeoutMs = 20000)
{
    return waitUntil([&] { return panel.controller->webView().title() == QStringLiteral("painted"); }, timeoutMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    int runs = 10;
    int idleSeconds = 10;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--runs")
            runs = std::max(1, args[i + 1].toInt());
        if (args[i] == u"--idle-seconds")
            idleSeconds = std::max(1, args[i + 1].toInt());
    }

    QTemporaryDir folder;
    LoopbackSite site;
    if (!folder.isValid() || !site.start()) {
        std::fprintf(stderr, "cannot prepare the site\n");
        return 1;
    }
    site.respond = [](const LoopbackSite::Request&) {
        return LoopbackSite::Response::html(
            "<title>page</title><style>body{font:16px sans-serif;margin:40px}</style><h1>A static page</h1>"
            "<p>Some words to draw, and a list:</p><ul><li>one</li><li>two</li><li>three</li></ul>"
            "<script>requestAnimationFrame(function(){requestAnimationFrame(function(){document.title='painted'})})</script>");
    };
    auto stores = std::make_unique<WebDataStores>(folder.filePath(QStringLiteral("WebData")));
    QWebEngineProfile* profile = std::get<QWebEngineProfile*>(stores->profile(QStringLiteral("home"), {}));

    QWidget window;
    window.resize(1200, 800);
    auto* stack = new QStackedWidget(&window);
    stack->resize(window.size());
    window.show();

    // 1. A new panel paints its page: the first on a cold profile, then warm.
    std::vector<Panel> panels;
    Figures warm, loaded;
    double cold = 0;
    for (int i = 0; i < runs + 1; ++i) {
        QElapsedTimer timer;
        timer.start();
        Panel panel = makePanel(profile, QUrl(site.url(QStringLiteral("/p%1").arg(i))), stack);
        stack->addWidget(panel.view);
        stack->setCurrentWidget(panel.view);
        double loadedAt = 0;
        panel.controller->onNavigated = [&](const QUrl&, const std::optional<QString>&) { loadedAt = ms(timer); };
        if (!waitPainted(panel)) {
            QWidget* page = panel.controller->webView().widget();
            std::fprintf(stderr, "the page did not paint (title %s, visible %d, %dx%d, loading %d)\n",
                         qPrintable(panel.controller->title().value_or("-")), page && page->isVisible(),
                         page ? page->width() : -1, page ? page->height() : -1, panel.controller->isLoading());
            return 1;
        }
        if (i == 0)
            cold = ms(timer);
        else
            warm.values.push_back(ms(timer)), loaded.values.push_back(loadedAt);
        panel.controller->onNavigated = nullptr;
        panels.push_back(panel);
    }
    std::printf("new panel to painted page: cold profile %.1f ms; warm median %.1f ms, worst %.1f ms (%d panels); "
                "load finished at median %.1f ms\n",
                cold, warm.median(), warm.worst(), runs, loaded.median());
    // Keep four.
    while (panels.size() > 4) {
        delete panels.back().view;
        panels.pop_back();
    }
    pause(500);

    // 2. Switching among four panels: the longest turn of the event loop.
    Figures switches, switchCpu;
    for (int round = 0; round < runs * 4; ++round) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        stack->setCurrentWidget(panels[size_t(round % 4)].view);
        QCoreApplication::processEvents();
        switches.values.push_back(ms(timer));
        switchCpu.values.push_back(threadCpuMs() - cpu);
        pause(30);
    }
    std::printf("switching among four panels: median %.2f ms, worst %.2f ms per switch (main-thread CPU median %.2f ms, "
                "worst %.2f ms; %d switches)\n",
                switches.median(), switches.worst(), switchCpu.median(), switchCpu.worst(), runs * 4);

    // 3. An address-bar keystroke with 50 favourites, 10 closed pages and 200 ports.
    NavigatorPanelInputs large;
    large.projectName = QStringLiteral("orlo");
    PortGroups ports;
    for (int i = 0; i < 200; ++i)
        (i < 20 ? ports.inProject : ports.elsewhere).append({3000 + i, 1000 + i, QStringLiteral("server%1").arg(i), std::nullopt});
    large.ports = ports;
    for (int i = 0; i < 50; ++i)
        large.favorites.append({QStringLiteral("https://site%1.example.com/docs").arg(i), QStringLiteral("Site %1 docs").arg(i)});
    for (int i = 0; i < 10; ++i)
        large.recentlyClosed.append({QStringLiteral("https://closed%1.example.com/").arg(i), QStringLiteral("Closed %1").arg(i), {}});
    panels[0].view->setInputs(large);
    stack->setCurrentWidget(panels[0].view);
    QLineEdit* omnibox = panels[0].view->toolbar()->omnibox();
    omnibox->setFocus();
    omnibox->clear();
    pause(50);
    Figures keystrokes;
    const QString typed = QStringLiteral("site docs example");
    for (int round = 0; round < runs; ++round) {
        omnibox->selectAll();
        QTest::keyClick(omnibox, Qt::Key_Backspace);
        for (const QChar c : typed) {
            const double before = threadCpuMs();
            QTest::keyClick(omnibox, c.toLatin1());
            keystrokes.values.push_back(threadCpuMs() - before);
        }
    }
    std::printf("address-bar keystroke (50 favourites, 10 closed, 200 ports): main-thread CPU median %.3f ms, worst %.3f ms\n",
                keystrokes.median(), keystrokes.worst());
    panels[0].view->setInputs({});
    omnibox->clearFocus();

    // 4. A divider dragged beside a device frame.
    auto* split = new QSplitter(Qt::Horizontal);
    split->resize(1200, 800);
    auto* side = new QWidget(split);
    side->setMinimumWidth(100);
    Panel framed = makePanel(profile, QUrl(site.url(QStringLiteral("/framed"))), split);
    split->addWidget(framed.view);
    split->show();
    waitPainted(framed);
    framed.controller->setDevice(NavigatorDevice::iPhone16Pro());
    waitPainted(framed);
    Figures drags, dragCpu;
    for (int step = 0; step < runs * 20; ++step) {
        const int left = 150 + (step % 40) * 15;
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        split->setSizes({left, 1200 - left});
        split->repaint();
        QCoreApplication::processEvents();
        drags.values.push_back(ms(timer));
        dragCpu.values.push_back(threadCpuMs() - cpu);
    }
    std::printf("divider dragged beside a device frame: median %.2f ms, worst %.2f ms per frame (main-thread CPU median %.2f ms, "
                "worst %.2f ms; %d frames)\n",
                drags.median(), drags.worst(), dragCpu.median(), dragCpu.worst(), runs * 20);
    delete split;
    framed.controller.reset();

    // 5. Four idle panels on static pages: processor use of every process.
    pause(2000);
    const QList<qint64> tree = processTree();
    const QHash<qint64, qint64> ticksBefore = cpuTicks(tree);
    QElapsedTimer idle;
    idle.start();
    pause(idleSeconds * 1000);
    const double seconds = ms(idle) / 1000;
    const QList<qint64> treeAfter = processTree();
    const double percent =
        100.0 * double(ticksBetween(ticksBefore, cpuTicks(treeAfter))) / double(sysconf(_SC_CLK_TCK)) / seconds;
    std::printf("four idle panels on static pages: %.2f%% of one core, %lld processes together, over %.0f s\n", percent,
                qint64(tree.size()), seconds);

    // 6. Memory per further panel.
    const qint64 before = pssKiB(processTree());
    const int further = 4;
    for (int i = 0; i < further; ++i) {
        Panel panel = makePanel(profile, QUrl(site.url(QStringLiteral("/more%1").arg(i))), stack);
        stack->addWidget(panel.view);
        stack->setCurrentWidget(panel.view);
        waitPainted(panel);
        panels.push_back(panel);
    }
    pause(1500);
    const qint64 after = pssKiB(processTree());
    std::printf("memory per further panel: %.1f MiB (proportional set size of every process, %d panels added)\n",
                double(after - before) / 1024.0 / further, further);

    // The pages, then the profile; the engine lets go of the profile's files
    // a moment later, and only then can the folder go.
    panels.clear();
    qDeleteAll(stack->findChildren<NavigatorPanel*>(Qt::FindDirectChildrenOnly));
    stores.reset();
    pause(1000);
    return 0;
}
