/*
 * Checks the wording shown when a panel can't be launched, and the notice and tooltip that go with
 * a launch command override. The two table-driven tests pair a slot with a `_data` slot: Qt Test
 * fills the table first, then runs the slot of the same name once per row. Expected texts are
 * mostly written out in full, so a change of wording in the library has to be repeated here. Where
 * a row takes its expectation from the error's own description(), the test only proves that the
 * text is passed on.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloShell/Launch/LaunchFailureText.h"
#include "OrloShell/Launch/OverrideCapabilityNotice.h"

#include <QTest>

using namespace orlo;

using OpenError = std::variant<PanelLaunchError, IdentityError, WorktreeError>;

class LaunchFailureTextTest : public QObject {
    Q_OBJECT

private slots:
    void describesEachFailure_data()
    {
        // The column holds the whole variant, so one table can mix the three error types. QFETCH
        // must ask for the same name and type.
        QTest::addColumn<OpenError>("error");
        QTest::addColumn<QString>("text");
        // 5000 characters in two runs: a cut that kept the last 200 instead of the first would
        // show y's and fail.
        const QString longOutput = QString(4800, QLatin1Char('x')) + QString(200, QLatin1Char('y'));
        QTest::newRow("not a repository") << OpenError(WorktreeError{WorktreeError::Kind::notAGitRepo, "/src/x"})
                                          << "Not a git repository: /src/x";
        // The refused name "-rf" is missing from the expected text, so the row fails if describe()
        // starts echoing it.
        QTest::newRow("branch name hidden") << OpenError(WorktreeError{WorktreeError::Kind::invalidBranch, "-rf"})
                                            << "Invalid branch name.";
        QTest::newRow("git output cut at 200")
            << OpenError(WorktreeError{WorktreeError::Kind::gitFailed, longOutput}) << "git failed: " + QString(200, 'x');
        // 199 a's plus "e" with a combining accent make 200 visible characters but 201 QChars. The
        // expected text keeps the accent and drops only the z, so the limit can't be a plain
        // left(200), which would strip the accent.
        QTest::newRow("git output cut between characters, not inside one")
            << OpenError(WorktreeError{WorktreeError::Kind::gitFailed, QString(199, 'a') + "e\u0301z"})
            << "git failed: " + QString(199, 'a') + "e\u0301";
        QTest::newRow("empty git output") << OpenError(WorktreeError{WorktreeError::Kind::gitFailed, ""}) << "git failed: ";
        QTest::newRow("unknown identity")
            << OpenError(IdentityError::unknownIdentity("x")) << "This space points at an account that no longer exists. Pick one in Space Settings.";
        QTest::newRow("not provisioned")
            << OpenError(IdentityError::notProvisioned("x"))
            << QString::fromUtf8("This agent hasn't been set up for this account yet. Set it up in Settings \u25b8 Accounts.");
        // No fixed wording here: describe() must return what the error says about itself.
        QTest::newRow("identity in use: generic") << OpenError(IdentityError::identityInUse("x"))
                                                  << IdentityError::identityInUse("x").description();
        QTest::newRow("missing folder") << OpenError(PanelLaunchError::missingWorkingDirectory("/gone"))
                                        << "This project's folder is missing: /gone";
        QTest::newRow("missing account folder") << OpenError(PanelLaunchError::missingConfigDirectory("/acct"))
                                                << "This space's account folder is missing: /acct";
        QTest::newRow("agent not found") << OpenError(PanelLaunchError::agentNotFound("codex"))
                                         << "codex isn't installed, or Orlo can't find it on your PATH.";
        QTest::newRow("resume unsupported: generic") << OpenError(PanelLaunchError::resumeUnsupported("Codex"))
                                                     << PanelLaunchError::resumeUnsupported("Codex").description();
    }
    void describesEachFailure()
    {
        QFETCH(OpenError, error);
        QFETCH(QString, text);
        QCOMPARE(LaunchFailureText::describe(error), text);
    }

    void otherFailuresKeepTheirReason()
    {
        // Failure is not an alternative of the variant, so it can't be a row in the table above.
        QCOMPARE(LaunchFailureText::describe(Failure{"Permission denied"}), QString("Permission denied"));
    }

    void overrideNotice_data()
    {
        // The optional keeps "no override" apart from an override that holds only blanks; the two
        // give different tooltips.
        QTest::addColumn<std::optional<QString>>("launchOverride");
        QTest::addColumn<std::optional<QString>>("notice");
        QTest::addColumn<QString>("tooltip");
        const QString keeps = "Orlo passes its own arguments through it, so this panel keeps its session, its history and its tools.";
        const QString notice = "Orlo can't see `codex` in this Space's launch command, so it can't pass its own arguments to "
                               "it. This panel has no session binding, so no model or context figure, no history, no "
                               "handoff and no Orlo tools. Naming `codex` in the command fixes it.";
        QTest::newRow("none") << std::optional<QString>() << std::optional<QString>() << QString();
        // A blank override brings no notice, yet the tooltip still quotes it untrimmed: two blanks
        // and its own line feed, then the two line feeds of the separator, which makes three in a
        // row.
        QTest::newRow("blanks") << std::optional<QString>("  \n") << std::optional<QString>()
                                << "Launched via a Space override:   \n\n\n" + keeps;
        QTest::newRow("names the program") << std::optional<QString>("env FOO=1 codex") << std::optional<QString>()
                                           << "Launched via a Space override: env FOO=1 codex\n\n" + keeps;
        // The word codex doesn't occur in this command, while "env FOO=1 codex" above has it as a
        // word of its own. The tooltip then ends with the notice instead of the reassuring
        // sentence.
        QTest::newRow("opaque") << std::optional<QString>("my-wrapper --fast") << std::optional<QString>(notice)
                                << "Launched via a Space override: my-wrapper --fast\n\n" + notice;
    }
    void overrideNotice()
    {
        QFETCH(std::optional<QString>, launchOverride);
        QFETCH(std::optional<QString>, notice);
        QFETCH(QString, tooltip);
        const AgentDescriptor& codex = AgentRegistry::codex();
        QCOMPARE(OverrideCapabilityNotice::text(launchOverride, codex), notice);
        QCOMPARE(OverrideCapabilityNotice::tooltip(launchOverride, codex), tooltip);
    }
};

// Creates a QCoreApplication rather than a GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(LaunchFailureTextTest)
#include "tst_LaunchFailureText.moc"
