#pragma once

#include "OrloCore/Memory/MemoryCard.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace orlo {

class SessionSummaryRefreshModel;

// How a memory-card refresh stands, for the user to save, retry or discard:
// a spinner while the conversation is read, the reason when it failed, or
// the proposed card's file text to save as it stands.
class SessionSummaryRefreshSheet : public QDialog {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> retry;
        std::function<void(const MemoryCard&)> save;
        std::function<void()> discard;
    };

    SessionSummaryRefreshSheet(const QString& title, SessionSummaryRefreshModel* model,
                               std::optional<QString> agentName, Actions actions, QWidget* parent = nullptr);

    // What the sheet shows now: "reading", "failed" or "ready".
    QString shownState() const;
    QString failureText() const;
    QString proposedText() const;
    QPushButton* saveButton() const { return m_save; }
    QPushButton* retryButton() const { return m_retry; }

private:
    void refresh();

    QPointer<SessionSummaryRefreshModel> m_model;
    Actions m_actions;
    QStackedWidget* m_states = nullptr;
    QLabel* m_failure = nullptr;
    QPlainTextEdit* m_proposed = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_retry = nullptr;
};

} // namespace orlo
