#pragma once

#include "OrloCore/Attention/InboxRow.h"

#include <QWidget>

#include <functional>

namespace orlo {

// One thing that needs the user, laid over the break's feed: the project
// (and branch) in the colour of its kind, the reason in up to three lines,
// and "↵ jump to panel" when it leads to a session. A click on the card
// jumps (only with a session); its close button dismisses it. 300 wide, as
// tall as its lines.
class BreakCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int cardWidth = 300;
    static constexpr int maximumReasonLines = 3;

    BreakCard(InboxRow row, std::function<void()> onJump, std::function<void()> onDismiss, QWidget* parent = nullptr);

    const InboxRow& row() const { return m_row; }
    QString title() const;
    // The reason as shown: the row's detail, or the stock sentence.
    QString reason() const;
    // The lines of the reason drawn, the last one cut when more would follow.
    QStringList reasonLines() const { return m_reasonLines; }
    QRect closeButtonRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layOut();

    InboxRow m_row;
    std::function<void()> m_onJump;
    std::function<void()> m_onDismiss;
    QStringList m_reasonLines;
    int m_height = 0;
    bool m_pressedClose = false;
};

} // namespace orlo
