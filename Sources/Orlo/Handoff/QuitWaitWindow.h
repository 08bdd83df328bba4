#pragma once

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
// hand-off notes: which agents are still writing, the time left before Orlo
// quits anyway, and "Quit Now". Redrawn once a second and whenever refresh()
// is called; the owner closes it when the wait ends. Return presses "Quit
// Now"; Escape leaves the wait as it is.
class QuitWaitWindow : public QDialog {
    Q_OBJECT

public:
    struct Services {
        // The titles of the agents still writing, in the order asked.
        std::function<QStringList()> writing;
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

    // "Quitting in 0:42" (rounded up to whole seconds, never below 0).
    static QString timeLeftText(const QDateTime& deadline, const QDateTime& now);

public slots:
    void reject() override {}

private:
    Services m_services;
    QLabel* m_title = nullptr;
    QLabel* m_agents = nullptr;
    QLabel* m_timeLeft = nullptr;
    QPushButton* m_quitNow = nullptr;
    QTimer m_ticker;
};

} // namespace orlo
