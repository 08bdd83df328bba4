/*
 * Exercises small sidebar pieces mainly by feeding plain values to static functions and comparing
 * what comes back, and drives two real widgets, the worktree sheet and the running dot, through
 * the event loop. Where a slot has a partner ending in _data, Qt Test runs the partner first to
 * fill a table and then runs the slot once per row, so the column names in addColumn and QFETCH
 * have to agree. Some slots reuse one panel, store or set of counters from step to step, and there
 * the order of the statements is part of the test.
 */
#include "Orlo/UI/Sidebar/PanelRowLook.h"
#include "Orlo/UI/Sidebar/ProjectActivity.h"
#include "Orlo/UI/Sidebar/SidebarLaunches.h"
#include "Orlo/UI/Sidebar/SidebarWalk.h"
#include "Orlo/UI/Sidebar/WorktreeSheet.h"

#include <QLineEdit>
#include <QPushButton>

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

// Table columns store and fetch their cells by metatype, so the types used in addColumn and QFETCH
// are registered here. The macro has to stand outside any namespace, which is why the names are
// fully qualified despite the using directive.
Q_DECLARE_METATYPE(std::optional<orlo::SidebarStop>)
Q_DECLARE_METATYPE(orlo::ProjectActivity::Summary)
Q_DECLARE_METATYPE(orlo::PanelRowAppearance::Facts)
Q_DECLARE_METATYPE(orlo::AgentID)

// The sidebar's keyboard walk, the row density preference, the glyph colours,
// shortened checkout paths and the running-command dot.
class SidebarPiecesTest : public QObject {
    Q_OBJECT

private slots:
    // Flattens projects into one list of panel and project pairs, in project order and then panel
    // order. A project without panels adds nothing: "empty" leaves no gap between a2 and w1.
    void walk()
    {
        const QList<SidebarWalk::ProjectRows> projects{{"api", {"a1", "a2"}}, {"empty", {}}, {"web", {"w1"}}};
        const QList<SidebarStop> all = SidebarWalk::stops(projects, {});
        QCOMPARE(all, (QList<SidebarStop>{{"a1", "api"}, {"a2", "api"}, {"w1", "web"}}));
        // Projects named in the second argument are skipped with all their panels, so naming "api"
        // leaves only w1.
        QCOMPARE(SidebarWalk::stops(projects, {"api"}), (QList<SidebarStop>{{"w1", "web"}}));
        QVERIFY(SidebarWalk::stops(projects, {"api", "empty", "web"}).isEmpty());
    }

    void steps_data()
    {
        QTest::addColumn<std::optional<SidebarStop>>("current");
        QTest::addColumn<int>("step");
        QTest::addColumn<std::optional<SidebarStop>>("expected");
        // The three stops must match the list built in steps(), where a1, a2 and w1 have indexes
        // 0, 1 and 2. From w1 a step of 1 would reach 3, which wraps to 0 and gives a1.
        const SidebarStop a1{"a1", "api"}, a2{"a2", "api"}, w1{"w1", "web"};
        QTest::newRow("next") << std::optional(a1) << 1 << std::optional(a2);
        QTest::newRow("past the last wraps") << std::optional(w1) << 1 << std::optional(a1);
        QTest::newRow("before the first wraps") << std::optional(a1) << -1 << std::optional(w1);
        // Without a current stop the sign of the step picks the end to start from: -1 lands on w1,
        // while 1 lands on a1.
        QTest::newRow("none, backward: last") << std::optional<SidebarStop>() << -1 << std::optional(w1);
        QTest::newRow("none, forward: first") << std::optional<SidebarStop>() << 1 << std::optional(a1);
        // This stop is not in the list, as happens when its project is folded while it is current.
        // It is treated like having no current stop, so a forward step gives a1.
        QTest::newRow("collapsed current: first") << std::optional(SidebarStop{"x", "hidden"}) << 1 << std::optional(a1);
    }
    void steps()
    {
        QFETCH(std::optional<SidebarStop>, current);
        QFETCH(int, step);
        QFETCH(std::optional<SidebarStop>, expected);
        const QList<SidebarStop> stops{{"a1", "api"}, {"a2", "api"}, {"w1", "web"}};
        QCOMPARE(SidebarWalk::target(stops, current, step), expected);
        // With no stops there is nothing to wrap around, so each row must give no target here
        // whatever its current stop and step.
        QCOMPARE(SidebarWalk::target({}, current, step), std::nullopt);
    }

    // The density is read once and written only on a real change.
    void density()
    {
        // Declared before the settings so that it is destroyed after them: QSettings writes
        // pending changes when it is destroyed, and the folder must still exist then.
        QTemporaryDir dir;
        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        {
            PanelRowDensityStore store(settings);
            QCOMPARE(store.density(), PanelRowDensity::collapsed);
            // Setting the density it already has must not touch the settings, so a default does
            // not end up stored as if it had been chosen.
            store.setDensity(PanelRowDensity::collapsed);
            QVERIFY(!settings.contains(PanelRowDensityStore::key));
            // The spy starts after the call that changes nothing, so the count of 1 belongs to the
            // switch to expanded alone.
            QSignalSpy changed(&store, &PanelRowDensityStore::densityChanged);
            store.setDensity(PanelRowDensity::expanded);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(settings.value(PanelRowDensityStore::key).toString(), QString("expanded"));
        }
        // A fresh store over the same settings has to read the choice back. The value is stored as
        // a word, so the spelling "expanded" is part of the saved format and renaming it would
        // lose existing choices.
        QCOMPARE(PanelRowDensityStore(settings).density(), PanelRowDensity::expanded);
        // An unknown word falls back to collapsed, and so does the number 2 further down, so a
        // damaged or foreign value still yields a usable density.
        settings.setValue(PanelRowDensityStore::key, "wide");
        QCOMPARE(PanelRowDensityStore(settings).density(), PanelRowDensity::collapsed);
        settings.setValue(PanelRowDensityStore::key, 2);
        QCOMPARE(PanelRowDensityStore(settings).density(), PanelRowDensity::collapsed);
    }

    // The plain tone hands back the caller's secondary colour, and faded keeps its channels and
    // lowers only the opacity.
    void colours()
    {
        using Tone = PanelRowAppearance::Tone;
        const QColor secondary(100, 100, 100);
        QCOMPARE(PanelRowAppearance::color(Tone::plain, secondary), secondary);
        const QColor faded = PanelRowAppearance::color(Tone::faded, secondary);
        // QColor::rgb() reports an opaque value whatever the alpha is, so this compares the
        // channels alone and the opacity needs its own check.
        QCOMPARE(faded.rgb(), secondary.rgb());
        QCOMPARE(faded.alphaF(), 0.45f);
        QCOMPARE(PanelRowAppearance::color(Tone::amber, secondary), QColor::fromRgbF(0.98f, 0.72f, 0.22f));
        // Faded is left out of the loop because its channels equal those of plain; adding it would
        // still give six distinct values, not seven.
        QSet<QRgb> distinct;
        for (Tone tone : {Tone::green, Tone::orange, Tone::purple, Tone::red, Tone::amber, Tone::plain})
            distinct.insert(PanelRowAppearance::color(tone, secondary).rgb());
        QCOMPARE(distinct.size(), 6);
    }

    // The glyph's tone, first match winning, and the running-command dot.
    void glyphs_data()
    {
        using Tone = PanelRowAppearance::Tone;
        using State = NotchActivityItem::State;
        using Facts = PanelRowAppearance::Facts;
        // Kind and tone are enums carried as int, which spares them a metatype declaration;
        // glyphs() casts the kind back and compares the tone as int.
        QTest::addColumn<int>("kind");
        QTest::addColumn<Facts>("facts");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("tone");
        QTest::addColumn<bool>("dot");
        // Sets only the four facts that the agent rows vary. Everything else keeps the default of
        // Facts, including the symbol, so these rows show "sparkle".
        const auto agent = [](bool running, bool live, bool flagged, std::optional<State> state) {
            Facts f;
            f.isRunning = running;
            f.isLiveSession = live;
            f.needsAttention = flagged;
            f.sessionState = state;
            return f;
        };
        const int a = int(PanelKind::agent), s = int(PanelKind::shell), b = int(PanelKind::browser);
        QTest::newRow("approval beats everything") << a << agent(false, true, true, State{State::AwaitingApproval{}}) << "sparkle" << int(Tone::orange) << false;
        // A working state is matched before the attention flag, so the glyph stays green although
        // the panel is flagged.
        QTest::newRow("working and flagged") << a << agent(true, false, true, State{State::Working{}}) << "sparkle" << int(Tone::green) << false;
        QTest::newRow("asking") << a << agent(true, true, false, State{State::Asking{}}) << "sparkle" << int(Tone::purple) << false;
        QTest::newRow("stalled") << a << agent(true, true, false, State{State::Stalled{}}) << "sparkle" << int(Tone::amber) << false;
        // Done does not settle the tone by itself: with the process stopped, the flag gives
        // orange, and in the next row, where only the flag differs, the glyph fades.
        QTest::newRow("done, stopped, flagged") << a << agent(false, false, true, State{State::Done{}}) << "sparkle" << int(Tone::orange) << false;
        QTest::newRow("done, stopped") << a << agent(false, false, false, State{State::Done{}}) << "sparkle" << int(Tone::faded) << false;
        // Without a session state the live flag decides: a running agent is green when its session
        // is live and plain when it is not.
        QTest::newRow("no state, live session") << a << agent(true, true, false, std::nullopt) << "sparkle" << int(Tone::green) << false;
        QTest::newRow("no state, not live") << a << agent(true, false, false, std::nullopt) << "sparkle" << int(Tone::plain) << false;
        // A shell ignores session facts: it is marked live and errored here, yet stays plain. The
        // row stores a copy, so changing this object afterwards does not alter the row already
        // added.
        Facts shell;
        shell.isRunning = true;
        shell.isBusy = true;
        shell.isLiveSession = true;
        shell.sessionState = State{State::Errored{}};
        QTest::newRow("busy shell") << s << shell << "terminal" << int(Tone::plain) << true;
        // The shell is still marked busy, but the dot needs a running process as well, so it
        // disappears and the glyph fades.
        shell.isRunning = false;
        QTest::newRow("stopped shell") << s << shell << "terminal" << int(Tone::faded) << false;
        Facts driven;
        driven.isDriven = true;
        QTest::newRow("driven browser") << b << driven << "cursorarrow.click" << int(Tone::green) << false;
        // Same facts as "no state, not live", so the tone stays plain and only the symbol changes.
        Facts codex = agent(true, false, false, std::nullopt);
        codex.agentSymbol = "chevron.left.forwardslash.chevron.right";
        QTest::newRow("agent's own symbol") << a << codex << "chevron.left.forwardslash.chevron.right" << int(Tone::plain) << false;
    }
    void glyphs()
    {
        QFETCH(int, kind);
        QFETCH(PanelRowAppearance::Facts, facts);
        QFETCH(QString, symbol);
        QFETCH(int, tone);
        QFETCH(bool, dot);
        const PanelRowAppearance look = PanelRowAppearance::make(PanelKind(kind), facts);
        QCOMPARE(look.symbol, symbol);
        QCOMPARE(int(look.tone), tone);
        QCOMPARE(look.showsRunningDot, dot);
    }

    // One panel is changed step by step, so each check builds on the fields set before it. An
    // agent without a model has no caption.
    void modelCaptions()
    {
        Panel panel;
        panel.kind = PanelKind::agent;
        QCOMPARE(PanelModelLabel::text(panel), std::nullopt);
        // No location is stored yet, so the place is read from the model name: this one ends in
        // "-cloud", while "qwen3:8b" below counts as local.
        panel.modelId = "gpt-oss:120b-cloud";
        QCOMPARE(PanelModelLabel::text(panel), std::optional<QString>("gpt-oss:120b-cloud · Ollama Cloud"));
        panel.modelId = "qwen3:8b";
        QCOMPARE(PanelModelLabel::text(panel), std::optional<QString>("qwen3:8b · local"));
        panel.modelLocation = OllamaModelLocation::cloud; // a stored location wins over the name
        QCOMPARE(PanelModelLabel::text(panel), std::optional<QString>("qwen3:8b · Ollama Cloud"));
        // The model and its location are still set, yet a shell shows no caption, because the kind
        // is what rules it out.
        panel.kind = PanelKind::shell;
        QCOMPARE(PanelModelLabel::text(panel), std::nullopt);
    }

    void abbreviations_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no home") << "/home/ann/src" << "" << "/home/ann/src";
        QTest::newRow("home itself") << "/home/ann" << "/home/ann" << "~";
        QTest::newRow("inside") << "/home/ann/src/app" << "/home/ann" << "~/src/app";
        // The home folder only matches up to a path separator. A bare prefix test would accept
        // "/home/anna/src" for "/home/ann" and turn it into "~a/src".
        QTest::newRow("sibling with a longer name") << "/home/anna/src" << "/home/ann" << "/home/anna/src";
        QTest::newRow("elsewhere") << "/srv/app" << "/home/ann" << "/srv/app";
    }
    void abbreviations()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        QCOMPARE(PanelCheckoutPresentation::abbreviate(path, home), expected);
    }

    void activity_data()
    {
        QTest::addColumn<QList<PanelActivity>>("panels");
        QTest::addColumn<ProjectActivity::Summary>("expected");
        using S = ProjectActivity::Summary;
        // Passes one flag to both of the last two fields, so the agent rows cannot tell them
        // apart. The shell rows below set them separately.
        const auto agent = [](std::optional<QString> session, bool controller, bool busy) {
            return PanelActivity{PanelKind::agent, session, controller, busy, busy};
        };
        QTest::newRow("nothing") << QList<PanelActivity>{} << S{};
        // Both shells have a controller and differ in the last two fields, which are swapped. Only
        // the one whose last field is true is counted, giving 1 shell.
        QTest::newRow("running shell, idle shell")
            << QList<PanelActivity>{{PanelKind::shell, {}, true, false, true}, {PanelKind::shell, {}, true, true, false}}
            << S{1, 0, false};
        QTest::newRow("browsers never count") << QList<PanelActivity>{{PanelKind::browser, QString("live"), true, true, true}}
                                              << S{0, 0, false};
        // With a controller present its own activity decides, so a session in the live set does
        // not count once the agent has exited. In the next row there is no controller, and the
        // live session alone makes the count 1.
        QTest::newRow("exited agent with a live session") << QList<PanelActivity>{agent(QString("live"), true, false)}
                                                          << S{0, 0, false};
        QTest::newRow("agent live by its session alone") << QList<PanelActivity>{agent(QString("live"), false, false)}
                                                         << S{0, 1, false};
        QTest::newRow("no controller, no session") << QList<PanelActivity>{agent({}, false, false)} << S{0, 0, false};
        // Attention is worked out apart from the counts: this agent adds nothing to them but still
        // raises the flag.
        QTest::newRow("flagged but not counted") << QList<PanelActivity>{agent(QString("flagged"), true, false)}
                                                 << S{0, 0, true};
        // Panels are counted, not distinct sessions, so two panels sharing "live" give 2.
        QTest::newRow("two panels of one session")
            << QList<PanelActivity>{agent(QString("live"), true, true), agent(QString("live"), true, true)} << S{0, 2, false};
    }
    void activity()
    {
        QFETCH(QList<PanelActivity>, panels);
        QFETCH(ProjectActivity::Summary, expected);
        // The live and flagged sets are the same for each row, so a row chooses its case by using
        // "live" or "flagged" as its session name.
        QCOMPARE(ProjectActivity::summary(panels, {"live"}, {"flagged"}), expected);
    }

    void suggestedBranches_data()
    {
        QTest::addColumn<AgentID>("agent");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        const AgentID claude = AgentID::claudeCode;
        QTest::newRow("none") << claude << QStringList{} << "claude/1";
        // The lowest free number wins, not one past the highest: with 1 and 3 taken the answer is
        // 2, not 4.
        QTest::newRow("gap") << claude << QStringList{"claude/1", "claude/3"} << "claude/2";
        QTest::newRow("taken in order") << claude << QStringList{"claude/2", "main", "claude/1"} << "claude/3";
        // Names are compared with case, so "Claude/1" does not occupy "claude/1".
        QTest::newRow("case counts") << claude << QStringList{"Claude/1"} << "claude/1";
        // A worktree for Codex is named after it.
        QTest::newRow("codex") << AgentID::codex << QStringList{"claude/1", "codex/1"} << "codex/2";
    }
    void suggestedBranches()
    {
        QFETCH(AgentID, agent);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        // As the sidebar's offer asks, with a worktree panel of the project's.
        WorktreeOfferRequest request;
        request.agent = agent;
        request.branches = existing;
        QCOMPARE(request.suggestedBranch(), expected);
        // A branch held by a panel's worktree counts as taken even when the branch list lacks it.
        // With an empty list the first answer is claude/1, and once a panel holds that branch the
        // request has to offer something else.
        Panel inWorktree;
        inWorktree.worktreeBranch = expected;
        request.project.panels.append(inWorktree);
        QVERIFY(request.suggestedBranch() != expected);
    }

    // The named sheet creates on Return once the branch is not blank; the
    // collision sheet shares the folder even without git.
    void worktreeSheet()
    {
        // The three sheets share these two callbacks, so the totals carry over: worktrees stays at
        // one entry after the first sheet, and shared stays 0 until the last.
        QStringList worktrees;
        int shared = 0;
        const auto onWorktree = [&](const QString& branch) { worktrees << branch; };
        const auto onShare = [&] { ++shared; };
        WorktreeSheet named("api", WorktreeOffer::SheetPurpose::nameRequestedWorktree, true, "   ", onWorktree, onShare);
        named.show();
        QVERIFY(!named.worktreeButton()->isEnabled());
        // The leading space is deliberate: it must not count as blank, and the callback has to
        // receive the text untrimmed.
        named.branchField()->setText(" claude/2");
        QVERIFY(named.worktreeButton()->isEnabled());
        named.branchField()->setFocus();
        QTest::keyClick(named.branchField(), Qt::Key_Return);
        QCOMPARE(worktrees, QStringList{" claude/2"}); // as typed, once
        QVERIFY(!named.isVisible());

        WorktreeSheet cancelled("api", WorktreeOffer::SheetPurpose::nameRequestedWorktree, true, "claude/1", onWorktree, onShare);
        cancelled.show();
        // In the naming sheet the other button only cancels, so neither the worktree list nor the
        // share counter moves.
        QTest::mouseClick(cancelled.otherButton(), Qt::LeftButton);
        QCOMPARE(worktrees.size(), 1);
        QCOMPARE(shared, 0);

        WorktreeSheet noGit("site", WorktreeOffer::SheetPurpose::avoidCollision, false, "claude/1", onWorktree, onShare);
        noGit.show();
        // Without git there is no branch to name, so the field is null and code using
        // branchField() must check it first.
        QVERIFY(!noGit.branchField());
        QVERIFY(!noGit.worktreeButton()->isEnabled());
        QCOMPARE(noGit.otherButton()->text(), QString("Share the folder anyway"));
        QTest::mouseClick(noGit.otherButton(), Qt::LeftButton);
        QCOMPARE(shared, 1);
        // Saves a picture only when the variable is set. grab() renders the widget itself, so it
        // works although the sheet has already closed.
        if (qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
            named.grab().save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/worktree-sheet.png");
    }

    // Samples the opacity 25 times, 50 ms apart, which covers at least 1.25 seconds of the pulse.
    void runningDotPulses()
    {
        RunningCommandDot dot(5);
        QCOMPARE(dot.size(), QSize(5, 5));
        QCOMPARE(dot.toolTip(), QString("Running a command"));
        dot.show();
        qreal lowest = 1;
        for (int i = 0; i < 25; ++i) {
            // qWait keeps the event loop running, which a plain sleep would not, so the animation
            // can advance between samples.
            QTest::qWait(50);
            lowest = std::min(lowest, dot.opacity());
        }
        // The lowest sample must fall below 0.5, proving the dot really dims, but not under 0.35,
        // so it stays visible. Starting from 1 makes a dot that does not move fail.
        QVERIFY2(lowest < 0.5 && lowest >= 0.35, qPrintable(QString::number(lowest)));
    }
};

// Supplies main() with an application object, which widgets need. The include below brings in the
// generated meta-object code, required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(SidebarPiecesTest)
#include "tst_SidebarPieces.moc"
