// The views that lay out titles from outside, given hostile titles: a
// megabyte, a letter under 100,000 accents and a right-to-left override. For
// each view and title: the main thread's longest turn from making the view
// through its showing, first paints and a second of events, and a repaint.
// Each view is first made once with a plain title, whose figure is shown
// apart: what a view's first making costs once is not its title's.
//
//   orlo-bench-outside-text [--rounds 3] [--view "hand-off toast"]

#include "Support/HostileTitles.h"
#include "Support/OutsideTextViews.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace orlo;

namespace {

// The longest stretch between two runs of a zero-interval timer while events
// are processed for ms, and the time `work` itself took (one turn).
double longestTurn(const std::function<void()>& work, int ms)
{
    QElapsedTimer clock;
    clock.start();
    work();
    double longest = clock.nsecsElapsed() / 1e6;
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, double(now - last) / 1e6);
        last = now;
    });
    tick.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype roundsAt = args.indexOf(QStringLiteral("--rounds"));
    const int rounds = roundsAt >= 0 ? args.value(roundsAt + 1).toInt() : 3;
    const qsizetype viewAt = args.indexOf(QStringLiteral("--view"));
    const QString only = viewAt >= 0 ? args.value(viewAt + 1) : QString();

    const QList<std::pair<const char*, QString>> titles{
        {"1 MB", test::HostileTitles::megabyte()},
        {"e + 100,000 U+0301", test::HostileTitles::stackedAccents()},
        {"ctx U+202E gnp.exe U+202C", test::HostileTitles::overridden()},
    };
    const QList<test::OutsideTextViews::View> views = test::OutsideTextViews::all();

    std::printf("longest main-thread turn, worst of %d rounds (making, showing and a second of events; then a repaint)\n", rounds);
    for (const test::OutsideTextViews::View& view : views) {
        if (!only.isEmpty() && only != QLatin1String(view.name))
            continue;
        // What a view's first making costs once whatever its title (the web
        // engine's start, a locale's date patterns, fonts) is told apart: it
        // is made once with a plain title first.
        {
            QWidget host;
            host.resize(900, 600);
            const double first = longestTurn([&] {
                view.build(&host, QStringLiteral("Fix the build"))->show();
                host.show();
            }, 1000);
            std::printf("  %-34s %-28s %8.1f ms\n", view.name, "(first making, plain title)", first);
        }
        for (const auto& [titleName, title] : titles) {
            double worst = 0, repaint = 0;
            for (int round = 0; round < rounds; ++round) {
                QWidget host;
                host.resize(900, 600);
                QWidget* made = nullptr;
                worst = std::max(worst, longestTurn([&] {
                    made = view.build(&host, title);
                    made->show();
                    host.show();
                }, 1000));
                QElapsedTimer clock;
                clock.start();
                host.repaint();
                if (made->isWindow())
                    made->repaint();
                repaint = std::max(repaint, clock.nsecsElapsed() / 1e6);
            }
            std::printf("  %-34s %-28s %8.1f ms   repaint %7.1f ms\n", view.name, titleName, worst, repaint);
        }
    }
    return 0;
}
