// The agents views' speed: the new-panel tray's first frame and its entrance
// frames, a digit key to its action; the agents settings pane with 200
// custom agents (opening, a selection's redraw); Derive Next over an index of
// 1,000,000 messages (the tail read and rendering off the main thread, and
// the sheet's first frame after the click).
//
//   orlo-bench-agents-ui [messages in the index, default 1000000]

#include "Orlo/UI/Agents/AgentsSettingsView.h"
#include "Orlo/UI/Agents/DeriveNextSheet.h"
#include "Orlo/UI/NewPanel/NewPanelTray.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloShell/Accounts/AgentModelsStore.h"
#include "OrloShell/Companions/DeriveNextModel.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <future>

using namespace orlo;

namespace {

// Three sections run one after another on the main thread, each gathering wall-clock samples in
// milliseconds that report() reduces to a median, a p95 and a maximum through percentile(). Frames
// are painted into an image by paintFrame(), so no sample waits for a screen. The settings pane
// and the index share one temporary folder, which lasts until main() returns. Goals are printed
// beside the figures and never enforced: the exit code is 1 only when the index cannot be opened
// or filled.
double percentile(QList<double> values, double p)
{
    // Without this check an empty list would give the index -1 below.
    if (values.isEmpty())
        return 0;
    // The list came in by value, so sorting leaves the caller's samples in the order they were
    // taken.
    std::sort(values.begin(), values.end());
    // Picks the nearest rank, without interpolation. With 30 samples, p = 0.95 gives 0.95 * 29 +
    // 0.5 = 28.05, so index 28, the second largest; p = 0.5 gives index 15, and p = 1 the last.
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5))];
}

double milliseconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// Paints the widget into an image, as a frame would.
void paintFrame(QWidget& widget)
{
    // The image is sized in device pixels and then told the ratio, so the widget still draws in
    // its own coordinates: 220x160 at a ratio of 2 becomes 440x320 pixels.
    QImage image(widget.size() * widget.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(widget.devicePixelRatioF());
    image.fill(Qt::transparent);
    widget.render(&image);
}

void report(const char* what, const QList<double>& samples, double goal)
{
    std::printf("%-52s median %7.2f ms  p95 %7.2f ms  max %7.2f ms  (goal < %.0f ms)\n", what, percentile(samples, 0.5),
                percentile(samples, 0.95), percentile(samples, 1.0), goal);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, so the index is never asked to
    // be empty.
    const int messageCount = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000000;

    // ------------------------------------------------------------ the tray
    NewPanelTrayInputs inputs;
    inputs.agents = AgentTrayRow::rows({});
    for (int i = 0; i < 8; ++i)
        inputs.customAgents.append({QUuid::createUuid(), QStringLiteral("Agent %1").arg(i), "d", "i",
                                    CustomAgentRuntime::automatic, std::nullopt});
    inputs.showsPageSwitch = true;
    QList<double> firstFrames;
    QList<double> entranceFrames;
    QList<double> digits;
    for (int round = 0; round < 30; ++round) {
        // Counted afresh in each round, so exactly one call is expected. It is declared before the
        // tray, whose action refers to it, and so outlives it.
        int picked = 0;
        NewPanelTray::Actions actions;
        actions.onAgent = [&picked](AgentID) { ++picked; };
        QElapsedTimer first;
        // Started before the tray is constructed, so building it is part of the first frame's
        // time.
        first.start();
        NewPanelTray tray(actions);
        tray.setInputs(inputs);
        tray.resize(220, 160);
        tray.show();
        paintFrame(tray);
        firstFrames << milliseconds(first);
        // The entrance: a frame every 16 ms until the last row is in place.
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 360) {
            QElapsedTimer frame;
            frame.start();
            app.processEvents();
            paintFrame(tray);
            entranceFrames << milliseconds(frame);
            // Sleeps for what is left of the 16 ms, after the sample is taken: a frame of 5.7 ms
            // counts as 5 and sleeps 11. A slower frame would give a negative number, which the
            // unsigned argument of msleep() would turn into a huge wait, hence the floor of 0.
            QThread::msleep(std::max<qint64>(0, 16 - qint64(milliseconds(frame))));
        }
        QElapsedTimer digit;
        digit.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        // sendEvent() delivers before it returns, so the sample covers the whole handling and the
        // count can be checked right after.
        QApplication::sendEvent(&tray, &press);
        digits << milliseconds(digit);
        if (picked != 1)
            std::fprintf(stderr, "the digit did not reach its action\n");
    }
    std::printf("New-panel tray (2 agents, 8 custom agents), 30 openings\n");
    report("  first frame (build, show, paint)", firstFrames, 16);
    report("  entrance frames (events and paint)", entranceFrames, 16);
    report("  digit 1 to its action", digits, 16);

    // ------------------------------------------------------------ settings pane
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    {
        // This store exists only to fill the settings; each round below builds its own store over
        // the same settings object.
        CustomAgentsStore seed(&settings);
        for (int i = 0; i < 200; ++i)
            seed.save({QUuid::createUuid(), QStringLiteral("Custom agent %1").arg(i, 3, 10, QLatin1Char('0')),
                       QStringLiteral("Description %1").arg(i), AgentsSettingsView::defaultInstructions,
                       i % 3 == 0 ? CustomAgentRuntime::claude : CustomAgentRuntime::automatic, std::nullopt});
    }
    QList<double> opens;
    QList<double> selections;
    for (int round = 0; round < 10; ++round) {
        CustomAgentsStore store(&settings);
        // Discovery answers nothing here: only the views are timed.
        auto* models = new AgentModelsStore([](AgentID, const std::optional<QString>&, QObject*,
                                               std::function<void(AgentModelDiscoveryOutcome)>) {});
        // Started after the store is built, so reading the 200 agents into it is not counted as
        // opening the pane.
        QElapsedTimer open;
        open.start();
        AgentsSettingsView pane(&store, nullptr, models);
        pane.resize(860, 640);
        pane.show();
        paintFrame(pane);
        opens << milliseconds(open);
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer select;
            select.start();
            // 37 shares no factor with 200, so the 20 selections of a round are all different and
            // jump about the list: round 0 visits 0, 37, 74, 111, 148, 185, 22 and so on.
            pane.listSelected(store.agents().at((i * 37 + round) % 200).id);
            paintFrame(pane);
            selections << milliseconds(select);
        }
    }
    std::printf("Agents settings pane with 200 custom agents\n");
    report("  opening (build, show, first frame)", opens, 100);
    report("  a selection's redraw", selections, 16);

    // ------------------------------------------------------------ Derive Next
    QElapsedTimer filling;
    filling.start();
    auto index = SessionIndex::open(dir.filePath(QStringLiteral("index.sqlite3"))).valueOr(nullptr);
    if (!index) {
        std::fprintf(stderr, "the index would not open\n");
        return 1;
    }
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const int sessions = 100;
    // Integer division, at least 1: the default gives 10,000 messages per session, while an
    // argument of 150 gives 1 each, 100 in all. The heading therefore prints the product and not
    // the argument.
    const int perSession = std::max(1, messageCount / sessions);
    for (int s = 0; s < sessions; ++s) {
        const QString id = QStringLiteral("session-%1").arg(s);
        // One transaction holds a whole session. The first write that fails ends the lambda with
        // its status, and the run stops below.
        const Status written = index->transaction([&]() -> Status {
            if (Status status = index->upsertSession(id, QStringLiteral("/work/app"), start, {}, {}, {}, {}); !status.ok())
                return status;
            // Roles alternate from user, the times are one second apart, and the padding grows
            // from 0 to 699 characters before it starts again.
            for (int m = 0; m < perSession; ++m) {
                if (Status status = index->insertMessage(id, m % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                                         QStringLiteral("Message %1 of %2: %3").arg(m).arg(id).arg(QString(m % 700, u'x')),
                                                         start.addSecs(m));
                    !status.ok())
                    return status;
            }
            return Status::success();
        });
        if (!written.ok()) {
            std::fprintf(stderr, "filling the index failed: %s\n", qPrintable(written.reason()));
            return 1;
        }
    }
    std::printf("Derive Next over an index of %d messages (%d sessions; filled in %.1f s)\n", perSession * sessions,
                sessions, filling.elapsed() / 1000.0);
    QList<double> tails;
    for (int round = 0; round < 30; ++round) {
        // Rounds 0 to 29 read sessions 0, 3, 6 up to 87, so no session is read twice.
        const QString id = QStringLiteral("session-%1").arg(round * 3 % sessions);
        std::promise<double> done;
        std::thread worker([&] {
            QElapsedTimer timer;
            timer.start();
            const Result<TranscriptPage> page = index->transcriptTail(id, DeriveNextContext::messageLimit);
            const QString rendered = page ? DeriveNextContext::render(*page) : QString();
            // A failed read and an empty rendering both become -1, a value no real timing can
            // have.
            done.set_value(rendered.isEmpty() ? -1 : milliseconds(timer));
        });
        // The thread uses locals of this round by reference, so it must end before they go; the
        // promise is then already filled.
        worker.join();
        tails << done.get_future().get();
    }
    report("  tail read and rendering, off the main thread", tails, 50);
    QList<double> sheets;
    for (int round = 0; round < 20; ++round) {
        DeriveNextModel model([](const DeriveNextInput&) {
            QThread::msleep(200);
            return DeriveNextResult{DeriveNextResult::Failed{QStringLiteral("stopped")}};
        });
        QElapsedTimer click;
        click.start();
        DeriveNextInput input;
        input.sessionId = QStringLiteral("session-1");
        input.index = index.get();
        // The model starts before the sheet is built, so the sample covers starting it, building
        // the sheet and painting it.
        model.start(input);
        DeriveNextSheet sheet(&model, {DeriveNextProvenance::Derived{QStringLiteral("Claude Code")}}, true);
        sheet.show();
        paintFrame(sheet);
        sheets << milliseconds(click);
        QElapsedTimer wait;
        wait.start();
        // Lets the model finish, for at most 2 s, before it is destroyed and the next round
        // begins. The sample is already taken, so this wait is not in it.
        while (model.isRunning() && wait.elapsed() < 2000)
            app.processEvents(QEventLoop::AllEvents, 20);
    }
    report("  the click to the sheet's first frame", sheets, 16);
    return 0;
}
