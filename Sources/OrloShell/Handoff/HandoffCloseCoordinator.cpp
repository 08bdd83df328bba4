/*
 * Moves each close through two lists. begin() appends a Pending and asks the agent, seal() turns
 * it into a Sealing with an outcome, and closeSealed() finally closes the panel. Notes enter
 * through noteCaptured(), which seals at once when it finds the matching close and otherwise parks
 * the note in m_held for tick() to bind. tick() also drives the asker, ends sealings whose time is
 * up and flags a late close. The hooks run outside code in the middle of these steps, so lists are
 * often copied or emptied before a hook is called.
 */
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"

#include "OrloCore/PanelTitles/PanelRowTitle.h"
#include "OrloShell/Controller/WorkspaceController.h"

#include <algorithm>

namespace orlo {

HandoffCloseCoordinator::HandoffCloseCoordinator(Clock clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)), m_asker(new HandoffAsker(this))
{
    m_asker->useHooksOf(this);
    HandoffAsker::Services& services = m_asker->services();
    // The request went out: the panel leaves the view while the agent writes,
    // only if that close still waits.
    services.onSubmitted = [this](const QString& panelId) {
        // The m_hiding test drops a repeated report for the same panel: onHidden runs once until
        // unhide() takes the id out again.
        if (!isWaiting(panelId) || m_hiding.contains(panelId))
            return;
        m_hiding.insert(panelId);
        if (onHidden)
            onHidden(panelId);
        emit changed();
    };
}

void HandoffCloseCoordinator::setTypingSettleMs(int milliseconds) { m_asker->services().settleMs = milliseconds; }

void HandoffCloseCoordinator::closeAskingForHandoff(const Panel& panel, WorkspaceController& workspace,
                                                    SessionTitleCache* titles)
{
    if (panel.kind == PanelKind::agent && workspace.isRunning(panel.id)) {
        // The three empty values are project, directory and branch. A plain close can do without
        // the directory, because noteCaptured() matches through captureMatchesPanel and not
        // through the pending's own cwd.
        begin(panel.id, panel.sessionId, HandoffReason::close, std::nullopt, std::nullopt, std::nullopt,
              panel.agentId, PanelRowTitle::display(panel, titles), m_clock.now());
        return;
    }
    closeWithoutHandoff(panel, workspace);
}

void HandoffCloseCoordinator::closeWithoutHandoff(const Panel& panel, WorkspaceController& workspace)
{
    // The cause depends on the kind alone, so an agent panel whose process has already ended is
    // also closed as closedUnasked.
    workspace.closePanel(panel.id, true,
                         panel.kind == PanelKind::agent ? SessionEndCause::closedUnasked : SessionEndCause::panelClosed);
}

void HandoffCloseCoordinator::begin(const QString& panelId, const std::optional<QString>& sessionId,
                                    HandoffReason reason, const std::optional<QString>& projectId,
                                    const std::optional<QString>& cwd, const std::optional<QString>& worktreeBranch,
                                    AgentID agentId, const QString& title, const QDateTime& now)
{
    if (const std::optional<Sealing> shown = sealing(panelId)) {
        // While a card with any other outcome is shown, asking again works like "Close now": the
        // sealing ends and no new request is made.
        if (!std::holds_alternative<Failed>(shown->kept)) {
            finishSealing(panelId);
            return;
        }
        // A close whose note could not be written may be asked again.
        m_sealings.removeIf([&](const Sealing& sealing) { return sealing.pending.panelId == panelId; });
    }
    // A second begin() for a waiting panel starts over with a new ask and a new deadline. Held
    // notes are dropped so that an old one cannot answer the new ask. m_hiding is left alone, so a
    // panel already out of view stays out.
    if (pending(panelId)) {
        m_held.clear();
        removePending(panelId);
    }
    Pending next;
    next.panelId = panelId;
    next.sessionId = sessionId;
    next.reason = reason;
    next.projectId = projectId;
    next.cwd = cwd;
    next.worktreeBranch = worktreeBranch;
    next.agentId = agentId;
    // A close begun at 12:00:00 gets 12:03:00. pickTimedOut() tests for strictly later, so the
    // first tick after that moment flags it.
    next.deadline = now.addSecs(deadlineSeconds);
    next.title = title;
    m_pendings.append(next);
    // The question about the old deadline no longer applies once the close has a new one.
    if (m_timedOutPanelId == panelId)
        m_timedOutPanelId.reset();
    // Asked first, so that the change already says what the ask waits for.
    m_asker->ask(panelId);
    emit changed();
}

// Fills only the gaps: a session already bound is kept, and a panel the hook cannot resolve yet is
// tried again at the next note or tick.
void HandoffCloseCoordinator::resolveSessionIds()
{
    if (!resolveSessionId)
        return;
    for (Pending& pending : m_pendings)
        if (!pending.sessionId)
            if (std::optional<QString> resolved = resolveSessionId(pending.panelId))
                pending.sessionId = resolved;
}

HandoffCloseCoordinator::Kept HandoffCloseCoordinator::keptOf(const std::optional<HandoffNote>& note)
{
    if (!note)
        return Nothing{};
    // Without a status the title falls back to next, so title and summary are then the same text.
    return Saved{note->status.value_or(note->next), note->next};
}

// Gives seconds. Sealed at 12:00:00, a saved note stays until 12:01:00 and an empty answer until
// 12:00:04.
int HandoffCloseCoordinator::lingerOf(const Kept& kept)
{
    if (std::holds_alternative<Saved>(kept))
        return noteLinger;
    if (std::holds_alternative<Failed>(kept))
        return failedLinger;
    return std::holds_alternative<Nothing>(kept) ? nothingLinger : unansweredLinger;
}

// Tries the close bound to this session, then the single unbound close in the same directory, then
// holds the note. With no close pending the note is dropped, so it cannot answer a close that
// begins later.
void HandoffCloseCoordinator::noteCaptured(const std::optional<QString>& sessionId, const std::optional<QString>& cwd,
                                           const std::optional<HandoffNote>& note, const QDateTime& now)
{
    // A note that names no session could be anyone's.
    if (m_pendings.isEmpty() || !sessionId)
        return;
    // Done before matching, so that a panel whose session has just become known is matched by it
    // and stays out of the directory search below.
    resolveSessionIds();
    const Kept kept = keptOf(note);
    for (const Pending& pending : std::as_const(m_pendings))
        if (pending.sessionId == sessionId) {
            // seal() removes this entry from m_pendings, so the loop must not go on after it.
            seal(pending, note, kept, now);
            return;
        }
    // By working directory: only a close whose panel has no session yet, and
    // only when exactly one such panel works there.
    if (cwd && captureMatchesPanel) {
        // Two unbound panels in one directory give matches == 2. Neither gets the note then, and
        // it is held until a session id decides.
        std::optional<Pending> match;
        int matches = 0;
        for (const Pending& pending : std::as_const(m_pendings))
            if (!pending.sessionId && captureMatchesPanel(pending.panelId, *cwd, *sessionId)) {
                ++matches;
                match = pending;
            }
        if (matches == 1) {
            // Both the list entry and the copy take the session: a hook reading pending() during
            // adoptSessionId sees the first, and the sealing is built from the second.
            for (Pending& pending : m_pendings)
                if (pending.panelId == match->panelId)
                    pending.sessionId = sessionId;
            match->sessionId = sessionId;
            if (adoptSessionId)
                adoptSessionId(match->panelId, *sessionId);
            seal(*match, note, kept, now);
            return;
        }
    }
    // The directory is not kept, so a held note can later be bound by its session only.
    m_held.append({*sessionId, note});
}

void HandoffCloseCoordinator::removePending(const QString& panelId)
{
    m_pendings.removeIf([&](const Pending& pending) { return pending.panelId == panelId; });
    m_asker->cancel(panelId);
}

void HandoffCloseCoordinator::unhide(const QString& panelId)
{
    // remove() tells whether the id was there, so onUnhidden runs only for a panel that had really
    // been hidden.
    if (m_hiding.remove(panelId) && onUnhidden)
        onUnhidden(panelId);
}

// Takes the pending by value because callers may pass an element of m_pendings, which
// removePending() erases. The panel itself is not closed here: that waits for closeSealed().
void HandoffCloseCoordinator::seal(Pending pending, const std::optional<HandoffNote>& note, const Kept& kept,
                                   const QDateTime& now)
{
    const QString panelId = pending.panelId;
    removePending(panelId);
    // Held notes serve only closes that wait now. Left over, they could answer a later close of
    // the same session.
    if (m_pendings.isEmpty())
        m_held.clear();
    unhide(panelId);
    // Keeps at most one sealing per panel; sealing() and keepSealedVisible() rely on this by
    // taking the first match.
    m_sealings.removeIf([&](const Sealing& sealing) { return sealing.pending.panelId == panelId; });
    m_sealings.append(Sealing{pending, note, kept, now.addSecs(lingerOf(kept)), false});
    if (pending.reason == HandoffReason::close && recordClose)
        recordClose(panelId, std::holds_alternative<Unanswered>(kept) ? HandoffCloseOutcome::unanswered
                                                                      : HandoffCloseOutcome::noteObtained);
    if (m_timedOutPanelId == panelId) {
        // Must be cleared first, because pickTimedOut() keeps a choice that is already set.
        m_timedOutPanelId.reset();
        pickTimedOut(now);
    }
    emit changed();
}

void HandoffCloseCoordinator::fail(Pending pending, const QString& reason, const QDateTime& now)
{
    // Passing through seal() brings a hidden panel back into view; the Failed outcome later makes
    // closeSealed() stop before closePanel.
    seal(std::move(pending), std::nullopt, Failed{reason}, now);
}

void HandoffCloseCoordinator::closeSealed(Sealing& sealing)
{
    // closeAnyway() closes the panel but leaves its card in the list. This test lets the card
    // expire later without closing the panel a second time.
    if (sealing.closed)
        return;
    sealing.closed = true;
    // Nothing was saved: the panel is kept.
    if (std::holds_alternative<Failed>(sealing.kept))
        return;
    // Both values are taken before the hooks run, so nothing below reads sealing after closePanel.
    const Pending pending = sealing.pending;
    const bool unanswered = std::holds_alternative<Unanswered>(sealing.kept);
    if (pending.reason == HandoffReason::switchAccount)
        m_switchInFlight = pending.panelId;
    if (closePanel)
        closePanel(pending.panelId, unanswered ? HandoffCloseOutcome::unanswered : HandoffCloseOutcome::noteObtained);
    m_switchInFlight.reset();
    // Runs after closePanel and only when the agent answered; an unanswered switch ends with the
    // close.
    if (pending.reason == HandoffReason::switchAccount && !unanswered && onSwitchAccount)
        onSwitchAccount(pending);
}

void HandoffCloseCoordinator::pickTimedOut(const QDateTime& now)
{
    // One late close is flagged at a time, the first in list order, and it stays flagged until it
    // ends or is reset.
    if (m_timedOutPanelId)
        return;
    for (const Pending& pending : std::as_const(m_pendings))
        if (now > pending.deadline) {
            m_timedOutPanelId = pending.panelId;
            return;
        }
}

QList<std::optional<HandoffWait>> HandoffCloseCoordinator::waits() const
{
    QList<std::optional<HandoffWait>> waits;
    for (const Pending& pending : m_pendings)
        waits.append(m_asker->waitingFor(pending.panelId));
    return waits;
}

void HandoffCloseCoordinator::tick(const QDateTime& now)
{
    // What an ask waits for is shown: a change of it is a change.
    const QList<std::optional<HandoffWait>> waitedFor = waits();
    m_asker->poll();
    bool didChange = waits() != waitedFor;

    // Sealed panels whose time is up close now.
    QList<Sealing> expired;
    for (const Sealing& sealing : std::as_const(m_sealings))
        if (sealing.closesAt <= now)
            expired.append(sealing);
    if (!expired.isEmpty()) {
        // Expired cards leave the list before any hook runs; the loop below walks the copy, so a
        // hook may change m_sealings.
        m_sealings.removeIf([&](const Sealing& sealing) { return sealing.closesAt <= now; });
        for (Sealing& sealing : expired)
            closeSealed(sealing);
        didChange = true;
    }

    if (!m_pendings.isEmpty()) {
        resolveSessionIds();
        // The ids are copied because seal() shrinks m_pendings during the loop, and each pending
        // is looked up anew since it may be gone by then.
        QStringList ids;
        for (const Pending& pending : std::as_const(m_pendings))
            ids.append(pending.panelId);
        for (const QString& id : ids) {
            const std::optional<Pending> current = pending(id);
            if (!current || m_held.isEmpty() || !current->sessionId)
                continue;
            // Searched from the back, so the newest note wins: with notes held for sessions A, B,
            // A, the third one answers A.
            const auto held = std::find_if(m_held.crbegin(), m_held.crend(),
                                           [&](const Held& entry) { return entry.sessionId == *current->sessionId; });
            if (held != m_held.crend()) {
                // Copied because seal() clears m_held when the last pending goes, which would
                // leave held dangling.
                const std::optional<HandoffNote> note = held->note;
                seal(*current, note, keptOf(note), now);
            }
        }
        const std::optional<QString> before = m_timedOutPanelId;
        // Comes after the held notes, so a close whose note is already here is sealed and not left
        // flagged as late.
        pickTimedOut(now);
        didChange = didChange || before != m_timedOutPanelId;
    }
    if (didChange)
        emit changed();
}

void HandoffCloseCoordinator::finishSealing(const QString& panelId)
{
    QList<Sealing> finished;
    for (const Sealing& sealing : std::as_const(m_sealings))
        if (sealing.pending.panelId == panelId)
            finished.append(sealing);
    if (finished.isEmpty())
        return;
    m_sealings.removeIf([&](const Sealing& sealing) { return sealing.pending.panelId == panelId; });
    for (Sealing& sealing : finished)
        closeSealed(sealing);
    emit changed();
}

void HandoffCloseCoordinator::finishAllSealings()
{
    // The ids are gathered first because finishSealing() removes entries from m_sealings.
    QStringList panels;
    for (const Sealing& sealing : std::as_const(m_sealings))
        panels.append(sealing.pending.panelId);
    for (const QString& panelId : std::as_const(panels))
        finishSealing(panelId);
}

void HandoffCloseCoordinator::keepSealedVisible(const QString& panelId, const QDateTime& now)
{
    for (Sealing& sealing : m_sealings)
        if (sealing.pending.panelId == panelId) {
            // The full time starts again: a saved note sealed at 12:00:00 and touched at 12:00:50
            // now closes at 12:01:50.
            sealing.closesAt = now.addSecs(lingerOf(sealing.kept));
            emit changed();
            return;
        }
}

void HandoffCloseCoordinator::closeAnyway()
{
    QList<Pending> targets = m_pendings;
    if (targets.isEmpty() && !m_timedOutPanelId)
        return;
    const QDateTime now = m_clock.now();
    m_held.clear();
    // Cleared before the loop, so that seal() does not flag the next late close while all of them
    // are being ended.
    m_timedOutPanelId.reset();
    for (const Pending& pending : std::as_const(targets)) {
        // The panel closes at once, but its Unanswered card stays for 10 s with closed set, until
        // tick() removes it.
        seal(pending, std::nullopt, Unanswered{}, now);
        for (Sealing& sealing : m_sealings)
            if (sealing.pending.panelId == pending.panelId)
                closeSealed(sealing);
    }
    m_timedOutPanelId.reset();
    emit changed();
}

void HandoffCloseCoordinator::keepOpen()
{
    if (!m_timedOutPanelId)
        return;
    const QList<Pending> abandoned = m_pendings;
    // Emptied before the hooks run, so onUnhidden already finds isWaiting() false. No sealing is
    // made and recordClose is not called.
    m_pendings.clear();
    m_held.clear();
    m_timedOutPanelId.reset();
    for (const Pending& pending : abandoned) {
        m_asker->cancel(pending.panelId);
        unhide(pending.panelId);
    }
    emit changed();
}

std::optional<HandoffCloseCoordinator::Pending> HandoffCloseCoordinator::pending(const QString& panelId) const
{
    for (const Pending& pending : m_pendings)
        if (pending.panelId == panelId)
            return pending;
    return std::nullopt;
}

std::optional<HandoffCloseCoordinator::Sealing> HandoffCloseCoordinator::sealing(const QString& panelId) const
{
    for (const Sealing& sealing : m_sealings)
        if (sealing.pending.panelId == panelId)
            return sealing;
    return std::nullopt;
}

std::optional<HandoffWait> HandoffCloseCoordinator::waitingFor(const QString& panelId) const
{
    return isWaiting(panelId) ? m_asker->waitingFor(panelId) : std::nullopt;
}

QList<HandoffCloseCoordinator::Toast> HandoffCloseCoordinator::toasts() const
{
    // Rows are ordered by deadline, which a sealing keeps from its pending, so a row holds its
    // place among the others when the note arrives.
    QList<std::pair<QDateTime, Toast>> rows;
    for (const Pending& pending : m_pendings)
        rows.append({pending.deadline, Toast{pending.panelId, pending.title, std::nullopt}});
    for (const Sealing& sealing : m_sealings)
        rows.append({sealing.pending.deadline, Toast{sealing.pending.panelId, sealing.pending.title, sealing.kept}});
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Toast> result;
    for (const auto& row : rows)
        result.append(row.second);
    return result;
}

} // namespace orlo
