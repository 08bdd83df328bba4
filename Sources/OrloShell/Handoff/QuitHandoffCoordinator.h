#pragma once

#include "OrloShell/Handoff/HandoffAsker.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

// The short collection of hand-off notes before the application quits: the
// hand-off request goes to every asked agent panel (typed only once the panel
// accepts typing, as for a close), and the quit waits until every asked agent
// filed or declined its note, 45 s passed, or the user quit again. Then
// onAllSettled stops the panels and lets the application end.
//
// A note answers the ask of its own panel or session; it answers an ask by
// working directory only when that ask has no session and is the only one
// working there, so the first note in a shared checkout does not end the wait
// for its neighbour. Main thread only.
class QuitHandoffCoordinator : public QObject {
    Q_OBJECT

public:
    static constexpr int deadlineSeconds = 45;

    struct Ask {
        QString panelId;
        std::optional<QString> sessionId;
        std::optional<QString> cwd;
        bool operator==(const Ask&) const = default;
    };

    explicit QuitHandoffCoordinator(QObject* parent = nullptr);

    std::function<std::optional<HandoffWait>(const QString& panelId)> readiness;
    std::function<void(const QString& panelId, const QString& text)> sendToPanel;
    std::function<void(const QString& panelId)> submitToPanel;
    // Clears the line the user left unsent in the panel.
    std::function<void(const QString& panelId)> clearLine;
    // Called whenever the collection ends, however it ends; stays set.
    std::function<void()> onAllSettled;

    // How long a panel must have accepted typing before the request is typed.
    void setTypingSettleMs(int milliseconds);

    void begin(const QList<Ask>& asks, const QDateTime& now);
    // An agent filed or declined its note.
    void noteCaptured(const std::optional<QString>& panelId, const std::optional<QString>& sessionId,
                      const std::optional<QString>& cwd);
    void skip();
    // The user's unsent line in the panel is cleared, so its agent can be
    // asked.
    void clearAndAsk(const QString& panelId);
    // The quit waits no longer for the panel's note.
    void skipPanel(const QString& panelId);
    void tick(const QDateTime& now);
    // Types what can be typed now (the environment's tick does it too).
    void poll();

    bool isInFlight() const { return m_deadline.has_value(); }
    const std::optional<QDateTime>& deadline() const { return m_deadline; }
    const QList<Ask>& outstanding() const { return m_outstanding; }
    std::optional<HandoffWait> waitingFor(const QString& panelId) const { return m_asker->waitingFor(panelId); }
    // Whether the request went to the panel's agent (typed or submitted).
    bool wasAsked(const QString& panelId) const;

signals:
    // The asks or the deadline changed.
    void changed();

private:
    void settle();

    HandoffAsker* m_asker;
    QList<Ask> m_outstanding;
    std::optional<QDateTime> m_deadline;
};

} // namespace orlo
