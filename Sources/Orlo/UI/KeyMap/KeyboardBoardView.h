#pragma once

#include "OrloCore/Shortcuts/KeyMapField.h"
#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

// The drawn keyboard: the layout's board with each cap's legend and the key
// states of the focused action, key or held modifiers.
class KeyboardBoardView : public QWidget {
    Q_OBJECT

public:
    KeyboardBoardView(std::shared_ptr<const KeyboardLayoutSource> layout, qreal width, qreal gap = 5,
                      QWidget* parent = nullptr);

    void setStates(QHash<PhysicalKey, KeyMapKeyState> states);
    const QHash<PhysicalKey, KeyMapKeyState>& states() const { return m_states; }
    void setBoardWidth(qreal width);
    qreal boardWidth() const { return m_width; }

    // Called with the key under the pointer, and with none when it leaves a key.
    std::function<void(std::optional<PhysicalKey>)> onHoverKey;

    qreal keyUnit() const;
    qreal keyHeight() const { return 4 * keyUnit(); }
    qreal functionRowHeight() const;
    qreal cornerRadius() const;
    QSizeF boardSize() const;
    // Where a key's cap is drawn; empty for a key the board lacks.
    QRectF capRect(const PhysicalKey& key) const;
    // The text on a cap: the layout's unshifted legend, this keyboard's name
    // for a modifier key, or the key's named face.
    std::optional<QString> legendText(const PhysicalKey& key) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct PlacedCap {
        KeyCap cap;
        QRectF rect;
    };
    QList<PlacedCap> placedCaps() const;
    void hover(std::optional<PhysicalKey> key);

    std::shared_ptr<const KeyboardLayoutSource> m_layout;
    qreal m_width;
    qreal m_gap;
    QHash<PhysicalKey, KeyMapKeyState> m_states;
    std::optional<PhysicalKey> m_hovered;
};

} // namespace orlo
