/*
 * Checks how PromptAttention turns the prompts on panel screens into attention changes. init()
 * hands it services that read the workspace and m_screens and write to m_changes, so a test edits
 * the screens, calls refresh() and compares the log of strings. Refreshing an unchanged screen
 * must add nothing to the log. Panels with a session are reported by session id, and a panel
 * without one by its own id.
 */
#include "Orlo/Environment/PromptAttention.h"

#include <QTest>

using namespace orlo;

namespace {

Panel agentPanel(const QString& id, std::optional<QString> session)
{
    Panel panel;
    panel.id = id;
    panel.kind = PanelKind::agent;
    panel.sessionId = std::move(session);
    return panel;
}

PromptAttention::ScreenPrompt prompt(ApprovalPrompt::Kind kind, const QString& question)
{
    return {kind, question, {{"1", "Yes", true}, {"2", "No", false}}};
}

} // namespace

class PromptAttentionTest : public QObject {
    Q_OBJECT

    // Two panels of session S (a fork showing the same conversation) and one
    // that has not found its session yet.
    Workspace m_workspace;
    // Keyed by panel id. A missing key reaches the code under test as nullopt, meaning that the
    // panel shows no prompt, so removing an entry is how a test takes a prompt away.
    QHash<QString, PromptAttention::ScreenPrompt> m_screens;
    QStringList m_changes;
    std::unique_ptr<PromptAttention> m_attention;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000);

    // Kinds outside the three expected ones are logged as "other", so an unforeseen change makes a
    // comparison fail instead of passing unnoticed.
    static QString name(SessionStateChange::Kind kind)
    {
        switch (kind) {
        case SessionStateChange::Kind::awaitingApproval: return QStringLiteral("approval");
        case SessionStateChange::Kind::needsInput: return QStringLiteral("input");
        case SessionStateChange::Kind::resumed: return QStringLiteral("resumed");
        default: return QStringLiteral("other");
        }
    }

private slots:
    void init()
    {
        Project project;
        project.panels = {agentPanel("a", "S"), agentPanel("b", "S"), agentPanel("c", std::nullopt)};
        Space space;
        space.projects = {project};
        m_workspace.spaces = {space};
        m_screens.clear();
        m_changes.clear();
        // The services are matched by position. The waiting callback reads m_attention itself, so
        // it must not run before this assignment is complete.
        m_attention = std::make_unique<PromptAttention>(PromptAttention::Services{
            [this]() -> const Workspace& { return m_workspace; },
            [this](const QString& id) { return m_screens.contains(id) ? std::optional(m_screens.value(id)) : std::nullopt; },
            [this](const SessionStateChange& change, const QDateTime&) {
                m_changes.append(name(change.kind) + QLatin1Char(':') + change.sessionId);
            },
            [this] { m_changes.append(QStringLiteral("waiting:") + m_attention->waitingPanels().keys().join(u',')); },
            Clock::fixed(at)});
    }

    void aPromptIsFlaggedOnceAndResumedWhenNoPanelShowsIt()
    {
        m_screens.insert("a", prompt(ApprovalPrompt::Kind::approval, "Run make?"));
        // Three refreshes of the same screen leave one entry, because a prompt is reported when it
        // appears and not on each refresh.
        for (int tick = 0; tick < 3; ++tick)
            m_attention->refresh();
        QCOMPARE(m_changes, QStringList{"approval:S"});

        // The other panel of the session takes over the prompt: still flagged.
        m_screens.remove("a");
        m_screens.insert("b", prompt(ApprovalPrompt::Kind::approval, "Run make?"));
        m_attention->refresh();
        QCOMPARE(m_changes, QStringList{"approval:S"});

        m_screens.clear();
        m_attention->refresh();
        m_attention->refresh();
        QCOMPARE(m_changes, (QStringList{"approval:S", "resumed:S"}));
        QVERIFY(m_attention->flaggedSessionIds().isEmpty());

        // A question later is a new edge.
        m_screens.insert("a", prompt(ApprovalPrompt::Kind::question, "Which file?"));
        m_attention->refresh();
        QCOMPARE(m_changes.last(), QStringLiteral("input:S"));
    }

    // A panel without a session flags no session: it waits on its own,
    // from when its prompt was first seen, until the prompt goes.
    void aPanelWithoutSessionWaitsOnItsOwn()
    {
        m_screens.insert("c", prompt(ApprovalPrompt::Kind::question, "Try the new model?"));
        m_attention->refresh();
        m_attention->refresh();
        QCOMPARE(m_changes, QStringList{"waiting:c"});
        QVERIFY(m_attention->panelPrompts().contains("c"));
        // The clock is fixed, so the time at which the prompt was first seen is exactly this
        // value.
        QCOMPARE(m_attention->waitingPanels().value("c"), at);
        QVERIFY(m_attention->flaggedSessionIds().isEmpty());

        m_screens.clear();
        m_attention->refresh();
        // The trailing "waiting:" is the callback joining an empty key list, after the last
        // waiting panel has gone.
        QCOMPARE(m_changes, (QStringList{"waiting:c", "waiting:"}));
        QVERIFY(m_attention->waitingPanels().isEmpty());
    }
};

QTEST_GUILESS_MAIN(PromptAttentionTest)
#include "tst_PromptAttention.moc"
