/*
 * Decides what follows when a panel's process ends: whether the panel closes or stays, which end
 * cause results, whether the end is announced and what the footer says. It also checks which
 * commands may be typed into a shell in advance. The disposition is the link between the first
 * steps: it is worked out from exit code and running time, and the announcement rule takes it as
 * input. The tests call plain value functions and share no state, so they can run in any order.
 */
#include "OrloShell/Launch/PanelExit.h"
#include "OrloShell/Launch/PanelExitFooter.h"
#include "OrloShell/Launch/SessionEndCause.h"
#include "OrloShell/Launch/ShellPrefill.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace orlo;

class PanelExitTest : public QObject {
    Q_OBJECT

private slots:
    void decidesDispositionAndEndCause_data();
    void decidesDispositionAndEndCause();
    void announcesOnlyUnexpectedEnds();
    void footer_data();
    void footer();
    void endCauseRawValues();
    void prefillRefusesControls_data();
    void prefillRefusesControls();
};

void PanelExitTest::decidesDispositionAndEndCause_data()
{
    // An int column can't express a missing exit code, so this flag does; when it is false, the
    // code column is ignored.
    QTest::addColumn<bool>("hasCode");
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("ranFor");
    QTest::addColumn<bool>("closes");

    // Closing needs exit code 0 and a run of at least 2 seconds. The limit itself counts as long
    // enough: 2.0 closes, 1.999 stays.
    QTest::newRow("clean after 2 s") << true << 0 << 2.0 << true;
    QTest::newRow("clean just under 2 s") << true << 0 << 1.999 << false;
    QTest::newRow("clean after 1 s") << true << 0 << 1.0 << false;
    // These runs last 600 s, far over the limit, so only the code can be the reason for staying
    // open.
    QTest::newRow("no code") << false << 0 << 600.0 << false;
    QTest::newRow("failure code") << true << 1 << 600.0 << false;
    QTest::newRow("negative code") << true << -1 << 600.0 << false;
    // Ordered comparisons with NaN are false. A check of the form "at least 2" therefore keeps the
    // panel, while the seemingly equal "not less than 2" would close it.
    QTest::newRow("not a number") << true << 0 << std::numeric_limits<double>::quiet_NaN() << false;
}

void PanelExitTest::decidesDispositionAndEndCause()
{
    QFETCH(bool, hasCode);
    QFETCH(int, code);
    QFETCH(double, ranFor);
    QFETCH(bool, closes);

    const PanelExit exit{hasCode ? std::optional<qint32>(code) : std::nullopt, ranFor};
    QCOMPARE(exit.disposition(), closes ? PanelExitDisposition::close : PanelExitDisposition::keep);
    // One flag drives both expectations: an exit that closes the panel is a clean exit, and one
    // that keeps it counts as failed. Changing the limit in just one of the two functions breaks
    // this.
    QCOMPARE(sessionEndCauseFrom(exit), closes ? SessionEndCause::cleanExit : SessionEndCause::failed);
}

void PanelExitTest::announcesOnlyUnexpectedEnds()
{
    // The four calls cover the whole truth table; keep with false is the one combination that
    // announces.
    QVERIFY(ExitAnnouncement::shouldAnnounce(PanelExitDisposition::keep, false));
    QVERIFY(!ExitAnnouncement::shouldAnnounce(PanelExitDisposition::keep, true));
    QVERIFY(!ExitAnnouncement::shouldAnnounce(PanelExitDisposition::close, false));
    QVERIFY(!ExitAnnouncement::shouldAnnounce(PanelExitDisposition::close, true));
}

void PanelExitTest::footer_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("command"); // empty: no action
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("help");

    QTest::newRow("clean") << 0 << QString() << "Process exited" << QString();
    QTest::newRow("negative code") << -1 << QString() << "Process exited with code -1" << QString();
    // The part after the middle dot comes from the action, not from the code: the row above has a
    // nonzero code, no action and no such suffix.
    QTest::newRow("sign in again") << 1 << "claude auth login" << QString::fromUtf8("Process exited with code 1 \u00B7 Login expired")
                                   << "Opens a shell with claude auth login typed for this account. Press Return to run it.";
}

void PanelExitTest::footer()
{
    QFETCH(int, code);
    QFETCH(QString, command);
    QFETCH(QString, message);
    QFETCH(QString, help);

    const auto action = command.isEmpty() ? std::nullopt : std::optional(PanelExitAction::signInAgain(command));
    const PanelExitFooter footer = PanelExitFooter::make(code, action);
    QCOMPARE(footer.message, message);
    if (command.isEmpty()) {
        QVERIFY(!footer.action);
    } else {
        // QVERIFY leaves the function on failure, so it has to stand before the lines that
        // dereference the optional.
        QVERIFY(footer.action);
        QCOMPARE(footer.action->title, QString("Sign in again"));
        QCOMPARE(footer.action->help, help);
    }
}

void PanelExitTest::endCauseRawValues()
{
    // Each pair is checked in both directions, so a changed string fails here even if the two
    // conversion functions still agree with each other.
    const QList<std::pair<SessionEndCause, QString>> all{
        {SessionEndCause::cleanExit, "clean_exit"},   {SessionEndCause::failed, "failed"},
        {SessionEndCause::panelClosed, "panel_closed"}, {SessionEndCause::closedUnanswered, "closed_unanswered"},
        {SessionEndCause::closedUnasked, "closed_unasked"}, {SessionEndCause::stopped, "stopped"},
        {SessionEndCause::appQuit, "app_quit"},       {SessionEndCause::orphaned, "orphaned"},
    };
    for (const auto& [cause, raw] : all) {
        QCOMPARE(rawValue(cause), raw);
        QCOMPARE(sessionEndCauseFromRawValue(raw), std::optional(cause));
    }
    // Matching is case-sensitive, and an unknown string gives no value rather than a default
    // cause.
    QVERIFY(!sessionEndCauseFromRawValue("Clean_exit"));
    QVERIFY(!sessionEndCauseFromRawValue(""));
}

void PanelExitTest::prefillRefusesControls_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("outcome"); // 0 accepted, 1 wouldExecute, 2 empty

    QTest::newRow("plain") << "claude auth login" << 0;
    // Accepted commands come back unchanged; trimming the two leading blanks would fail the
    // comparison with the input.
    QTest::newRow("leading blanks kept") << "  codex login" << 0;
    // U+00A0 is the first code point after the C1 controls, which end at U+009F, so this row and
    // the U+009F row pin the upper edge of the refused range.
    QTest::newRow("non-breaking space") << QString::fromUtf8("codex\u00A0login") << 0;
    QTest::newRow("ends in a line feed") << "codex login\n" << 1;
    QTest::newRow("carriage return") << "codex login\r" << 1;
    QTest::newRow("tab inside") << "codex\tlogin" << 1;
    QTest::newRow("escape sequence") << "codex \x1b[201~ login" << 1;
    QTest::newRow("delete") << QString("codex") + QChar(0x7f) << 1;
    // Appended as a QChar because a lone 0x85 byte in a narrow literal is not valid UTF-8 and
    // would not decode to U+0085.
    QTest::newRow("next line U+0085") << QString("codex") + QChar(0x85) << 1;
    QTest::newRow("C1 U+009F") << QString("codex") + QChar(0x9f) << 1;
    QTest::newRow("only blanks") << "   " << 2;
    // Line feeds and carriage returns are refused as controls elsewhere, but here the answer is
    // "empty". The check for blank input must therefore win over the one for controls.
    QTest::newRow("only line breaks") << "\n\r\n" << 2;
    QTest::newRow("nothing") << "" << 2;
}

void PanelExitTest::prefillRefusesControls()
{
    QFETCH(QString, command);
    QFETCH(int, outcome);

    const auto checked = ShellPrefill::checked(command);
    switch (outcome) {
    case 0:
        QVERIFY(checked.ok());
        QCOMPARE(checked.value(), command);
        break;
    case 1:
        QVERIFY(!checked.ok());
        // The error carries the command exactly as given. The outer parentheses are needed because
        // the preprocessor would take the comma inside the braces as a separator of macro
        // arguments.
        QCOMPARE(checked.error(), (ShellPrefillError{ShellPrefillError::Kind::wouldExecute, command}));
        break;
    default:
        QVERIFY(!checked.ok());
        QCOMPARE(checked.error().kind, ShellPrefillError::Kind::empty);
    }
}

QTEST_GUILESS_MAIN(PanelExitTest)
#include "tst_PanelExit.moc"
