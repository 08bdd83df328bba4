#pragma once

#include "Orlo/Environment/LiveFacts.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace orlo {

// One running agent panel in a project block: the state dot (breathing while
// the agent works), the panel's title, what it does now, and a meta line of
// model, context meter, turn time and forks. A click anywhere brings the
// panel forward. While the dot breathes only the dot repaints, at most 30
// times a second.
class HomeLiveRowView : public QWidget {
    Q_OBJECT

public:
    HomeLiveRowView(const LiveRow& row, std::function<void()> onFocus, QWidget* parent = nullptr);

    void setRow(const LiveRow& row);
    const LiveRow& row() const { return m_row; }
    void setOnFocus(std::function<void()> onFocus) { m_onFocus = std::move(onFocus); }

    // The texts of the meta line, in order (model, "<n>% left", time, fork mark).
    QStringList metaItems() const;
    QString forkTooltip() const;
    bool isBreathing() const { return m_breath.isActive(); }
    // The dot's opacity now.
    qreal dotOpacity() const { return m_dotOpacity; }
    bool isHovering() const { return m_hovering; }
    // The rectangle the breathing dot repaints.
    QRect dotRect() const;
    // How many times the breathing has asked for a repaint (benchmarks).
    int breathRepaints() const { return m_breathRepaints; }

    // The height of a row's view: what its sizeHint says, without the view.
    static int heightFor(const LiveRow& row);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void followTint();
    void breathe();

    LiveRow m_row;
    std::function<void()> m_onFocus;
    bool m_hovering = false;
    bool m_pulsing = false;
    qreal m_dotOpacity = 1.0;
    QTimer m_breath;
    QElapsedTimer m_breathClock;
    int m_breathRepaints = 0;
    QRectF m_forkRect;
};

} // namespace orlo
