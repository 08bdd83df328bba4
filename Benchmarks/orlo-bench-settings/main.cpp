// Measures what a user waits on in the settings sheet:
//
//   orlo-bench-settings [--rounds N]
//
// - the sheet's first paint on each of its tabs (the route set, the sheet
//   made, shown and painted), and a switch between two tabs with its paint;
// - 30 spaces reordered one by one in the Spaces pane: the longest move with
//   the repaint that follows it (one frame);
// - the Accounts pane over 10 identities and a 5 MB `.claude.json` in the
//   home folder: the longest main-thread gap from showing the pane until its
//   cards are shown;
// - the release-notes sheet over 200 releases, made and painted.
// Medians of N rounds (default 10) in milliseconds, and the longest frame or gap.

#include "Support/BenchmarkMeasures.h"
#include "Orlo/UI/Window/WindowFixture.h"

#include "Orlo/App/SettingsWiring.h"
#include "Orlo/UI/Settings/IdentityManager.h"
#include "Orlo/UI/Settings/OrloSettingsView.h"
#include "Orlo/UI/Settings/ReleaseNotesView.h"
#include "Orlo/UI/Settings/SpacesSettingsPane.h"
#include "Orlo/UI/Sidebar/PanelRowLook.h"
#include "Orlo/UI/Window/WindowSheets.h"
#include "OrloCore/Releases/ReleaseNote.h"
#include "OrloShell/Launch/IdentityStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orlo;
using namespace orlo::test;

namespace {

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. With
// an even count it picks the upper of the two middle values: ten samples give index 5, the sixth
// smallest. An empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Goes through nanoseconds to keep fractions of a millisecond, which short steps such as a tab
// switch need.
double milliseconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The member order matters: the fixture is built first, from services(), and the density store
// then reads the settings of that fixture's environment. The window stays null until main() opens
// one, and sheet(), open() and close() all go through it, so they may be called only after that.
struct World {
    WindowFixture f{services()};
    PanelRowDensityStore density{*f.env->settings()};
    WorkspaceWindow* window = nullptr;

    WindowServices services()
    {
        WindowServices s;
        // Captures this while the fixture is still being built. The body reads f.env and density,
        // so it must not run before both members exist, and the World must stay at one address for
        // as long as a window can call it.
        s.makeSettings = [this](WindowSceneModel* model, QWidget* parent) {
            return SettingsWiring::factory(*f.env, &density)(model, parent);
        };
        return s;
    }

    // Looked up afresh at each call, because close() makes the sheet go away and the next open()
    // brings another. Null when no settings surface is present.
    OrloSettingsView* sheet() const
    {
        return qobject_cast<OrloSettingsView*>(window->sheets()->surface(QStringLiteral("settings")));
    }

    // The route set until the sheet for it is painted.
    double open(const SettingsRoute& route)
    {
        QElapsedTimer timer;
        timer.start();
        window->model()->setSettingsRoute(route);
        // Turns the event loop by hand until the sheet exists, has taken this route and is
        // visible; any one of these alone could hold too early for the sample.
        while (!sheet() || sheet()->route() != route || !sheet()->isVisible())
            QCoreApplication::processEvents();
        // repaint() paints before it returns, whereas update() would only queue the paint and
        // leave it out of the time.
        sheet()->repaint();
        return milliseconds(timer);
    }

    void close()
    {
        window->model()->setSettingsRoute(std::nullopt);
        // Waits until the sheet is really gone; otherwise the next open() could find the old one
        // and would not time the making of a new sheet.
        while (sheet())
            QCoreApplication::processEvents();
    }
};

QList<ReleaseNote> manyReleases(int count)
{
    QList<ReleaseNote> notes;
    // Counts down, so the newest release comes first: 200 gives 0.200.0 down to 0.1.0.
    for (int i = count; i > 0; --i) {
        ReleaseNote note{QStringLiteral("0.%1.0").arg(i), i, QStringLiteral("2026-01-01"), {}};
        note.categories = {{QStringLiteral("Features"), {QStringLiteral("A change that a user would read about, %1.").arg(i),
                                                         QStringLiteral("Another one, a little longer, that wraps in the sheet.")}},
                           {QStringLiteral("Fixes"), {QStringLiteral("A fix.")}}};
        notes.append(note);
    }
    return notes;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int rounds = 10;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--rounds")); at >= 0 && at + 1 < args.size())
        rounds = std::max(1, args.at(at + 1).toInt());

    QTemporaryDir home;
    // Set before the World is built, so that code looking up the home folder finds the temporary
    // one and not the user's own.
    qputenv("HOME", home.path().toUtf8());
    World world;
    std::vector<Space> spaces;
    for (int i = 0; i < 30; ++i)
        spaces.push_back(world.f.space(QStringLiteral("Space %1").arg(i)));
    world.f.project(spaces.front().id, QStringLiteral("alpha"));
    world.window = world.f.windows->open(WindowLaunchSpec{});
    world.window->show();
    QCoreApplication::processEvents();

    std::printf("settings sheet, medians of %d rounds (ms)\n", rounds);
    for (const SettingsPane pane : SettingsPanes::all()) {
        std::vector<double> samples;
        for (int i = 0; i < rounds; ++i) {
            samples.push_back(world.open(SettingsRoute{pane}));
            // Closed after each sample, outside the timed part, so that every round builds the
            // sheet again.
            world.close();
        }
        std::printf("  first paint %-14s %7.2f\n", qPrintable(SettingsPanes::rawValue(pane)), median(samples));
    }

    world.open(SettingsRoute{SettingsPane::appearance});
    std::vector<double> switches;
    for (int i = 0; i < rounds * 2; ++i) {
        // The sheet was opened on appearance, so the even rounds start by leaving it and each
        // select() is a real change of tab. Twice the rounds gives each direction its full number
        // of samples.
        const SettingsPane to = i % 2 ? SettingsPane::appearance : SettingsPane::notifications;
        QElapsedTimer timer;
        timer.start();
        world.sheet()->select(to);
        world.sheet()->repaint();
        switches.push_back(milliseconds(timer));
    }
    std::printf("  tab switch (appearance <-> notifications) %7.2f\n", median(switches));

    // Reordering: every space dropped in turn after the last one.
    world.sheet()->select(SettingsPane::spaces);
    auto* pane = qobject_cast<SpacesSettingsPane*>(world.sheet()->pane(SettingsPane::spaces));
    double longestMove = 0;
    std::vector<double> moves;
    for (int i = 0; i < 30; ++i) {
        // Read again for each move, since the last one changed the order: A B C becomes B C A, and
        // then B is first. After 30 moves the spaces are back in their starting order.
        const QList<Space> now = world.f.controller()->workspace().spaces;
        QElapsedTimer timer;
        timer.start();
        pane->moveSpace(now.first().id, now.last().id, false);
        // Lets the events queued by the move run before the repaint, so their cost counts towards
        // the frame.
        QCoreApplication::processEvents();
        world.sheet()->repaint();
        const double took = milliseconds(timer);
        moves.push_back(took);
        longestMove = std::max(longestMove, took);
    }
    std::printf("30 spaces reordered: median move %.2f ms, longest frame %.2f ms\n", median(moves), longestMove);
    world.close();

    // Accounts: 10 identities with an account each, a 5 MB home .claude.json.
    const QString root = world.f.controller()->identitiesRoot();
    for (int i = 0; i < 10; ++i) {
        const Result<Identity> identity = world.f.controller()->addIdentity(QStringLiteral("Account %1").arg(i));
        if (!identity.ok())
            continue;
        if (const std::optional<QString> dir = IdentityAgentDirs::configDir(*identity, AgentID::claudeCode, root)) {
            QDir().mkpath(*dir);
            writeFile(*dir + QStringLiteral("/.claude.json"), R"({"oauthAccount":{"emailAddress":"ann@example.com"}})");
        }
    }
    QByteArray big = R"({"oauthAccount":{"emailAddress":"me@example.com"},"projects":{)";
    // Each entry takes about 240 bytes, so some 22,000 of them reach the 5 MB. Each ends in a
    // comma, which is why an empty "end" entry follows to keep the JSON valid before the two
    // closing braces.
    for (int i = 0; big.size() < 5 * 1024 * 1024; ++i)
        big += QStringLiteral(R"("/home/me/src/p%1":{"history":["%2"]},)").arg(i).arg(QString(200, QLatin1Char('x'))).toUtf8();
    big += R"("end":{}}})";
    writeFile(home.path() + QStringLiteral("/.claude.json"), big);
    std::vector<double> gaps;
    for (int i = 0; i < rounds; ++i) {
        IdentityManager accounts(world.f.controller(), [] {});
        // Connected before the pane is shown, so the signal cannot come unnoticed and leave the
        // wait below without its end.
        QSignalSpy shown(&accounts, &IdentityManager::cardsShown);
        accounts.resize(780, 430);
        accounts.show();
        gaps.push_back(bench::longestGap([&] { return !shown.isEmpty(); }));
    }
    std::printf("accounts pane, 10 identities, 5 MB .claude.json: longest main-thread gap %.2f ms (median of rounds), worst %.2f ms\n",
                median(gaps), *std::max_element(gaps.begin(), gaps.end()));

    const QList<ReleaseNote> notes = manyReleases(200);
    std::vector<double> sheets;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Made after the timer starts, so building the view counts as well as painting it; its
        // destruction falls after the sample is taken. The two versions are the newest of the list
        // and one below its oldest, 0.1.0.
        ReleaseNotesView view(notes, QStringLiteral("0.200.0"), QStringLiteral("0.0.1"), std::nullopt, {});
        view.show();
        view.repaint();
        sheets.push_back(milliseconds(timer));
    }
    std::printf("release notes over 200 releases, shown: %.2f ms\n", median(sheets));
    return 0;
}
