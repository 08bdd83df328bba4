// The environment's live state: prompts read off the terminal screens, each
// agent panel's activity, rotated sessions followed, messages delivered.

#include "Orlo/Environment/AppEnvironment.h"

#include "Orlo/Environment/PromptAttention.h"
#include "Orlo/Environment/SessionListRefresh.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/AgentSignalMap.h"
#include "OrloCore/Attention/AgentStateStore.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Attention/SessionTurnState.h"
#include "OrloCore/Indexing/TranscriptLocation.h"
#include "OrloCore/Messages/PanelMessageCourier.h"
#include "OrloCore/Models/WorkspacePanels.h"
#include "OrloCore/State/AgentStateResolver.h"
#include "OrloCore/State/AgentWorkEvidence.h"
#include "OrloCore/State/CompanionRuns.h"
#include "OrloCore/State/PanelReadiness.h"
#include "OrloCore/State/SessionActivityStore.h"
#include "OrloCore/State/SessionContextStore.h"
#include "OrloCore/State/SessionRebinding.h"
#include "OrloShell/Attention/NotchAnswer.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

namespace orlo {

// Builds the live picture of the running agent panels and keeps it current.
// refreshActivityPresentation makes one item per running panel through activityItem, which gathers
// screen and session evidence and has it resolved to a state. It stores and signals what changed,
// lets the courier deliver messages against the new states, and finally prunes the session stores.
// standingFailure keeps a line count per panel in m_rateLimitLinesBelow, shared by the activity
// pass and the end-of-turn check. rebindRotatedSessions separately moves a panel whose session has
// ended on to its successor.
void AppEnvironment::refreshApprovalAttention()
{
    m_promptAttention->refresh();
}

bool AppEnvironment::answer(const QString& panelId, const QString& key,
                            const std::optional<NotchActivityItem::Prompt>& asked)
{
    return NotchAnswer::answer(*m_workspace, panelId, key, asked);
}

// What one running agent panel is doing: the evidence of its session's
// transcript and of its screen, resolved by the agent state store.
NotchActivityItem AppEnvironment::activityItem(const Panel& panel, const QString& projectName, const QDateTime& now,
                                               const QSet<QString>& liveSessions)
{
    NotchActivityItem item;
    item.id = panel.id;
    item.sessionId = panel.sessionId;
    // A panel with no session yet is never fresh, whatever the live set holds.
    item.transcriptFresh = panel.sessionId && liveSessions.contains(*panel.sessionId);
    item.projectName = projectName;
    item.branch = panel.worktreeBranch;

    AgentWorkEvidence evidence;
    evidence.hasSession = panel.sessionId.has_value();
    evidence.processAlive = m_workspace->isRunning(panel.id);
    // Without a controller there is no screen to read, so the failure and retry evidence keeps its
    // defaults and the state rests on the other sources.
    if (const TerminalPanelController* terminal = m_workspace->controller(panel.id)) {
        const AgentSignalMap& signalMap = AgentRegistry::descriptor(panel.agentId).signalMap;
        const QString screen = terminal->screenText();
        // This call also records where the failure was first seen, so reading the evidence changes
        // state kept for the next pass.
        if (const std::optional<AgentSignalMap::Failure> failure = standingFailure(panel.id, signalMap, screen)) {
            if (failure->isRateLimit) {
                evidence.rateLimitOnScreen = true;
                item.rateLimitText = failure->line.text;
            } else {
                evidence.failureOnScreen = true;
            }
        }
        evidence.retryOnScreen = AgentSignalMap::screenShows(screen, signalMap.retryScreenPatterns);
    }
    // A panel absent from the map shows no prompt: both prompt flags keep their defaults and the
    // item gets no answers.
    const auto prompt = m_promptAttention->panelPrompts().constFind(panel.id);
    if (prompt != m_promptAttention->panelPrompts().cend()) {
        evidence.approvalOnScreen = prompt->kind == ApprovalPrompt::Kind::approval;
        evidence.questionOnScreen = prompt->kind == ApprovalPrompt::Kind::question;
        item.questionText = prompt->question;
        // The answer chips: every option but the way out, with its short
        // label (what the overlay's answer is checked against on screen).
        for (const ApprovalPrompt::Option& option : ApprovalPrompt::answers(prompt->options, prompt->kind)) {
            const ApprovalPrompt::Option::Role role = option.role(prompt->kind);
            // An option that denies is not marked as selected even when the terminal has it
            // highlighted; the deny flag is passed separately.
            item.answers.append(NotchActivityItem::Answer{option.key, option.shortLabel(prompt->kind),
                                                          option.isSelected && !option.isDeny(prompt->kind), option.isDeny(prompt->kind),
                                                          role == ApprovalPrompt::Option::Role::freeform});
        }
    }

    std::optional<SessionActivityStore::Entry> activity;
    if (panel.sessionId) {
        const QString& sessionId = *panel.sessionId;
        activity = m_activityStore->latest(sessionId);
        // The turn evidence comes from the session's spine. Without one, inTurn keeps its default,
        // and the finished-turn check below relies on that value.
        if (const std::optional<SessionWorkSpine> spine = m_agentStates->spine(sessionId)) {
            evidence.outstandingCalls = spine->outstandingCount(now);
            evidence.inTurn = spine->inTurn();
            // Milliseconds become seconds: an append 2500 ms before now gives 2.5. A timestamp
            // ahead of now would give a negative span, so it is held at 0.
            if (const std::optional<QDateTime> last = spine->lastAppendAt())
                evidence.quietFor = std::max<double>(0, last->msecsTo(now) / 1000.0);
        }
        evidence.lastEventErrored = m_attention->pendingErrors().contains(sessionId);
        // A recorded finish counts only while no turn is running; otherwise the end of the
        // previous turn would be taken as the end of the current one. This is why inTurn has to be
        // filled in first.
        if (const auto ended = m_turnState->finishedAt().constFind(sessionId);
            ended != m_turnState->finishedAt().cend() && !evidence.inTurn)
            evidence.turnEndedAgo = std::max<double>(0, ended->msecsTo(now) / 1000.0);
        item.turnDuration = m_turnState->turnDuration(sessionId);
        item.isDone = m_turnState->isDone(sessionId, activity ? std::optional(activity->at) : std::nullopt);
        // The transition's sounds and notch pop are not acted on here: the
        // inbox and the lifecycle cues drive those.
        item.resolvedState = m_agentStates->advance(sessionId, evidence).state;
    } else {
        // With no session id there is no key to keep a state under, so the state is resolved from
        // this pass's evidence alone.
        item.resolvedState = AgentStateResolver::resolve(evidence);
    }
    if (activity) {
        // An empty phrase is passed on as no phrase, so readers have one case to test instead of
        // two.
        item.phrase = activity->phrase.isEmpty() ? std::nullopt : std::optional(activity->phrase);
        item.at = activity->at;
        item.pendingCommand = activity->pendingTool;
    }
    item.isAwaitingApproval = evidence.approvalOnScreen;
    item.isAskingQuestion = evidence.questionOnScreen;
    item.isErrored = evidence.lastEventErrored;
    return item;
}

// Narrows standingFailure to rate limits and returns the text of the line. Another kind of failure
// gives nullopt, yet its first sighting is still recorded for the panel.
std::optional<QString> AppEnvironment::standingRateLimit(const QString& panelId, const AgentSignalMap& signalMap,
                                                        const QString& screen)
{
    const std::optional<AgentSignalMap::Failure> failure = standingFailure(panelId, signalMap, screen);
    if (!failure || !failure->isRateLimit)
        return std::nullopt;
    return failure->line.text;
}

// Returns the newest failure on the screen while it still counts as current. The number of lines
// below it at first sight is the baseline: if that was 4, the failure stands at 4 or 5 lines and
// is dropped at 6. The baseline stays as first recorded until a screen with no failure removes it,
// so a later failure starts afresh.
std::optional<AgentSignalMap::Failure> AppEnvironment::standingFailure(const QString& panelId,
                                                                     const AgentSignalMap& signalMap,
                                                                     const QString& screen)
{
    const std::optional<AgentSignalMap::Failure> failure = signalMap.newestFailure(screen);
    if (!failure) {
        m_rateLimitLinesBelow.remove(panelId);
        return std::nullopt;
    }
    // Where the failure was first seen: once the conversation goes on under
    // it (a new message, the agent's answer), it is history. One line more
    // is the agent's own chrome coming and going.
    const auto first = m_rateLimitLinesBelow.constFind(panelId);
    if (first == m_rateLimitLinesBelow.cend()) {
        m_rateLimitLinesBelow.insert(panelId, failure->line.linesBelow);
        return failure;
    }
    if (failure->line.linesBelow > *first + 1)
        return std::nullopt;
    return failure;
}

// True when a panel bound to this session shows a standing failure; the lifecycle cues use it to
// keep such an end of turn from counting as finished work. Panels without a controller have no
// screen and are passed over.
bool AppEnvironment::sessionEndedOnFailure(const QString& sessionId)
{
    bool failed = false;
    forEachPanel(m_workspace->workspace(), [&](const Project&, const Panel& panel) {
        // The walk goes on after a match, so the test on failed keeps a later panel from
        // overwriting a true result with false.
        if (failed || panel.kind != PanelKind::agent || panel.sessionId != sessionId)
            return;
        if (const TerminalPanelController* terminal = m_workspace->controller(panel.id))
            failed = standingFailure(panel.id, AgentRegistry::descriptor(panel.agentId).signalMap, terminal->screenText())
                         .has_value();
    });
    return failed;
}

void AppEnvironment::refreshActivityPresentation()
{
    const QDateTime now = m_services.clock.now();
    const QList<Panel> running = m_workspace->runningAgentPanels();
    // A panel is handed over without its project, so the names are gathered in one walk instead of
    // a search per panel.
    QHash<QString, QString> projectNames;
    forEachPanel(m_workspace->workspace(),
                 [&](const Project& project, const Panel& panel) { projectNames.insert(panel.id, project.name); });

    const QSet<QString> liveSessions = liveSessionIds();
    QList<NotchActivityItem> items;
    items.reserve(running.size());
    QSet<QString> runningIds;
    for (const Panel& panel : running) {
        items.append(activityItem(panel, projectNames.value(panel.id), now, liveSessions));
        runningIds.insert(panel.id);
    }
    // Dropping the baselines of panels that no longer run means a panel started again is measured
    // from its own first sighting.
    m_rateLimitLinesBelow.removeIf([&](const auto& entry) { return !runningIds.contains(entry.key()); });
    items = NotchActivityItem::sorted(std::move(items));

    // Should an id occur twice, the item sorted first decides the panel's state.
    QHash<QString, NotchActivityItem::State> states;
    for (const NotchActivityItem& item : std::as_const(items))
        if (!states.contains(item.id))
            states.insert(item.id, item.state());
    // The new value is stored before the signal, so a slot that reads it back sees the current
    // states, and an unchanged pass emits nothing.
    if (states != m_panelStates) {
        m_panelStates = std::move(states);
        emit panelStatesChanged();
    }
    if (items != m_activityItems) {
        m_activityItems = items;
        emit activityItemsChanged();
    }

    // Has to follow the update of m_panelStates, which it reads to tell the courier what state the
    // panels are in.
    pumpPanelMessages();

    QSet<QString> busy;
    forEachPanel(m_workspace->workspace(), [&](const Project&, const Panel& panel) {
        if (panel.kind == PanelKind::shell && m_workspace->isBusy(panel.id))
            busy.insert(panel.id);
    });
    if (busy != m_busyShellPanelIds) {
        m_busyShellPanelIds = std::move(busy);
        emit busyShellPanelIdsChanged();
    }

    // An agent still working may recover from its error, so promotion is left to sessions whose
    // state has settled on something else.
    for (const NotchActivityItem& item : std::as_const(items))
        if (item.sessionId && !item.resolvedState.is<AgentActivityState::Working>())
            m_attention->promoteStalledError(*item.sessionId);

    // These are the sessions bound to running panels, not the live ones used for freshness above.
    // The stores are pruned to this set last, after the items have been built from them.
    QSet<QString> held;
    for (const Panel& panel : running)
        if (panel.sessionId)
            held.insert(*panel.sessionId);
    m_activityStore->prune(held);
    m_turnState->prune(held);
    m_agentStates->prune(held);
    m_contextStore->prune(held);
    presentToNotch(items, int(running.size()), held);
}

// Hands the courier the panel states and publishes its held messages when they differ from the
// last known ones. Does nothing when there is no courier.
void AppEnvironment::pumpPanelMessages()
{
    if (!m_courier)
        return;
    QHash<QString, NotchActivityItem::State> states;
    // A panel without a controller has no terminal to deliver to, so it is left out of what the
    // courier sees.
    for (auto it = m_panelStates.cbegin(); it != m_panelStates.cend(); ++it)
        if (m_workspace->controller(it.key()))
            states.insert(it.key(), it.value());
    m_courier->pump(states);
    if (m_courier->held() != m_panelMessageHeld) {
        m_panelMessageHeld = m_courier->held();
        emit panelMessageHeldChanged();
    }
}

// A running agent panel whose session ended follows the session its agent
// went on with in the same folder; the old session's flag is dropped.
void AppEnvironment::rebindRotatedSessions()
{
    const QList<SessionRecord>& sessions = m_sessionList->sessions();
    QHash<QString, SessionRecord> byId;
    // The first record for an id wins if the list repeats it.
    for (const SessionRecord& record : sessions)
        if (!byId.contains(record.id))
            byId.insert(record.id, record);
    QSet<QString> claimed = claimedSessionIds();
    const QSet<QString> companions = CompanionRuns::shared().ids();

    for (const Panel& panel : m_workspace->runningAgentPanels()) {
        if (!panel.sessionId)
            continue;
        const QString old = *panel.sessionId;
        // A session missing from the list yields nullopt, which counts as not ended below: the
        // panel then gets no candidates.
        const std::optional<SessionRecord> bound =
            byId.contains(old) ? std::optional(byId.value(old)) : std::nullopt;
        const QString directory = SessionRebinding::searchDirectory(bound, panel.cwd);
        // Only sessions first seen after the panel's agent started: one the
        // user began in the same folder earlier is not its successor.
        const std::optional<QDateTime> started = m_agentStartedAt.contains(panel.id)
                                                     ? std::optional(m_agentStartedAt.value(panel.id))
                                                     : std::nullopt;
        QList<SessionRecord> candidates;
        // Only sessions the panel's own agent began: never one the same agent
        // began outside the application in that folder. (Asked only once the
        // bound session has ended: it reads the processes.)
        const bool ended = bound && !bound->isLive;
        // The tests short-circuit, so beganInPanel, the costly one, is reached last and for few
        // records. A panel with no recorded start time gets no candidates.
        for (const SessionRecord& record : sessions)
            if (ended && record.cwd == directory && started && firstSeenSince(record.id, *started)
                && beganInPanel(panel, record.id, directory))
                candidates.append(record);
        const std::optional<QString> expected = TranscriptLocation::projectPath(
            AgentRegistry::descriptor(panel.agentId), panel.configDir, panel.cwd, m_services.home);
        const std::optional<QString> next =
            SessionRebinding::successor(bound, candidates, claimed, companions, expected);
        if (!next)
            continue;
        m_workspace->adoptSessionId(*next, panel.id);
        // Claimed at once, so that a later panel in this loop with the same folder cannot be given
        // the same successor.
        claimed.insert(*next);
        m_attention->clear(old);
    }
}

} // namespace orlo
