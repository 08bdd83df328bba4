/*
 * Turns the fates of forks and panels into message drafts that leave through the post callback.
 * Two records decide what is still sent: the ids of children whose closing report was forwarded,
 * which gone() consumes, and the settlement kept for each request id, which settle() checks. A
 * closing child has to pass through closed() or closedEmpty() before gone(), or a live parent is
 * told that it exited without a report.
 */
#include "ForkMessenger.h"

#include "OrloCore/Messages/PanelMessageText.h"

namespace orlo {

void ForkMessenger::postTo(const QString& panelId, const QString& body)
{
    PanelMessageDraft draft;
    draft.kind = PanelMessage::Kind::orlo;
    draft.recipientPanelId = panelId;
    draft.body = body;
    if (m_services.post)
        m_services.post(draft);
}

bool ForkMessenger::forwardTo(const Panel& child, bool isClosing, QString* parent)
{
    if (!isClosing || !child.parentPanelId || !m_services.isLive(*child.parentPanelId))
        return false;
    // Remembering the child is what keeps gone() from posting a second message to the parent.
    m_forwarded.insert(child.id);
    *parent = *child.parentPanelId;
    return true;
}

void ForkMessenger::closedEmpty(const Panel& child, bool isClosing)
{
    QString parent;
    if (forwardTo(child, isClosing, &parent))
        postTo(parent, PanelMessageText::forkClosedEmpty(child.id));
}

void ForkMessenger::closed(const Panel& child, const MemoryCheckpoint& checkpoint, bool isClosing)
{
    QString parent;
    if (forwardTo(child, isClosing, &parent))
        postTo(parent, PanelMessageText::forkClosed(child.id, checkpoint.title, checkpoint.objective, checkpoint.status,
                                                    checkpoint.decisions, checkpoint.gotchas, checkpoint.touched));
}

void ForkMessenger::gone(const QString& panelId, const std::optional<QString>& parentPanelId)
{
    // remove() tests and forgets the id in one step, so the record silences one exit.
    if (m_forwarded.remove(panelId)) {
        // Its report reached the parent already.
    } else if (parentPanelId && m_services.isLive(*parentPanelId)) {
        postTo(*parentPanelId, PanelMessageText::forkExitedWithoutReport(panelId));
    }
    QStringList reported;
    for (const PanelMessage& message : m_services.unreadOnExit(panelId)) {
        // A message skipped here gets no notice and is not marked as reported either.
        if (!message.senderPanelId || !m_services.isLive(*message.senderPanelId))
            continue;
        postTo(*message.senderPanelId, PanelMessageText::peerExited(panelId, message.id));
        reported.append(message.id);
    }
    if (!reported.isEmpty())
        m_services.markExitReported(reported);
}

void ForkMessenger::confirmed(const ForkRequest& request)
{
    // An earlier outcome stands, so a late confirmation cannot replace a declined or reported one.
    if (!m_settled.contains(request.id))
        m_settled.insert(request.id, Settlement::confirmed);
}

bool ForkMessenger::settle(const ForkRequest& request, Settlement settlement)
{
    const auto existing = m_settled.constFind(request.id);
    // Confirmed then reported passes once; a second reported, or a report after declined, returns
    // false.
    if (existing != m_settled.cend()
        && !(*existing == Settlement::confirmed && settlement == Settlement::reported))
        return false;
    m_settled.insert(request.id, settlement);
    return true;
}

void ForkMessenger::send(const ForkRequest& request, const QString& text)
{
    if (m_services.isLive(request.parentPanelId))
        postTo(request.parentPanelId, text);
}

} // namespace orlo
