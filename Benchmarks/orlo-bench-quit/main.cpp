// "Write Notes & Quit" with idle agent panels (the real Claude Code against
// the model stand-in, which answers at once): the time from the user's answer
// to the quit's completion (every asked agent filed its note, the panels were
// stopped, the event loop ended), median of several rounds.
//
//   orlo-bench-quit [--panels 8] [--rounds 3]

#include "Orlo/App/QuitController.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "Support/RealAgentEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

int option(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// One round: the panels opened and at rest, then the quit. The time in
// milliseconds, or a negative number when the round failed.
double round(int panels)
{
    RealAgentEnvironment setup;
    if (!setup.start())
        return -1;
    setup.model.setFallback(Reply::message(QStringLiteral("Ready.")));
    QList<Panel> opened;
    for (int i = 0; i < panels; ++i)
        opened.append(setup.open(QStringLiteral("Get ready %1").arg(i + 1)));
    for (const Panel& panel : std::as_const(opened))
        if (panel.id.isEmpty() || !setup.atRest(panel.id))
            return -2;
    // The agents are asked together and their requests arrive in no fixed
    // order: each conversation is answered by its own last step, as a model
    // would, loading the tool, calling it, then ending its turn.
    setup.model.setResponder([](const ModelApiStandIn::Request& request) -> std::optional<Reply> {
        if (!request.body.contains("Before we close:"))
            return std::nullopt;
        const QStringList called = request.lastToolCalls();
        if (called.contains(captureTool))
            return Reply::message(QStringLiteral("Filed."));
        if (called.contains(QStringLiteral("ToolSearch")))
            return Reply::toolCall(captureTool, {{"title", QStringLiteral("Note")}, {"next", "go on"}});
        return Reply::toolCall("ToolSearch", {{"query", "select:" + captureTool}, {"max_results", 1}});
    });

    int exits = 0;
    QuitController quit({[](const QString&, const QString&, const QStringList&) { return 0; }, [&exits] { ++exits; }, {}});
    quit.setWorkspace(setup.workspace());
    quit.setQuitHandoff(setup.environment->quitHandoff());
    AppEnvironment* environment = setup.environment.get();
    quit.notesAtRisk = [environment] { return environment->notesAtRisk(); };

    QElapsedTimer timer;
    timer.start();
    quit.requestQuit();
    const bool done = QTest::qWaitFor(
        [&] {
            // Declines the dialog Claude Code may offer, as the user would.
            setup.tick();
            return exits > 0;
        },
        120000);
    const double elapsed = double(timer.elapsed());
    int filed = 0;
    for (const Panel& panel : std::as_const(opened))
        if (const auto card = setup.environment->memoryCards()->latestCard(*panel.sessionId); card && *card)
            ++filed;
    std::printf("  round: %.0f ms, %d of %d notes filed%s\n", elapsed, filed, panels, done ? "" : " (timed out)");
    return done ? elapsed : -3;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int panels = option(args, QStringLiteral("--panels"), 8);
    const int rounds = option(args, QStringLiteral("--rounds"), 3);
    std::printf("Write Notes & Quit with %d idle Claude Code panels\n", panels);
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double time = round(panels);
        if (time < 0) {
            std::printf("  round failed (%.0f)\n", time);
            continue;
        }
        times.push_back(time);
    }
    if (times.empty())
        return 1;
    std::sort(times.begin(), times.end());
    std::printf("median %.0f ms (min %.0f, max %.0f, n=%zu)\n", times[times.size() / 2], times.front(), times.back(),
                times.size());
    return 0;
}
