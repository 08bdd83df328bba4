/*
 * Compares the prompts on screen now with those of the previous pass and reports the differences.
 * refresh() collects new sets while walking the panels, records attention for sessions that were
 * not flagged before, records a resume for those that dropped out, and then replaces the members
 * behind the accessors. Panels without a session stay out of the flags and are tracked by the time
 * they were first seen.
 */
#include "Orlo/Environment/PromptAttention.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Models/WorkspacePanels.h"


namespace orlo {

namespace {

QString shortId(const QString& id)
{
    return id.isEmpty() ? QStringLiteral("-") : id.left(8);
}

void trace(const QString& panelId, const QString& sessionId, const QString& kind, const char* edge)
{
    log::info(log::category("notch"), QStringLiteral("prompt panel=%1 session=%2 kind=%3 edge=%4")
                                          .arg(shortId(panelId), shortId(sessionId), kind, QLatin1String(edge)));
}

} // namespace

void PromptAttention::refresh()
{
    QHash<QString, ScreenPrompt> prompts;
    QSet<QString> flagged;
    QHash<QString, QDateTime> waiting;
    const QDateTime now = m_services.clock.now();
    forEachPanel(m_services.workspace(), [&](const Project&, const Panel& panel) {
        std::optional<ScreenPrompt> prompt = m_services.showingPrompt(panel.id);
        if (!prompt)
            return;
        prompts.insert(panel.id, *prompt);
        if (!panel.sessionId) {
            const auto seen = m_waitingSince.constFind(panel.id);
            if (seen == m_waitingSince.cend())
                trace(panel.id, QString(), QStringLiteral("sessionless"), "shown");
            // Keeping the first time leaves the map equal between passes: a menu seen at 10:00:00
            // and again at 10:00:05 stays at 10:00:00 and raises no change.
            waiting.insert(panel.id, seen == m_waitingSince.cend() ? now : *seen);
            return;
        }
        const QString& sessionId = *panel.sessionId;
        flagged.insert(sessionId);
        // A session already flagged is not recorded again, even if its prompt turns from an
        // approval into a question.
        if (m_flagged.contains(sessionId))
            return;
        const bool question = prompt->kind == ApprovalPrompt::Kind::question;
        trace(panel.id, sessionId, question ? QStringLiteral("question") : QStringLiteral("approval"), "shown");
        m_services.recordAttention(question ? SessionStateChange::needsInput(sessionId)
                                            : SessionStateChange::awaitingApproval(sessionId),
                                   now);
    });
    // Needs the finished walk, since another panel of the same session may still show a prompt.
    for (const QString& sessionId : std::as_const(m_flagged)) {
        if (flagged.contains(sessionId))
            continue;
        trace(QString(), sessionId, QStringLiteral("-"), "cleared");
        m_services.recordAttention(SessionStateChange::resumed(sessionId), now);
    }
    // Replaced only now because the comparisons above need the previous pass; the callback below
    // comes last, so it can read the new state.
    m_flagged = std::move(flagged);
    m_panelPrompts = std::move(prompts);
    if (waiting != m_waitingSince) {
        m_waitingSince = std::move(waiting);
        if (m_services.waitingPanelsChanged)
            m_services.waitingPanelsChanged();
    }
}

} // namespace orlo
