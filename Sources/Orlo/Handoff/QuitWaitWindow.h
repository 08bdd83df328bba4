#pragma once

#include "OrloShell/Handoff/HandoffAsker.h"

#include <QDateTime>
#include <QDialog>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orlo {

// What the application shows while "Write Notes & Quit" waits for the agents'
// hand-off notes: each agent still waited for and what it does (writing its
// note once asked, or what its ask waits for), the time left before Orlo
// quits anyway, and "Quit Now". A panel holding an unsent line of the user's
// offers to clear it and ask, or to skip that panel. Redrawn once a second
// and whenever refresh() is called; the owner closes it when the wait ends.
// Return presses "Quit Now"; Escape leaves the wait as it is.
class QuitWaitWindow : public QDialog {
    Q_OBJECT

public:
    // One agent the quit still waits for.
    struct Waited {
        QString panelId;
        QString title;
        // The request went to the agent.
        bool asked = false;
        // What its ask waits for before it can be typed.
        std::optional<HandoffWait> waitsFor;
        bool operator==(const Waited&) const = default;
    };

    struct Services {
        // The agents still waited for, in the order asked.
        std::function<QList<Waited>()> waited;
        // Clears the panel's unsent line and asks its agent.
        std::function<void(const QString& panelId)> clearAndAsk;
        // Waits no longer for the panel's note.
        std::function<void(const QString& panelId)> skip;
        // When Orlo quits without the notes still missing.
        std::function<std::optional<QDateTime>()> deadline;
        std::function<QDateTime()> now;
        std::function<void()> quitNow;
    };

    explicit QuitWaitWindow(Services services, QWidget* parent = nullptr);

    void refresh();

    // What the window says, top to bottom (for tests and accessibility).
    QStringList texts() const;
    QPushButton* quitNowButton() const { return m_quitNow; }
    // The buttons of the panel's row ("Clear and Ask", "Skip"); none while
    // the panel holds no unsent line.
    QPushButton* clearAndAskButton(const QString& panelId) const;
    QPushButton* skipButton(const QString& panelId) const;

    // "• claude — writing its note", "• claude — has an unsent line in its panel" ...
    static QString lineOf(const Waited& waited);

    // "Quitting in 0:42" (rounded up to whole seconds, never below 0).
    static QString timeLeftText(const QDateTime& deadline, const QDateTime& now);

public slots:
    void reject() override {}

private:
    Services m_services;
    QLabel* m_title = nullptr;
    QWidget* m_agents = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QList<Waited> m_shown;
    QList<QLabel*> m_lines;
    QLabel* m_timeLeft = nullptr;
    QPushButton* m_quitNow = nullptr;
    QTimer m_ticker;
};

} // namespace orlo
