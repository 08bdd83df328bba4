#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

// What asking an agent for its hand-off note waits for before anything is
// typed into its terminal.
enum class HandoffWait {
    agentWorking,   // the agent is in a turn (or its state is not known yet)
    promptOnScreen, // an approval or a question is on screen
    userTyping,     // the user left an unfinished line in the panel
};

namespace HandoffPrompt {

// The one request typed into an agent's terminal before its panel closes,
// moves to another account or the application quits.
QString text();

// What the panel's overlay says while the request waits to be typed.
QString waitText(HandoffWait wait);

// Whether the bottom of an agent's screen shows a dialog that keys would
// answer (a menu with "Enter to confirm", "Esc to cancel" ...), numbered or
// not: typing there would pick an option instead of writing a message.
bool dialogOnScreen(const QString& screen);

} // namespace HandoffPrompt

// Types the hand-off request into agent panels without blind keystrokes: the
// prompt is typed only when the panel accepts typing (agent done or idle, no
// approval or question on screen, no unfinished line of the user's), and
// Return follows 120 ms later only if the panel still accepts typing and the
// same ask still stands. An ask that could not go on is tried again on the
// next poll. Return never answers an approval. Main thread only.
class HandoffAsker : public QObject {
    Q_OBJECT

public:
    enum class Stage {
        waiting,   // nothing typed yet
        typed,     // the prompt is typed, Return not pressed
        submitted, // the request went out
    };

    struct Services {
        // Nothing when the panel accepts typing now, else what it waits for.
        // Unset: every panel accepts typing.
        std::function<std::optional<HandoffWait>(const QString& panelId)> readiness;
        std::function<void(const QString& panelId, const QString& text)> type;
        std::function<void(const QString& panelId)> submit;
        // The request of this ask went out (Return pressed).
        std::function<void(const QString& panelId)> onSubmitted;
        int submitDelayMs = 120;
        // How long the panel must have accepted typing before the prompt is
        // typed: an agent may draw a dialog of its own a moment after its
        // turn ended.
        int settleMs = 0;
    };

    explicit HandoffAsker(QObject* parent = nullptr);

    Services& services() { return m_services; }
    // Reads, types and submits through the owner's own hooks (readiness,
    // sendToPanel, submitToPanel), as they are when each call comes.
    template <class Owner>
    void useHooksOf(Owner* owner)
    {
        m_services.readiness = [owner](const QString& panelId) {
            return owner->readiness ? owner->readiness(panelId) : std::nullopt;
        };
        m_services.type = [owner](const QString& panelId, const QString& text) {
            if (owner->sendToPanel)
                owner->sendToPanel(panelId, text);
        };
        m_services.submit = [owner](const QString& panelId) {
            if (owner->submitToPanel)
                owner->submitToPanel(panelId);
        };
    }

    // Starts (or restarts) asking the panel: types at once when it accepts
    // typing, else on a later poll.
    void ask(const QString& panelId);
    // Drops the panel's ask: nothing more is typed or submitted for it.
    void cancel(const QString& panelId);
    void cancelAll();
    // Moves every ask that waits on as far as the panels allow.
    void poll();

    bool isAsking(const QString& panelId) const { return m_asks.contains(panelId); }
    std::optional<Stage> stage(const QString& panelId) const;
    // What the panel's ask waits for, while it cannot go on.
    std::optional<HandoffWait> waitingFor(const QString& panelId) const;

private:
    struct Ask {
        Stage stage = Stage::waiting;
        quint64 token = 0;
        bool returnScheduled = false;
        std::optional<HandoffWait> blockedBy;
        QElapsedTimer readyFor;
    };

    std::optional<HandoffWait> readiness(const QString& panelId) const;
    void advance(const QString& panelId);
    void pressReturn(const QString& panelId, quint64 token);
    void scheduleReturn(const QString& panelId);

    Services m_services;
    QHash<QString, Ask> m_asks;
    quint64 m_nextToken = 1;
};

} // namespace orlo
