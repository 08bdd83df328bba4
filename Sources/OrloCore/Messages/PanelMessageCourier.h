#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Messages/DraftEffect.h"
#include "OrloCore/Messages/PanelMessage.h"
#include "OrloCore/State/NotchActivityItem.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class PanelMessageStore;

namespace PanelMessageDelivery {

// A notice typed into a panel and followed until its agent picked it up and
// finished: awaiting pickup while the agent stays done or idle, picked up once
// it did anything else. `since` is when the notice was typed.
struct Flight {
    enum class Stage { awaitingPickup, pickedUp };
    Stage stage = Stage::awaitingPickup;
    QDateTime since;
    bool operator==(const Flight&) const = default;
};

} // namespace PanelMessageDelivery

// Gets stored panel messages to their recipient agents. The agent is never
// handed the bodies: a one-line notice that unread messages wait is typed into
// its terminal and Return pressed 120 ms later, and the agent reads them with
// its panel_inbox tool. A notice goes out only when the agent is done or idle,
// the user has not typed into the panel for 10 s and left no unfinished line
// there, no earlier notice is still being followed and no hand-off runs. After
// five notices without the user typing into the panel, waking it is held.
// Main thread only; the maps live in memory, the store keeps the marks.
class PanelMessageCourier : public QObject {
    Q_OBJECT

public:
    // A panel is held once more than this many notices reached it unanswered.
    static constexpr int noticeLimit = 4;
    static constexpr int quietSeconds = 10;
    static constexpr int pickupTimeoutSeconds = 600;

    struct Services {
        std::function<void(const QString& panelId, const QString& text)> type;
        std::function<void(const QString& panelId)> submit;
        // The panel's activity state at this moment.
        std::function<std::optional<NotchActivityItem::State>(const QString& panelId)> stateNow;
        std::function<bool(const QString& panelId)> isHandingOff;
        Clock clock;
        int submitDelayMs = 120;
    };

    PanelMessageCourier(std::shared_ptr<PanelMessageStore> store, Services services, QObject* parent = nullptr);

    // Stores a message stamped now.
    void post(const PanelMessageDraft& draft);
    // One delivery pass; states holds every agent panel with a terminal.
    void pump(const QHash<QString, NotchActivityItem::State>& states);
    // The user typed into a panel: the effect says what became of the line
    // they write there (a report that is no typing changes nothing).
    void userInput(const QString& panelId, DraftEffect effect);
    // An agent process started in the panel: its unread messages are
    // announced again to the new process.
    void processStarted(const QString& panelId);

    // The user has started a line in the panel and not finished it.
    bool hasUnfinishedLine(const QString& panelId) const { return m_dirty.contains(panelId); }
    const QSet<QString>& held() const { return m_held; }
    const QHash<QString, PanelMessageDelivery::Flight>& inFlight() const { return m_inFlight; }
    int noticeCount(const QString& panelId) const { return m_notices.value(panelId); }

    // Called after a post and after a pass that typed something.
    std::function<void()> onTrafficChanged;

private:
    void advanceInFlight(const QHash<QString, NotchActivityItem::State>& states);
    bool isQuiet(const QString& panelId, const QDateTime& now) const;

    std::shared_ptr<PanelMessageStore> m_store;
    Services m_services;
    QHash<QString, int> m_notices;
    QHash<QString, QDateTime> m_lastInput;
    QHash<QString, quint64> m_inputEpoch;
    QSet<QString> m_held;
    QSet<QString> m_dirty;
    QHash<QString, PanelMessageDelivery::Flight> m_inFlight;
};

} // namespace orlo
