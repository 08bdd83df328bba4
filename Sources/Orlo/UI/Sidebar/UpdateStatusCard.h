#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QToolButton;

namespace orlo {

enum class UpdateCardState { available, complete };

namespace UpdateCard {
QString title(UpdateCardState state);
QString actionSymbol(UpdateCardState state);
QString actionText(UpdateCardState state);
// Which card the project list shows: complete while the window asks for it;
// else available for an announced version the user has not dismissed.
std::optional<UpdateCardState> state(bool showUpdateComplete, const std::optional<QString>& availableVersion,
                                     const std::optional<QString>& dismissedVersion);
} // namespace UpdateCard

// The card at the foot of the project list: a title with a dismiss button,
// and under a divider one action button.
class UpdateStatusCard : public QWidget {
    Q_OBJECT

public:
    UpdateStatusCard(UpdateCardState state, std::function<void()> onAction, std::function<void()> onDismiss,
                     QWidget* parent = nullptr);

    UpdateCardState state() const { return m_state; }
    QToolButton* dismissButton() const { return m_dismiss; }
    QPushButton* actionButton() const { return m_action; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UpdateCardState m_state;
    QToolButton* m_dismiss = nullptr;
    QPushButton* m_action = nullptr;
};

} // namespace orlo
