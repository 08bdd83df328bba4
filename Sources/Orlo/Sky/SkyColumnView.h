#pragma once

#include "Orlo/Environment/SkyField.h"

#include <QRect>
#include <QWidget>

#include <optional>

namespace orlo {

class SkyOverlayView;
class SpaceDropDelegate;

// One space's column of the sky view: its header (icon, name, account and
// menu), a card per project with a row per live agent panel, a note when
// nothing runs, and a footer with the drag grip and the menu again. It is
// drawn in one piece; the overlay is told of hovers, clicks and drops.
class SkyColumnView : public QWidget {
    Q_OBJECT

public:
    SkyColumnView(SkyOverlayView* overlay, QWidget* parent);

    void setBlock(const SkySpaceBlock& block);
    const SkySpaceBlock& block() const { return m_block; }

    // The areas the column answers to, in its own coordinates.
    QRect headerRect() const { return m_header; }
    QList<QRect> menuRects() const { return {m_headerMenu, m_footerMenu}; }
    QRect gripRect() const { return m_grip; }
    std::optional<QRect> rowRect(const QString& panelId) const;
    std::optional<QString> rowAt(const QPoint& point) const;
    QString noteText() const;

    QSize sizeHint() const override { return QSize(250, m_height); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct RowBox {
        QString panelId;
        QRect rect;
    };
    struct CardBox {
        QRect rect;
        QRect nameRect;
    };
    void layOut();
    QColor accent() const;

    SkyOverlayView* m_overlay;
    SpaceDropDelegate* m_drop = nullptr;
    SkySpaceBlock m_block;
    QRect m_header;
    QRect m_headerMenu;
    QRect m_footer;
    QRect m_footerMenu;
    QRect m_grip;
    QRect m_note;
    QList<CardBox> m_cards;
    QList<RowBox> m_rows;
    int m_height = 0;
    std::optional<QString> m_hovered;
    std::optional<QPoint> m_pressAt;
    bool m_dragging = false;
};

} // namespace orlo
