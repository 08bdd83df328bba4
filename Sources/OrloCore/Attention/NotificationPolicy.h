#pragma once

#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Attention/NotificationPrefs.h"
#include "OrloCore/Attention/SoundCue.h"
#include "OrloCore/Models/Project.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

// One alert about new inbox rows.
struct InboxAlert {
    enum class Channel {
        native, // made while Orlo is in the background: goes to the desktop's notifications
        chip, // made while Orlo is in front: only the overlay shows it
    };

    // Also the desktop notification's identity, so it can be withdrawn by it.
    QString id;
    QString title;
    QString body;
    // Groups alerts of one thread.
    QString threadIdentifier;
    // The row's kind, or the most urgent kind of a summary.
    InboxRow::Kind kind = InboxRow::Kind::blocked;
    // The session to jump to when the alert is opened.
    std::optional<QString> sessionId;
    Channel channel = Channel::native;
    // Without a session, the panel to show (a menu before its agent named a
    // session), in its project.
    std::optional<QString> panelId;
    QString projectId;

    static QString channelName(Channel channel);

    bool operator==(const InboxAlert&) const = default;
};

// The user opened an alert (its body or its action).
using AlertOpened = std::function<void(const InboxAlert& alert)>;

// What the user is looking at when a decision is made.
struct FocusFacts {
    bool isAppActive = false;
    QSet<QString> visibleSessionIds;
    // The front panels, for rows about a panel that has no session yet.
    QSet<QString> visiblePanelIds;

    // The session of the front panel of each selected project, while Orlo is
    // active; empty otherwise.
    static QSet<QString> visibleSessions(const QList<Project>& projects, const QSet<QString>& selectedProjectIds,
                                         bool isAppActive);
    // The front panel of each selected project, while Orlo is active; empty
    // otherwise.
    static QList<const Panel*> frontPanels(const QList<Project>& projects, const QSet<QString>& selectedProjectIds,
                                           bool isAppActive);

    bool operator==(const FocusFacts&) const = default;
};

// Decides, each time the inbox changes, which new rows become alerts, which
// alerts are taken back and whether one sound plays. Pure.
namespace NotificationPolicy {

struct Outcome {
    QList<InboxAlert> alerts;
    // Ids of rows that left the inbox.
    QStringList withdraw;
    // The new rows that passed the filters.
    QList<InboxRow> announced;
    std::optional<SoundCue> cue;

    bool operator==(const Outcome&) const = default;
};

// previous is none for the first list seen, which only becomes the baseline.
Outcome outcome(const std::optional<QList<InboxRow>>& previous, const QList<InboxRow>& current,
                const NotificationPrefs& prefs, const FocusFacts& focus);

// One alert per row for up to three rows, else one summary alert.
QList<InboxAlert> alerts(const QList<InboxRow>& rows, InboxAlert::Channel channel);
// The cue of the most urgent row whose sound is on.
std::optional<SoundCue> cue(const QList<InboxRow>& rows, const NotificationPrefs& prefs);

} // namespace NotificationPolicy

} // namespace orlo
