// The welcome's rules without its window: pages and the run's single end,
// the start-up rule over the completion record, the space and project
// writes, the miniature's names and panel chrome, the button's look, and the
// example the attention step plays.

#include "../UI/Window/WindowFixture.h"
#include "Orlo/Onboarding/DemoDriver.h"
#include "Orlo/Onboarding/LiquidMetalButton.h"
#include "Orlo/Onboarding/OnboardingCommits.h"
#include "Orlo/Onboarding/OnboardingFlow.h"
#include "Orlo/Onboarding/ThemeStepCard.h"
#include "Orlo/Onboarding/OnboardingLook.h"

#include <QSettings>
#include <QTimeZone>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

// The cases check return values and recorded calls, and the class has no fields, so what one slot
// builds does not carry over to the next through it. A slot ending in _data fills a table, and Qt
// Test runs the slot of the same name once per row, which reads its columns with QFETCH. Lambdas
// that count or log stand in for callbacks, and the example takes its time as an argument. The
// cases that write spaces and projects get a real controller from a WindowFixture. The declaration
// here lets an optional point be a column of the button table.
Q_DECLARE_METATYPE(std::optional<QPointF>)

class OnboardingRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Forward one page at a time, back down to the first step only, and the
    // end reached once whichever way comes first.
    void pagesAndASingleEnd()
    {
        int ends = 0;
        // Without an adopted space the flow opens on the cold page, which comes before step-0. The
        // callback counts how often the run reports its end.
        OnboardingFlow flow(std::nullopt, [&] { ++ends; });
        QCOMPARE(flow.page().identity(), QStringLiteral("cold"));
        // Back on the cold page has nowhere to go and must leave the page unchanged.
        flow.back();
        QCOMPARE(flow.page().identity(), QStringLiteral("cold"));
        QStringList seen;
        // Five advances visit all five steps, because the first one only leaves the cold page.
        for (int i = 0; i < 5; ++i) {
            flow.advance();
            seen.append(flow.page().identity());
        }
        QCOMPARE(seen, (QStringList{"step-0", "step-1", "step-2", "step-3", "step-4"}));
        // From step-4 back gives step-3, the project step, so the next advance returns to the
        // theme step and the one after it goes past the end.
        flow.back();
        QCOMPARE(flow.page(), OnboardingPage::at(OnboardingStep::project));
        flow.advance();
        flow.advance(); // past the last step: the end
        QCOMPARE(ends, 1);
        // Ending does not move the page: the flow stays on the last step.
        QCOMPARE(flow.page(), OnboardingPage::at(OnboardingStep::theme));
        // Neither a late advance nor a late finish may call the end callback again, since both can
        // follow a run that is already over.
        flow.advance();
        flow.finish(); // the window closing afterwards
        QCOMPARE(ends, 1);

        // "Set up later" on the first step ends it where it stands.
        int laterEnds = 0;
        OnboardingFlow later(QStringLiteral("space-1"), [&] { ++laterEnds; });
        // The id handed to the constructor counts as the committed space from the start, before
        // any space step has run.
        QCOMPARE(later.committedSpaceId, std::optional<QString>("space-1"));
        later.advance();
        // Back on the first step stays there; once left, the cold page is not reached again.
        later.back();
        QCOMPARE(later.page(), OnboardingPage::at(OnboardingStep::agents));
        later.finish();
        later.finish();
        QCOMPARE(laterEnds, 1);
        QCOMPARE(later.page(), OnboardingPage::at(OnboardingStep::agents));

        // 5 and -1 lie just outside the five steps and give no step instead of being clamped. The
        // counter starts at one, so the first step reads 01.
        QCOMPARE(OnboardingSteps::fromRawValue(5), std::nullopt);
        QCOMPARE(OnboardingSteps::fromRawValue(-1), std::nullopt);
        QCOMPARE(OnboardingSteps::counter(OnboardingStep::agents), QStringLiteral("01 of 05"));
        QCOMPARE(OnboardingSteps::counter(OnboardingStep::theme), QStringLiteral("05 of 05"));
    }

    // The record read back as the file holds it, and the start-up rule.
    void theStartUpRule_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("hasSpaces");
        QTest::addColumn<std::optional<int>>("version");
        QTest::addColumn<bool>("presents");
        // Each record pairs what the file holds with the version that must be read from it. An
        // invalid QVariant means nothing is written. Text must read as no version, not as 0.
        const QList<std::tuple<const char*, QVariant, std::optional<int>>> records{
            {"none", QVariant(), std::nullopt},
            {"1", QVariant(1), 1},
            {"0", QVariant(0), 0},
            {"text", QVariant(QStringLiteral("done")), std::nullopt},
        };
        for (const auto& [name, stored, version] : records) {
            for (bool spaces : {false, true}) {
                // Four records times two workspaces make eight rows. Any space suppresses the
                // welcome. Without spaces it shows for a missing version or one below 1, so "0,
                // empty" presents and "1, empty" does not.
                const bool presents = !spaces && (!version || *version < 1);
                QTest::addRow("%s, %s", name, spaces ? "spaces" : "empty") << stored << spaces << version << presents;
            }
        }
    }
    void theStartUpRule()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, hasSpaces);
        QFETCH(std::optional<int>, version);
        QFETCH(bool, presents);
        QTemporaryDir dir;
        const QString path = dir.filePath("Orlo.ini");
        // The writer lives in its own scope because its destructor flushes pending changes to the
        // file before the next QSettings opens it.
        if (stored.isValid()) {
            QSettings writer(path, QSettings::IniFormat);
            writer.setValue(OnboardingState::preferenceKey, stored);
        }
        QSettings settings(path, QSettings::IniFormat); // as a later start reads it
        OnboardingState state(settings);
        QCOMPARE(state.completedVersion(), version);
        QCOMPARE(state.shouldPresentAtStart(hasSpaces), presents);
        state.markCompleted();
        QSettings reread(path, QSettings::IniFormat);
        // Whatever the row stored, be it nothing, 0 or text, marking the run completed must leave
        // version 1.
        QCOMPARE(OnboardingState(reread).completedVersion(), std::optional<int>(1));
    }

    // The space step writes one space: created on the first "Next", the same
    // one edited after going back, a new one when the committed space was
    // deleted meanwhile, and the active space edited on a replay.
    void theSpaceCommit()
    {
        test::WindowFixture f;
        WorkspaceController& workspace = *f.controller();
        OnboardingFlow flow(workspace.activeSpaceId(), [] {});
        // The flow has no committed space yet, so the draft is seeded from the defaults.
        QCOMPARE(BerthStep::seed(flow, workspace), BerthStep::defaults());

        SpaceDraft draft = BerthStep::seed(flow, workspace);
        draft.name = QStringLiteral("  Work \n");
        draft.accent = QStringLiteral("teal");
        // Commit trims the name, so "  Work \n" is stored as "Work". Besides returning the id it
        // makes the space active and records it in the flow, and that record is what turns the
        // next commit into an edit.
        const QString id = BerthStep::commit(draft, flow, workspace);
        QCOMPARE(workspace.workspace().spaces.size(), 1);
        QCOMPARE(workspace.workspace().spaces.first().name, QStringLiteral("Work"));
        QCOMPARE(workspace.workspace().spaces.first().accent, std::optional<QString>("teal"));
        QCOMPARE(workspace.activeSpaceId(), std::optional(id));
        QCOMPARE(flow.committedSpaceId, std::optional(id));

        // Back from the project step, renamed: the same space.
        SpaceDraft again = BerthStep::seed(flow, workspace);
        // With a committed space the seed reads the stored space, not the defaults.
        QCOMPARE(again.name, QStringLiteral("Work"));
        again.name = QStringLiteral("Client");
        QCOMPARE(BerthStep::commit(again, flow, workspace), id);
        QCOMPARE(workspace.workspace().spaces.size(), 1);
        QCOMPARE(workspace.workspace().spaces.first().name, QStringLiteral("Client"));

        // Deleted elsewhere while another space stays: a new one, committed.
        const Space other = f.space(QStringLiteral("Other"));
        // The flow still holds the removed id here. Making the other space active shows that seed
        // and commit go by the committed id: they fall back to the defaults and a new space, and
        // leave the active one alone.
        QVERIFY(workspace.removeSpace(id));
        workspace.setActiveSpaceId(other.id);
        QCOMPARE(BerthStep::seed(flow, workspace), BerthStep::defaults());
        const QString fresh = BerthStep::commit(BerthStep::defaults(), flow, workspace);
        QVERIFY(fresh != id);
        QCOMPARE(flow.committedSpaceId, std::optional(fresh));
        QCOMPARE(workspace.activeSpaceId(), std::optional(fresh));
        // The other space and the fresh one; the removed one is gone.
        QCOMPARE(workspace.workspace().spaces.size(), 2);

        // A replay adopts the active space and edits it.
        OnboardingFlow replay(workspace.activeSpaceId(), [] {});
        SpaceDraft edited = BerthStep::seed(replay, workspace);
        // This name comes from the defaults committed just above, now read back through the active
        // space the replay adopted.
        QCOMPARE(edited.name, QStringLiteral("Personal"));
        edited.name = QStringLiteral("Home");
        QCOMPARE(BerthStep::commit(edited, replay, workspace), fresh);
        QCOMPARE(workspace.workspace().spaces.size(), 2);

        // A blank name cannot be committed.
        for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t ")}) {
            SpaceDraft empty;
            empty.name = blank;
            QVERIFY(!BerthStep::canCommit(empty));
        }
    }

    // A folder joins the committed space once; without a space nothing is added.
    void theProjectAdd()
    {
        test::WindowFixture f;
        WorkspaceController& workspace = *f.controller();
        OnboardingFlow flow(std::nullopt, [] {});
        QVERIFY(!ProjectStep::add(f.repo, flow, workspace));
        // Setting the id directly takes the place of running the space step.
        flow.committedSpaceId = f.space(QStringLiteral("Work")).id;
        QVERIFY(ProjectStep::add(f.repo, flow, workspace));
        // Adding the same folder again reports false and leaves one entry in the list.
        QVERIFY(!ProjectStep::add(f.repo, flow, workspace));
        QCOMPARE(ProjectStep::existing(flow, workspace), QStringList{QStringLiteral("project")});
        flow.committedSpaceId = QStringLiteral("gone");
        // The id is set but names no space, so the add is refused. A new repository is used so
        // that the refusal cannot come from the duplicate rule.
        QVERIFY(!ProjectStep::add(f.git.createRepository(QStringLiteral("second")), flow, workspace));
    }

    // The miniature's names: trimmed, blank or missing ones fall back.
    void previewNames_data()
    {
        QTest::addColumn<std::optional<QString>>("space");
        QTest::addColumn<std::optional<QString>>("project");
        QTest::addColumn<WorkspacePreviewContent>("expected");
        // The last field is true as soon as either name is a fallback, and false only when both
        // were given.
        QTest::newRow("both") << std::optional<QString>(" Work\n") << std::optional<QString>("api")
                              << WorkspacePreviewContent{"Work", "api", false};
        QTest::newRow("no project") << std::optional<QString>("Work") << std::optional<QString>()
                                    << WorkspacePreviewContent{"Work", "orlo", true};
        // Three spaces trim to nothing, so a blank name is treated like a missing one.
        QTest::newRow("blank space") << std::optional<QString>("   ") << std::optional<QString>("api")
                                     << WorkspacePreviewContent{"Personal", "api", true};
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>()
                                 << WorkspacePreviewContent{"Personal", "orlo", true};
    }
    void previewNames()
    {
        QFETCH(std::optional<QString>, space);
        QFETCH(std::optional<QString>, project);
        QFETCH(WorkspacePreviewContent, expected);
        QCOMPARE(WorkspacePreviewContent::resolve(space, project), expected);
    }

    // The panel chrome of the miniature follows the workspace window's rule:
    // fixed opacities when opaque, capped ones for a large tint.
    void previewChrome()
    {
        // The preview is given a pointer to the look, so the look is declared first and destroyed
        // last.
        OnboardingLook look;
        WorkspacePreview preview(&look);
        preview.setInputs(WorkspacePreviewContent::resolve(std::nullopt, std::nullopt), GlassGraduation::crazy,
                          GlassTreatment::opaque());
        // An opaque treatment yields these fixed values even with the crazy graduation set.
        QCOMPARE(preview.panelChrome(), (PanelGlassChrome{0.06, 0.02, 0, 0.14, 0.05}));
        preview.setInputs(preview.content(), GlassGraduation::crazy, GlassTreatment::glass(GlassMaterial::regular, 1.5, true));
        const PanelGlassChrome capped = preview.panelChrome();
        // By the formula checked further down, a tint of 1.5 would give 0.12 + 2.2 * 1.5 = 3.42
        // for the band, hence the cap at 1. The card tint (0.375) and the lower rim (0.75) stay
        // under it and keep their plain product.
        QCOMPARE(capped.bandTop, 1.0);
        QCOMPARE(capped.bandBottom, 1.0);
        QCOMPARE(capped.rimTop, 1.0);
        QCOMPARE(capped.cardTint, 0.25 * 1.5);
        QCOMPARE(capped.rimBottom, 0.5 * 1.5);
        preview.setInputs(preview.content(), GlassGraduation::tuned, GlassTreatment::glass(GlassMaterial::regular, 0.08, true));
        // A small tint stays below the cap: 0.12 + 0.176 = 0.296. The comparison is fuzzy because
        // the sum is floating point.
        QVERIFY(qFuzzyCompare(preview.panelChrome().bandTop, 0.12 + 2.2 * 0.08));
        QCOMPARE(preview.accessibleName(), QStringLiteral("Preview of Orlo's sidebar showing the Personal Space"));
    }

    // The button's look in every state, for both prominences.
    void buttonAppearance_data()
    {
        // The prominence travels as an int and is cast back to the enum in the test; 1 is the
        // secondary one.
        QTest::addColumn<int>("prominence");
        QTest::addColumn<double>("hover");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<std::optional<QPointF>>("pointer");
        QTest::addColumn<LiquidMetalAppearance>("expected");
        using B = LiquidMetalAppearance::Bloom;
        const auto look = [](double angle, std::optional<B> bloom, double scale, double glow, double lift, bool spectral) {
            return LiquidMetalAppearance{angle, bloom, scale, glow, lift, spectral};
        };
        // The typed empty optional is needed because a bare std::nullopt has another type than the
        // column.
        const std::optional<QPointF> none;
        QTest::newRow("rest") << 0 << 0.0 << false << false << none << look(-135, std::nullopt, 1, 0.22, 0, true);
        // Full hover turns the rim by a whole circle, from -135 to 225 degrees, while glow and
        // lift rise.
        QTest::newRow("hover") << 0 << 1.0 << false << false << none << look(225, std::nullopt, 1, 0.60, 0.06, true);
        // Hover is clamped, so 3.0 looks exactly like 1.0.
        QTest::newRow("hover beyond 1") << 0 << 3.0 << false << false << none << look(225, std::nullopt, 1, 0.60, 0.06, true);
        // The bloom sits at the pointer even outside the unit square; 1.2 and -0.1 are not
        // clamped. A press also drops the lift to 0.
        QTest::newRow("pressed at pointer") << 0 << 1.0 << true << false << std::optional(QPointF(1.2, -0.1))
                                            << look(225, B{{1.2, -0.1}, 0.3}, 0.98, 0.42, 0, true);
        // Without a pointer the bloom falls back to the centre. Glow matches the row above
        // although hover is 0, so while pressed the glow does not follow hover.
        QTest::newRow("pressed, no pointer") << 0 << 0.0 << true << false << none
                                             << look(-135, B{{0.5, 0.5}, 0.3}, 0.98, 0.42, 0, true);
        // Under Reduce Motion the rim keeps its resting angle and the scale stays 1; a stronger
        // glow and lift carry the feedback instead.
        QTest::newRow("reduce motion hover") << 0 << 1.0 << false << true << none << look(-135, std::nullopt, 1, 0.50, 0.07, true);
        // The pointer is given but no bloom appears, because Reduce Motion suppresses it.
        QTest::newRow("reduce motion pressed") << 0 << 1.0 << true << true << std::optional(QPointF(0.2, 0.2))
                                               << look(-135, std::nullopt, 1, 0.67, 0.16, true);
        // The secondary button keeps the angle, bloom and scale but takes 0.35 of the glow, here
        // 0.147, and its rim is not spectral.
        QTest::newRow("secondary pressed") << 1 << 1.0 << true << false << none
                                           << look(225, B{{0.5, 0.5}, 0.3}, 0.98, 0.35 * 0.42, 0, false);
        QTest::newRow("secondary reduce pressed") << 1 << 0.0 << true << true << none
                                                  << look(-135, std::nullopt, 1, 0.35 * 0.67, 0.16, false);
    }
    void buttonAppearance()
    {
        QFETCH(int, prominence);
        QFETCH(double, hover);
        QFETCH(bool, pressed);
        QFETCH(bool, reduceMotion);
        QFETCH(std::optional<QPointF>, pointer);
        QFETCH(LiquidMetalAppearance, expected);
        const LiquidMetalAppearance a =
            LiquidMetalAppearance::of(LiquidMetalProminence(prominence), hover, pressed, reduceMotion, pointer);
        QCOMPARE(a.rimAngle, expected.rimAngle);
        QCOMPARE(a.bloom, expected.bloom);
        QCOMPARE(a.scale, expected.scale);
        // qFuzzyCompare is relative and unreliable when a value is 0, as lift is in several rows,
        // so both sides are shifted by 1.
        QVERIFY2(qFuzzyCompare(1 + a.glow, 1 + expected.glow), qPrintable(QString::number(a.glow)));
        QVERIFY(qFuzzyCompare(1 + a.lift, 1 + expected.lift));
        QCOMPARE(a.rimIsSpectral, expected.rimIsSpectral);
    }

    void pointerMapping()
    {
        // A width of 0 gives the centre on both axes, although the height alone would have given
        // 10 / 40 = 0.25.
        QCOMPARE(unitPoint({30, 10}, {0, 40}), QPointF(0.5, 0.5));
        QCOMPARE(unitPoint({30, 10}, {120, 40}), QPointF(0.25, 0.25));
        // Points outside the size are not clamped: -12 / 120 = -0.1 and 60 / 40 = 1.5. The
        // button's bloom accepts such values.
        QCOMPARE(unitPoint({-12, 60}, {120, 40}), QPointF(-0.1, 1.5));
    }

    // The example on a fixed clock, what each state sends, and the driver's
    // end: released, live rows, live counts, in that order.
    void theAttentionExample()
    {
        // Ages are checked as offsets from this instant, so the expected times are exact whatever
        // the real clock says.
        const QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
        const QList<InboxRow> rows = AttentionDemo::exampleRows(now);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].kind, InboxRow::Kind::blocked);
        QCOMPARE(rows[0].since, now.addSecs(-95));
        QCOMPARE(rows[1].since, now.addSecs(-420));
        QCOMPARE(rows[1].detail, std::optional<QString>("Build failed after 3 attempts"));
        QCOMPARE(rows[2].kind, InboxRow::Kind::awaitingReview);
        QCOMPARE(rows[2].sessionId, std::nullopt);
        QCOMPARE(rows[2].since, now.addSecs(-1800));
        const QList<NotchActivityItem> activity = AttentionDemo::exampleActivity(now);
        QCOMPARE(activity.size(), 2);
        QCOMPARE(activity[0].at, now.addSecs(-40));
        QVERIFY(activity[0].prompt().has_value()); // answer buttons show
        QCOMPARE(activity[0].answers.size(), 2);
        QCOMPARE(activity[1].at, now.addSecs(-12));
        QCOMPARE(NotchActivityItem::workingCount(activity), 1);

        // One shared list takes the calls of all three callbacks, so the comparison below checks
        // their order as well as their arguments.
        QStringList calls;
        DemoDriver driver;
        // An empty optional means going back to the live rows; a list, even an empty one, would be
        // demonstration rows.
        driver.setDemoRows = [&](std::optional<QList<InboxRow>> r) { calls.append(r ? QStringLiteral("rows %1").arg(r->size()) : QStringLiteral("live rows")); };
        driver.updateChip = [&](int working, int hosted, const QList<NotchActivityItem>& a) {
            calls.append(QStringLiteral("chip %1 %2 %3").arg(working).arg(hosted).arg(a.size()));
        };
        driver.setNotchHeldOpen = [&](bool open, bool setup) { calls.append(QStringLiteral("held %1 %2").arg(open).arg(setup)); };
        AttentionDemo::apply(driver, AttentionDemo::chipState(true, false), now);
        AttentionDemo::apply(driver, AttentionDemo::chipState(false, true), now);
        driver.tearDown();
        // Each apply sends the rows first and then the chip. With attention on the chip counts 2
        // working, with it off 0, while the 4 hosted and the 2 activity items stay. Tear-down then
        // releases the notch before it restores live rows and zero counts; the flags print as 0 or
        // 1.
        QCOMPARE(calls, (QStringList{"rows 3", "chip 2 4 2", "rows 3", "chip 0 4 2", "held 0 0", "live rows", "chip 0 0 0"}));
        // Keeping quiet has no meaning with attention off, so the state shows both switches off
        // although the second argument is true.
        QCOMPARE(AttentionDemo::chipState(false, true), (AttentionDemo::ChipState{false, false}));
        QCOMPARE(AttentionDemo::consequence(true, true), QStringLiteral("They appear up there. No sound, no banner."));
        QCOMPARE(AttentionDemo::consequence(false, true), QStringLiteral("Nothing will reach you. Another tool is watching."));
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below or its
// meta-object code would be missing.
QTEST_MAIN(OnboardingRulesTest)
#include "tst_OnboardingRules.moc"
