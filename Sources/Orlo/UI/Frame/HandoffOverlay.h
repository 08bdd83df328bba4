#pragma once

#include "Orlo/UI/Frame/FrameServices.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orlo {

namespace HandoffCountdown {
// The time left from `from` to `until`, rounded up to whole seconds and never
// below 0: "59s" under a minute, else "%d:%02d" of minutes and seconds.
QString text(const QDateTime& until, const QDateTime& from);
} // namespace HandoffCountdown

// What a frame lays over its blurred content while its agent writes its
// hand-off: the ask (and what it still waits for), the timed-out question,
// the captured note with the countdown to the automatic close, or "Nothing to
// hand off". The countdown is redrawn once a second while it shows.
class HandoffOverlay : public QWidget {
    Q_OBJECT

public:
    HandoffOverlay(const FrameServices& services, QString panelId, QWidget* parent = nullptr);

    void setState(const HandoffFrameState& state);
    const HandoffFrameState& state() const { return m_state; }
    // Return presses "Close now" only in the focused pane's frame.
    void setFocusedPane(bool focused);

    // What the overlay says, top to bottom (for tests and accessibility).
    QStringList texts() const;
    QString countdownText() const;
    QPushButton* closeNowButton() const { return m_closeNow; }
    QPushButton* closeAnywayButton() const { return m_closeAnyway; }
    QPushButton* keepOpenButton() const { return m_keepOpen; }
    // Shown while the ask waits for the user's unfinished line.
    QPushButton* clearLineButton() const { return m_clearLine; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Shape { none, asking, timedOut, sealedNote, sealedEmpty };
    static Shape shapeOf(const HandoffFrameState& state);
    void rebuild();
    void tick();
    QLabel* addLabel(const QString& text, int pixels, bool semibold, qreal alpha);

    const FrameServices& m_services;
    QString m_panelId;
    HandoffFrameState m_state;
    Shape m_shape = Shape::none;
    bool m_focused = false;
    QVBoxLayout* m_column = nullptr;
    QList<QWidget*> m_children;
    QLabel* m_waitsFor = nullptr;
    QLabel* m_countdown = nullptr;
    QPushButton* m_closeNow = nullptr;
    QPushButton* m_closeAnyway = nullptr;
    QPushButton* m_keepOpen = nullptr;
    QPushButton* m_clearLine = nullptr;
    QTimer m_ticker;
};

} // namespace orlo
