// Measures the feedback pieces a user waits on:
//
//   orlo-bench-feedback [--rounds N]
//
// - the diagnostic report (assembled and rendered) over a workspace of 30
//   spaces and 300 panels;
// - the tracker's browser form address with three answers of 100 KB each
//   (cut to fit);
// - opening the feedback sheet, and one title keystroke in it;
// - usage counting switched on against a service that never answers: the
//   longest main-thread gap while the call waits out its time-out.
// Medians of N rounds (default 50) in milliseconds.

#include "OrloCore/Diagnostics/DiagnosticReport.h"
#include "OrloCore/Feedback/FeedbackDestination.h"
#include "OrloCore/Feedback/FeedbackTokenStore.h"
#include "OrloCore/Models/Workspace.h"
#include "OrloShell/Feedback/FeedbackModel.h"
#include "OrloShell/Feedback/UsageSignalReporter.h"
#include "Orlo/UI/Feedback/AppDiagnostics.h"
#include "Orlo/UI/Feedback/FeedbackSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orlo;

namespace {

// Takes its samples by value, so sorting leaves the caller's list in the order measured. An even
// count is not averaged: the upper of the two middle values is taken, so 50 samples give index 25,
// the 26th smallest. No samples give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs the work on the calling thread, one sample per run, with nanoseconds divided by 1e6 to give
// milliseconds. Whatever the callable builds and destroys inside itself counts towards its sample,
// so inputs that should not be measured have to be made before the call.
template <class Work>
double timeMedian(int rounds, Work work)
{
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(samples);
}

// The shape is fixed, so runs can be compared: 30 spaces of 2 projects of 5 panels make 60
// projects and 300 panels. The printed label repeats these totals as plain text and has to be
// changed along with the loop bounds.
Workspace bigWorkspace()
{
    Workspace workspace;
    for (int s = 0; s < 30; ++s) {
        Space space;
        space.id = QStringLiteral("space-%1").arg(s);
        space.name = QStringLiteral("Space %1").arg(s);
        // Ten of the 30 spaces get an identity, and they share three: multiples of 3 taken modulo
        // 9 leave only 0, 3 and 6, so spaces 0, 9, 18 and 27 all carry identity-0.
        if (s % 3 == 0)
            space.identityId = QStringLiteral("identity-%1").arg(s % 9);
        for (int p = 0; p < 2; ++p) {
            Project project;
            project.id = QStringLiteral("%1-%2").arg(s).arg(p);
            project.path = QStringLiteral("/home/ann/src/project-%1-%2").arg(s).arg(p);
            for (int n = 0; n < 5; ++n) {
                Panel panel;
                panel.id = QStringLiteral("%1-%2").arg(project.id).arg(n);
                // Panels 0, 2 and 4 of each project have a session, 180 in all; panel 4 also gets
                // a branch below, so 60 panels carry both and 120 carry neither.
                if (n % 2 == 0)
                    panel.sessionId = QStringLiteral("session-%1").arg(panel.id);
                if (n == 4)
                    panel.worktreeBranch = QStringLiteral("feature/%1").arg(panel.id);
                project.panels.append(panel);
            }
            space.projects.append(project);
        }
        workspace.spaces.append(space);
    }
    return workspace;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication is constructed, which is when Qt picks its platform plugin.
    // A platform already named in the environment is kept; an unset or empty one becomes
    // offscreen, so no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int rounds = 50;
    const QStringList args = app.arguments();
    // The flag counts only when a value follows it. Text that is not a number converts to 0 and is
    // raised to 1, so the medians always have at least one sample.
    if (const qsizetype at = args.indexOf(QStringLiteral("--rounds")); at >= 0 && at + 1 < args.size())
        rounds = std::max(1, args[at + 1].toInt());

    const Workspace workspace = bigWorkspace();
    // Gathering the contributors is timed together with assembling and rendering them; the
    // workspace is built once, outside the measurement.
    const double report = timeMedian(rounds, [&] {
        const auto contributors = DiagnosticContributors::all(workspace, QStringLiteral("dark"), true, false, 2, QStringLiteral("0.1.0"),
                                                              std::nullopt, QStringLiteral("Debian GNU/Linux 12 (bookworm) (6.1.0)"));
        const QString text = DiagnosticAssembler::assemble(contributors).rendered();
        Q_UNUSED(text);
    });
    std::printf("report over 30 spaces / 300 panels: %.3f ms\n", report);

    const FeedbackDestination destination(FeedbackEndpoints{QStringLiteral("https://github.com"), QStringLiteral("https://api.github.com"),
                                                            QStringLiteral("owner/repo"), {}, {}, {}, {}});
    const QString big = QString(100 * 1024, QLatin1Char('x'));
    const QMap<QString, QString> answers{{"description", big}, {"steps", big}, {"context", big}};
    const double address = timeMedian(rounds, [&] {
        const QUrl url = destination.newIssueURL(FeedbackKind::bug, answers, QStringLiteral("[Bug] Crash"));
        Q_UNUSED(url);
    });
    std::printf("form address, three 100 KB answers: %.3f ms\n", address);

    auto backend = std::make_shared<FakeFeedbackBackend>();
    auto tokens = std::make_shared<InMemoryFeedbackTokenStore>();
    QNetworkAccessManager client;
    // Makes a fresh set of services for each sheet, while the backend, token store, destination
    // and network client are captured by reference. Those locals must therefore outlive every
    // sheet made from it. The URL callbacks do nothing, so no browser opens during a run.
    const auto services = [&] {
        return FeedbackSheet::Services{
            [&](QObject* parent) {
                return new FeedbackModel(FeedbackKind::bug,
                                         {backend, tokens, destination, [](const QUrl&) {}, FeedbackClock::system()},
                                         FeedbackPrefill::environment(QStringLiteral("0.1.0"), std::nullopt, QStringLiteral("Debian")),
                                         parent);
            },
            [] { return DiagnosticContributorList(); },
            DeviceFlowPoller(QStringLiteral("x"), QUrl(QStringLiteral("https://github.com")), &client),
            destination,
            [](const QUrl&) {}};
    };
    // Sheets are capped at 20 however many rounds are asked for. Each one also gives ten keystroke
    // samples, so the default run has 20 openings and 200 keystrokes.
    std::vector<double> opens, keys;
    for (int i = 0; i < std::min(rounds, 20); ++i) {
        QElapsedTimer timer;
        timer.start();
        FeedbackSheet sheet(services());
        sheet.show();
        // Handles the events that show() left queued, so that work is part of the opening time.
        // The sheet's destruction at the end of the pass is not.
        QApplication::processEvents();
        opens.push_back(timer.nsecsElapsed() / 1e6);
        // The object name must stay that of a QLineEdit inside the sheet; findChild gives null for
        // any other.
        auto* title = sheet.findChild<QLineEdit*>(QStringLiteral("feedbackTitle"));
        for (const QChar letter : QStringLiteral("Crash when")) {
            timer.restart();
            // The key code is 0 because the line edit inserts the event's text, not its code.
            // sendEvent delivers at once; the processEvents call after it adds the updates the
            // keystroke queued.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(letter));
            QApplication::sendEvent(title, &press);
            QApplication::sendEvent(title, &release);
            QApplication::processEvents();
            keys.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    std::printf("sheet open to first paint: %.3f ms; title keystroke: %.3f ms\n", median(opens), median(keys));

    // A usage service that accepts the connection and never answers.
    QTcpServer silent;
    // Port 0 lets the system choose a free port, which serverPort() reads back for the service
    // address below. Listening on loopback keeps the call on this machine.
    silent.listen(QHostAddress::LocalHost, 0);
    // Keeps the switched-on setting out of the user's own settings. The folder is declared before
    // the QSettings that writes into it, so it is removed only after the settings object is gone.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("orlo.ini")), QSettings::IniFormat);
    settings.setValue(UsageSignalPolicy::enabledKey, true);
    UsageSignalReporter reporter(&settings,
                                 std::make_shared<SupabaseUsageBackend>(
                                     UsageSignalConfig{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())), QStringLiteral("k")},
                                     &client),
                                 QStringLiteral("machine"), QStringLiteral("0.1.0"), QStringLiteral("Debian"));
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    // A beat can fire only when the main thread gets back to its events, so a blocked thread shows
    // as a long gap between beats. Beats at 10, 11 and 48 ms give gaps of 1 and 37, and 37 is
    // kept. Counting starts from 0, so the time before the first beat is a gap too.
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start(1);
    QElapsedTimer call;
    call.start();
    reporter.appBecameActive(QDateTime::currentDateTimeUtc());
    // Covers only the time until the call returns; the wait for the service goes on in the event
    // loop below.
    const double callMs = call.nsecsElapsed() / 1e6;
    bool finished = false;
    QObject::connect(&reporter, &UsageSignalReporter::idle, [&] { finished = true; });
    // Running the events here drives both the beat and the network call. The limit is counted from
    // the start of the clock, so a printed end of about 8 s means the idle signal was not seen.
    while (!finished && clock.elapsed() < 8000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    std::printf("usage call on a silent service: start %.3f ms on the main thread, ended after %.1f s, longest main-thread gap %lld ms\n",
                callMs, clock.elapsed() / 1000.0, static_cast<long long>(longest));
    return 0;
}
