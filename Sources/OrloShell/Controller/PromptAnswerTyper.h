#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace orlo {

// Types the key that answers an agent's menu as a person would: once the
// menu has stood on a still screen for a moment, and once more when the
// agent let the key pass. An agent draws its menu before it listens for
// keys, and Codex drops keys while it sets up its terminal: a key typed the
// moment a menu appears is lost (more often on a busy machine), and the
// menu would wait for an answer that was given. Main thread only.
class PromptAnswerTyper : public QObject {
    Q_OBJECT

public:
    struct Screen {
        quint64 changeCount = 0;
        qint64 stillMilliseconds = 0;
    };
    struct Services {
        // The panel's screen now; nothing once the panel is gone.
        std::function<std::optional<Screen>(const QString& panelId)> screen;
        std::function<void(const QString& panelId, const QString& key)> type;
        // How long the screen must have stood still before the key is typed.
        int settleMs = 300;
        // A screen that never stands still (an animation) gets the key anyway.
        int longestWaitMs = 1500;
        // The same menu on a screen that did not change at all this long
        // after the key: the key did not reach it and is typed once more.
        int confirmMs = 2500;
        int pollMs = 50;
    };

    explicit PromptAnswerTyper(QObject* parent = nullptr);

    Services& services() { return m_services; }

    // Types the key into the panel while `stands` says the answered menu is
    // still on its screen: now when the screen has stood still long enough,
    // else as soon as it has. Replaces an answer still pending there.
    void answer(const QString& panelId, const QString& key, std::function<bool()> stands);
    bool isPending(const QString& panelId) const { return m_pending.contains(panelId); }

private:
    struct Pending {
        QString key;
        std::function<bool()> stands;
        QElapsedTimer askedAt;
        bool typed = false;
        int retypes = 1;
        quint64 changeCountWhenTyped = 0;
        QElapsedTimer typedAt;
    };

    // Moves the panel's answer on; false once it is settled.
    bool advance(const QString& panelId, Pending& pending);
    void typeNow(const QString& panelId, Pending& pending, const Screen& screen);
    void poll();

    Services m_services;
    QHash<QString, Pending> m_pending;
    QTimer m_poll;
};

} // namespace orlo
