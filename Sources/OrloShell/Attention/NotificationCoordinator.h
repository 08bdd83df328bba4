#pragma once

#include "OrloCore/Attention/NotificationPolicy.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace orlo {

class InboxModel;
class NotificationDelivering;

// Turns each new inbox list into effects: withdraws alerts of rows that left,
// hands background alerts to the notifier, pops the overlay open, passes the
// announced rows on, plays one cue and writes one trace line. Remembers only
// the previous list. Main thread.
class NotificationCoordinator : public QObject {
    Q_OBJECT

public:
    NotificationCoordinator(NotificationDelivering* notifier, std::function<NotificationPrefs()> prefs,
                            std::function<FocusFacts()> focus, std::function<void(SoundCue)> play,
                            QObject* parent = nullptr);

    // Follows the model's rows: the current list at once (the baseline), then
    // every change. Replaces an earlier model.
    void observe(InboxModel* model);
    void handle(const QList<InboxRow>& rows);

    // Opens the overlay for a moment.
    std::function<void()> onPopNotch;
    // Receives the newly announced rows (a break showing in a window).
    std::function<void(const QList<InboxRow>&)> onInterrupt;

private:
    bool isDemoActive() const;

    NotificationDelivering* m_notifier;
    std::function<NotificationPrefs()> m_prefs;
    std::function<FocusFacts()> m_focus;
    std::function<void(SoundCue)> m_play;
    std::optional<QList<InboxRow>> m_previous;
    QPointer<InboxModel> m_model;
    QMetaObject::Connection m_subscription;
};

} // namespace orlo
