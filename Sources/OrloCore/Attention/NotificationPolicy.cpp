/*
 * Compares two successive inbox lists and turns the difference into alerts, withdrawals and at
 * most one sound. Rows are matched by id in outcome(): ids that vanished are withdrawn, and new
 * ones are filtered by the preferences and by what is on screen. The rows that remain go to
 * alerts() for their wording and to cue() for the sound. The FocusFacts functions work out the
 * on-screen panels and sessions from the projects. No state is kept between calls, so the caller
 * has to hold the previous list and pass it in.
 */
#include "NotificationPolicy.h"

namespace orlo {

namespace {

// The kind of the first row of the lowest urgency rank.
InboxRow::Kind mostUrgent(const QList<InboxRow>& rows)
{
    // Needs at least one row, because first() must not be called on an empty list; both callers
    // check that beforehand. The strict comparison below keeps the earlier row's kind on a tie.
    InboxRow::Kind best = rows.first().kind;
    for (const InboxRow& row : rows) {
        if (InboxRow::urgency(row.kind) < InboxRow::urgency(best))
            best = row.kind;
    }
    return best;
}

// The row's own agent is named; a row that names none is Claude Code's.
QString fallbackBody(InboxRow::Kind kind, const std::optional<QString>& agentName)
{
    switch (kind) {
    case InboxRow::Kind::blocked:
        return (agentName && !agentName->isEmpty() ? *agentName : QStringLiteral("Claude"))
               + QStringLiteral(" is asking for input.");
    case InboxRow::Kind::errored:
        return QStringLiteral("A tool call failed.");
    case InboxRow::Kind::checksFailed:
        return QStringLiteral("An open PR's checks are failing.");
    case InboxRow::Kind::awaitingReview:
        return QStringLiteral("Work is waiting for your review.");
    }
    return {};
}

QSet<QString> idsOf(const QList<InboxRow>& rows)
{
    QSet<QString> ids;
    for (const InboxRow& row : rows)
        ids.insert(row.id());
    return ids;
}

} // namespace

QString InboxAlert::channelName(Channel channel)
{
    return channel == Channel::native ? QStringLiteral("native") : QStringLiteral("chip");
}

QList<const Panel*> FocusFacts::frontPanels(const QList<Project>& projects, const QSet<QString>& selectedProjectIds,
                                            bool isAppActive)
{
    // The pointers refer to panels inside the caller's projects, so they must not be used after
    // that list changes or goes away.
    QList<const Panel*> panels;
    if (!isAppActive || selectedProjectIds.isEmpty())
        return panels;
    for (const Project& project : projects) {
        // A project without an active panel adds nothing, and neither does one whose active id
        // matches none of its panels.
        if (!selectedProjectIds.contains(project.id) || !project.activePanelId)
            continue;
        for (const Panel& panel : project.panels) {
            if (panel.id != *project.activePanelId)
                continue;
            panels.append(&panel);
            break;
        }
    }
    return panels;
}

QSet<QString> FocusFacts::visibleSessions(const QList<Project>& projects, const QSet<QString>& selectedProjectIds,
                                          bool isAppActive)
{
    QSet<QString> sessions;
    for (const Panel* panel : frontPanels(projects, selectedProjectIds, isAppActive))
        if (panel->sessionId)
            sessions.insert(*panel->sessionId);
    return sessions;
}

namespace NotificationPolicy {

Outcome outcome(const std::optional<QList<InboxRow>>& previous, const QList<InboxRow>& current,
                const NotificationPrefs& prefs, const FocusFacts& focus)
{
    Outcome result;
    if (!previous)
        return result;

    // Withdrawals are worked out before the switches are checked, so an alert shown earlier is
    // still taken back after the user mutes. With rows a and b before and b and c now, a is
    // withdrawn and c is a candidate for an alert.
    const QSet<QString> currentIds = idsOf(current);
    for (const InboxRow& row : *previous) {
        const QString id = row.id();
        if (!currentIds.contains(id))
            result.withdraw.append(id);
    }
    if (!prefs.attentionEnabled || prefs.muted)
        return result;

    // Matching is by id alone, so a row whose detail changed under the same id is not announced
    // again.
    const QSet<QString> previousIds = idsOf(*previous);
    for (const InboxRow& row : current) {
        if (previousIds.contains(row.id()) || !prefs.notifies(row.kind))
            continue;
        // One match, by session or by panel, is enough to count as in view. Both need the app to
        // be active.
        const bool inView = focus.isAppActive && ((row.sessionId && focus.visibleSessionIds.contains(*row.sessionId)) ||
                                                  (row.panelId && focus.visiblePanelIds.contains(*row.panelId)));
        if (!inView)
            result.announced.append(row);
    }
    // The sound is chosen from the announced rows, so a kind with notifications off stays silent
    // even when its sound is on.
    result.alerts = alerts(result.announced, focus.isAppActive ? InboxAlert::Channel::chip : InboxAlert::Channel::native);
    result.cue = cue(result.announced, prefs);
    return result;
}

QList<InboxAlert> alerts(const QList<InboxRow>& rows, InboxAlert::Channel channel)
{
    QList<InboxAlert> result;
    if (rows.isEmpty())
        return result;
    // Four rows from projects A, A, B and C become one alert titled "4 agents need you" with the
    // body "A, B, C". The fixed id lets a newer summary replace one still shown.
    if (rows.size() > 3) {
        QStringList names;
        for (const InboxRow& row : rows) {
            if (!names.contains(row.projectName))
                names.append(row.projectName);
        }
        result.append(InboxAlert{QStringLiteral("summary"),
                                 QString::number(rows.size()) + QStringLiteral(" agents need you"),
                                 names.join(QStringLiteral(", ")), QStringLiteral("summary"), mostUrgent(rows),
                                 std::nullopt, channel, std::nullopt, QString()});
        return result;
    }
    for (const InboxRow& row : rows) {
        QString title = row.projectName;
        if (row.branch)
            title += QStringLiteral(" \u2014 ") + *row.branch;
        QString thread = row.repoPath + keySeparator + row.branch.value_or(QString());
        if (row.workstreamId)
            thread += keySeparator + *row.workstreamId;
        result.append(InboxAlert{row.id(), title, row.detail.value_or(fallbackBody(row.kind, row.agentName)), thread, row.kind,
                                 row.sessionId, channel, row.panelId, row.projectId});
    }
    return result;
}

std::optional<SoundCue> cue(const QList<InboxRow>& rows, const NotificationPrefs& prefs)
{
    // Silent kinds are dropped before ranking, so they cannot hide a kind that may sound: with the
    // blocked sound off, a blocked and an errored row still give the errored cue.
    QList<InboxRow> sounding;
    for (const InboxRow& row : rows) {
        if (prefs.sounds(row.kind))
            sounding.append(row);
    }
    if (sounding.isEmpty())
        return std::nullopt;
    switch (mostUrgent(sounding)) {
    case InboxRow::Kind::blocked:
        return SoundCue::blocked;
    case InboxRow::Kind::errored:
    case InboxRow::Kind::checksFailed:
        return SoundCue::errored;
    case InboxRow::Kind::awaitingReview:
        return SoundCue::awaitingReview;
    }
    return std::nullopt;
}

} // namespace NotificationPolicy

} // namespace orlo
