// A divider dragged across four panes whose terminals stream output: frame
// times, the resizes that reach each terminal per second, and the sizes after
// release; then project and page switches, counting panel widgets made.
//
//   orlo-bench-panes [seconds of dragging, default 3]

#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Launch/PanelLaunchSpec.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Orlo/UI/Panes/PaneGridView.h"
#include "Orlo/UI/Panes/PanelCarousel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

using namespace orlo;

namespace {

// The shell loop is already running when the controller is returned, so output streams from the
// first moment the view is on screen. Each round prints 50 lines and sleeps 10 ms, which caps a
// terminal below 5,000 lines a second.
std::unique_ptr<TerminalPanelController> streaming(const QString& id)
{
    auto controller = std::make_unique<TerminalPanelController>(id, id);
    PanelLaunchSpec spec;
    spec.executable = QStringLiteral("/bin/sh");
    spec.args = {QStringLiteral("-c"), QStringLiteral("while :; do seq 1 50; sleep 0.01; done")};
    spec.environment = {QStringLiteral("HOME=") + QDir::homePath(), QStringLiteral("LANG=C.UTF-8"),
                        QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color")};
    spec.currentDirectory = QDir::tempPath();
    controller->start(spec);
    return controller;
}

// Counts the resizes each terminal receives, with their times.
class ResizeCounter : public QObject {
public:
    QElapsedTimer clock;
    // Keyed by the watched object, with times in nanoseconds on clock. Entries are appended as
    // events arrive, so each list is ascending. clock must be started before the filter is
    // installed, since an unstarted QElapsedTimer gives no usable time.
    std::map<QObject*, QList<qint64>> resizes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            resizes[watched].append(clock.nsecsElapsed());
        // Returning false lets the resize go on to the terminal, so counting does not change what
        // is measured.
        return false;
    }
};

// Takes a global point and maps it to the target at the moment of sending, because the divider may
// have moved since the last event. sendEvent is synchronous: the handler has finished on return,
// which is why the event can live on the stack.
void mouse(QWidget* target, QEvent::Type type, QPoint global)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform warns at every window; nothing else is dropped.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        // An installed handler replaces Qt's own printing, so the messages that are kept have to
        // be formatted and written here.
        if (!message.contains(QLatin1String("propagateSizeHints")))
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    });
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 3.0;

    std::map<QString, std::unique_ptr<TerminalPanelController>> controllers;
    int widgetRequests = 0;
    PaneServices services;
    // operator[] makes an empty slot at the first request for an id, and the reference lets the
    // new controller be stored in it. Later requests return the same view, so a shell survives
    // page and project switches. The counter rises on repeated requests too.
    services.panelWidget = [&](const Panel& panel) -> QWidget* {
        ++widgetRequests;
        auto& controller = controllers[panel.id];
        if (!controller)
            controller = streaming(panel.id);
        return controller->terminalView();
    };

    PanelViewState state;
    PanelCarousel carousel(&state, services, PageFactory{});
    carousel.resize(1600, 1000);
    carousel.show();
    // panels must not be empty, since its first entry becomes the active panel.
    const auto makeProject = [](const QString& id, const QStringList& panels) {
        Project project;
        project.id = id;
        project.path = QDir::tempPath();
        for (const QString& panel : panels)
            project.panels.append(Panel{.id = panel, .kind = PanelKind::shell, .title = panel});
        project.activePanelId = panels.first();
        return project;
    };
    const Project first = makeProject("one", {"a", "b", "c", "d"});
    const Project second = makeProject("two", {"e", "f", "g", "h"});
    carousel.setProject(first);
    state.createGrid("a", "b", first.id);
    state.openInSplit("c", first.id, std::nullopt);
    // b takes the focus after c has been opened, so that d is opened with b in focus.
    state.focusPaneShowing("b", first.id);
    state.openInSplit("d", first.id, std::nullopt);
    PaneGridView* view = carousel.gridView();
    QElapsedTimer warm;
    warm.start();
    // Half a second of events lets the first layout settle and the shells start before anything is
    // counted. The code below also relies on all four panels having been asked for by then,
    // because it dereferences their controllers.
    while (warm.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 20);

    ResizeCounter counter;
    counter.clock.start();
    for (const QString& id : QStringList{"a", "b", "c", "d"})
        controllers[id]->terminalView()->installEventFilter(&counter);

    // Drag the vertical divider back and forth, a move every 4 ms.
    PaneDivider* divider = view->verticalDivider();
    // Moves are offsets from this one fixed global point, so rounding cannot add up while the
    // divider moves.
    const QPoint grip = divider->mapToGlobal(divider->rect().center());
    mouse(divider, QEvent::MouseButtonPress, grip);
    QList<double> frames;
    QElapsedTimer drag;
    drag.start();
    int step = 0;
    const qint64 dragStart = counter.clock.nsecsElapsed();
    while (drag.elapsed() < seconds * 1000) {
        // A triangle wave with a period of 500 moves: dx is -120 at step 0, 5 at step 125 and 130
        // at step 250, then runs back. At 4 ms a move, one period takes at least 2 s.
        const double phase = (step++ % 500) / 500.0;
        const int dx = int(500 * (phase < 0.5 ? phase : 1 - phase)) - 120;
        QElapsedTimer frame;
        frame.start();
        mouse(divider, QEvent::MouseMove, grip + QPoint(dx, 0));
        app.processEvents(QEventLoop::AllEvents);
        // Grabbing renders the whole window into a pixmap, which puts the painting inside the
        // measured frame.
        carousel.grab();
        frames.append(frame.nsecsElapsed() / 1e6);
        // The rest of the 4 ms slot goes to terminal output and is not part of the frame time. A
        // frame that took longer is followed by the next one at once.
        while (frame.nsecsElapsed() < 4'000'000)
            app.processEvents(QEventLoop::AllEvents, 1);
    }
    const qint64 dragEnd = counter.clock.nsecsElapsed();
    // The release lands at an offset of its own, after dragEnd was taken, so the sizes checked
    // below have to come from the release and not from the last move.
    mouse(divider, QEvent::MouseButtonRelease, grip + QPoint(77, 0));
    app.processEvents();

    std::printf("divider drag over 4 streaming terminals, %.1f s, %lld moves\n", seconds, (long long)frames.size());
    std::printf("  frame (move + layout + paint of the window): median %.2f ms, p95 %.2f ms, worst %.2f ms\n",
                percentile(frames, 0.5), percentile(frames, 0.95), percentile(frames, 1.0));
    for (const QString& id : QStringList{"a", "b", "c", "d"}) {
        QObject* terminal = controllers[id]->terminalView();
        const QList<qint64>& times = counter.resizes[terminal];
        int during = 0;
        int worstSecond = 0;
        for (qint64 t : times) {
            if (t < dragStart || t > dragEnd)
                continue;
            ++during;
            // Each resize opens its own window of one second, so the busiest second is found at
            // any offset. Resizes at 0.9, 1.1 and 1.5 s count as 3, where whole seconds would
            // split them into 1 and 2.
            const int inSecond = int(std::count_if(times.begin(), times.end(),
                                                   [&](qint64 u) { return u >= t && u < t + 1'000'000'000; }));
            worstSecond = std::max(worstSecond, inSecond);
        }
        const Pane pane = *view->grid().paneShowing(id);
        // The card margin and one more pixel come off every side, and toRect rounds to whole
        // pixels. geometry() is relative to the parent, so the comparison below checks the
        // position as well as the size.
        const QRect expected = view->paneRect(pane)
                                   .adjusted(PaneGridView::cardMargin + 1, PaneGridView::cardMargin + 1,
                                             -PaneGridView::cardMargin - 1, -PaneGridView::cardMargin - 1)
                                   .toRect();
        const QWidget* widget = controllers[id]->terminalView();
        std::printf("  terminal %s: %d resizes during the drag (%.1f/s, worst 1 s window %d), final %dx%d %s\n",
                    qPrintable(id), during, during / seconds, worstSecond, widget->width(), widget->height(),
                    widget->geometry() == expected ? "exact" : "NOT EXACT");
    }

    // Project and page switches.
    const int requestsBefore = widgetRequests;
    QElapsedTimer switching;
    switching.start();
    // Even rounds show the second project and odd ones the first, so every round is a real switch
    // and the last ends on the first project. Events are processed after each call so that each
    // switch is handled on its own.
    for (int i = 0; i < 20; ++i) {
        carousel.setProject(i % 2 ? first : second);
        app.processEvents();
        carousel.step(1);
        app.processEvents();
        carousel.step(-1);
        app.processEvents();
    }
    std::printf("20 project switches with page steps: %lld ms; panel widgets asked for: %d before, %d after (8 panels)\n",
                (long long)switching.elapsed(), requestsBefore, widgetRequests);
    return 0;
}
