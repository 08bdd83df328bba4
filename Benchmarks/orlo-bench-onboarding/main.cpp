// The first-start welcome's speed:
//  - start to welcome: the real application on a private Xvfb (1920×1080),
//    fresh support folder and home, timed from its process start until the
//    welcome window is mapped and holds the keyboard focus;
//  - frames: the fade-in and every page's cross-fade of a 1920×1080 welcome
//    (offscreen), each frame of the running animation rendered and timed;
//  - a login shell that takes 3 s per lookup: the longest gap of the main
//    thread while the agent step's pass runs (from the step on screen);
//  - a theme choice: from the click until the miniature and four workspace
//    windows have repainted.
//
//   orlo-bench-onboarding [--starts 10] [--only start|frames|shell|theme]

#include "Support/BenchmarkMeasures.h"
#include "../../Tests/Orlo/UI/Window/WindowFixture.h"
#include "Orlo/App/OnboardingCoordinator.h"
#include "Orlo/Onboarding/OnboardingFlow.h"
#include "Orlo/Onboarding/ThemeStepCard.h"
#include "Orlo/UI/Theme/ThemeStore.h"
#include "OrloShell/Launch/AgentAvailability.h"
#include "Support/XdotoolDriving.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orlo;
using namespace orlo::test;
using namespace std::chrono_literals;

namespace {

// Gives the integer that follows the flag, or the fallback when the flag is absent or is the last
// argument. A value that is no number becomes 0 through toInt, so "--starts abc" runs no start and
// its summary reads "none".
int option(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// Takes its values by copy because it sorts them. The median is the element at size / 2, the upper
// of the two middle ones for an even count: with 10 values it is the sixth smallest.
QString summary(std::vector<double> values)
{
    // An empty list is possible, as when every start timed out, and front() and back() below need
    // at least one value.
    if (values.empty())
        return QStringLiteral("none");
    std::sort(values.begin(), values.end());
    return QStringLiteral("median %1 ms, max %2 ms (min %3, n=%4)")
        .arg(values[values.size() / 2], 0, 'f', 2)
        .arg(values.back(), 0, 'f', 2)
        .arg(values.front(), 0, 'f', 2)
        .arg(values.size());
}

void print(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    // The sections run for seconds to minutes, so each result is flushed at once, even into a
    // pipe.
    std::fflush(stdout);
}

// Blocks until the tool ends, for at most 5 s. The result is empty when the tool could not start
// or printed nothing, and the trimming lets callers compare window ids as plain strings.
QString xdotool(const QString& display, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Start to a welcome that takes keys, ms; -1 when it never came.
double startToWelcome(const QString& display)
{
    // Declared before the process, so it is destroyed after it: the folder stays in place for as
    // long as the application runs.
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    // main may have put "offscreen" into this process's environment, which is copied here. The
    // application has to open a real X window, or the search below would find nothing.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("ORLO_SUPPORT_DIR"), dir.filePath(QStringLiteral("support")));
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.tovin.orlo.*=false"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    // Started before the launch, so creating the process counts towards the figure.
    clock.start();
    app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../Sources/Orlo/Orlo"), {});
    double took = -1;
    // Gives up after 20 s. Each turn runs one or two xdotool processes and then sleeps 5 ms, and
    // that sets how finely the moment is caught.
    while (clock.elapsed() < 20000) {
        const QString welcome = xdotool(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                  QStringLiteral("^Welcome to Orlo$")});
        // The search may print several ids, one per line, and the first is compared with the
        // focused window. The focus is asked for only once a visible window was found.
        if (!welcome.isEmpty() && xdotool(display, {QStringLiteral("getwindowfocus")}) == welcome.split('\n').first()) {
            took = clock.elapsed();
            break;
        }
        QThread::msleep(5);
    }
    app.terminate();
    // The application has to be gone before the next start, which uses the same display. It gets
    // 15 s to quit by itself before it is killed.
    if (!app.waitForFinished(15000))
        app.kill();
    return took;
}

// Renders the window at every 16 ms of an animation of `span` ms.
std::vector<double> frames(QWidget* window, int span)
{
    std::vector<double> times;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < span) {
        QElapsedTimer frame;
        frame.start();
        // repaint() draws before it returns, so the timer covers the whole frame; update() would
        // only queue it.
        window->repaint();
        times.push_back(frame.nsecsElapsed() / 1e6);
        // The pause counts from the end of the paint. With 4 ms frames the starts lie 20 ms apart,
        // and a span of 320 ms gives about 16 samples. The events handled meanwhile let the
        // animation move on.
        const qint64 until = run.elapsed() + 16;
        while (run.elapsed() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return times;
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before QApplication, which picks its platform plugin while being constructed. A
    // platform set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int starts = option(args, QStringLiteral("--starts"), 10);
    // "--only" without a name gives an empty string and so runs every section; an unknown name
    // matches no section.
    const QString only = args.contains(QStringLiteral("--only")) ? args.value(args.indexOf(QStringLiteral("--only")) + 1) : QString();

    if (only.isEmpty() || only == QLatin1String("start")) {
        bench::PrivateDisplay display;
        if (!display.start()) {
            print(QStringLiteral("start to welcome: no Xvfb"));
        } else {
            std::vector<double> times;
            // A start that timed out returns -1 and is left out, so the summary's n shows it: 10
            // starts with 2 time-outs print n=8.
            for (int i = 0; i < starts; ++i)
                if (const double took = startToWelcome(display.name); took >= 0)
                    times.push_back(took);
            print(QStringLiteral("start to welcome taking keys (Xvfb 1920x1080, fresh folder): %1").arg(summary(times)));
        }
    }

    if (only.isEmpty() || only == QLatin1String("frames")) {
        WindowFixture f;
        OnboardingCoordinator coordinator(*f.env, *f.windows, [](QWidget*) { return QString(); });
        coordinator.present();
        OnboardingWindow* window = coordinator.window();
        window->setGeometry(0, 0, 1920, 1080);
        window->show();
        print(QStringLiteral("fade-in frames (1920x1080): %1").arg(summary(frames(window, 1000))));
        std::vector<double> cross;
        // The samples of all four page changes go into one list, so the median and the maximum are
        // taken across the pages.
        for (int page = 0; page < 4; ++page) {
            coordinator.flow()->advance();
            const std::vector<double> these = frames(window, 320);
            cross.insert(cross.end(), these.begin(), these.end());
        }
        print(QStringLiteral("page cross-fade frames (1920x1080, welcome to space step): %1").arg(summary(cross)));
    }

    if (only.isEmpty() || only == QLatin1String("shell")) {
        QTemporaryDir dir;
        const QString shell = dir.filePath(QStringLiteral("slow-shell"));
        QFile script(shell);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nsleep 3\nexit 1\n");
        // Closing writes the text out, and Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        WindowFixture f({}, false, [shell](AppEnvironment::Services& s) {
            s.agentLookup = [shell](const AgentDescriptor& agent) { return AgentAvailability::locate(agent, shell); };
        });
        OnboardingCoordinator coordinator(*f.env, *f.windows, [](QWidget*) { return QString(); });
        coordinator.present();
        coordinator.window()->setGeometry(0, 0, 1920, 1080);
        coordinator.window()->show();
        coordinator.window()->settle();
        coordinator.flow()->advance(); // the agent step: a pass of two 3 s lookups
        coordinator.window()->settle();
        QCoreApplication::processEvents(); // the page is built and painted; the pass runs from here
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.elapsed();
        qint64 longest = 0;
        // 7 s leave room for two lookups of 3 s, one after the other, with 1 s to spare.
        while (clock.elapsed() < 7000) {
            // The 5 ms limit does not interrupt a handler that is already running. A lookup on
            // this thread would therefore show as a gap of about 3000 ms.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        }
        print(QStringLiteral("agent step over a 3 s login shell: longest main-thread gap %1 ms over 7 s").arg(longest));
    }

    if (only.isEmpty() || only == QLatin1String("theme")) {
        WindowFixture f;
        const Space space = f.space(QStringLiteral("Work"));
        f.project(space.id, QStringLiteral("harbour"));
        QList<WorkspaceWindow*> open;
        for (int i = 0; i < 4; ++i) {
            WorkspaceWindow* w = f.windows->openForProject(std::nullopt);
            w->resize(1200, 800);
            w->show();
            open.append(w);
        }
        OnboardingCoordinator coordinator(*f.env, *f.windows, [](QWidget*) { return QString(); });
        coordinator.present();
        coordinator.window()->setGeometry(0, 0, 1920, 1080);
        // Steps forward until the theme page is reached, so the number of pages before it does not
        // matter here.
        while (coordinator.flow()->page() != OnboardingPage::at(OnboardingStep::theme))
            coordinator.flow()->advance();
        coordinator.window()->settle();
        QCoreApplication::processEvents();
        auto* card = qobject_cast<ThemeStepCard*>(coordinator.window()->page());
        std::vector<double> times;
        // Neighbours differ, also from the last back to the first, so every choice after the first
        // names another theme than the one before. Five rounds give 20 samples.
        const QList<OrloTheme> order{OrloTheme::dark, OrloTheme::white, OrloTheme::glass, OrloTheme::system};
        for (int round = 0; round < 5; ++round) {
            for (OrloTheme theme : order) {
                QElapsedTimer clock;
                clock.start();
                card->choose(theme);
                card->preview()->repaint();
                for (WorkspaceWindow* w : open)
                    w->repaint();
                times.push_back(clock.nsecsElapsed() / 1e6);
                // Runs what the choice left queued outside the timed part, so that it does not
                // weigh on the next sample.
                QCoreApplication::processEvents();
            }
        }
        print(QStringLiteral("theme choice to repainted miniature and 4 windows: %1").arg(summary(times)));
    }
    return 0;
}
