#pragma once

#include "OrloCore/Shortcuts/KeyMapField.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace orlo {

// One shortcut of the key map's list: title and note on the left, the chord's
// chips on the right; highlighted while it is the focused action, dimmed while
// the focus is a key or modifiers it does not use.
class KeyMapRowView : public QWidget {
    Q_OBJECT

public:
    explicit KeyMapRowView(KeyMapRow row, QWidget* parent = nullptr);

    const KeyMapRow& row() const { return m_row; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    void setLegible(bool legible);
    bool isLegible() const { return m_legible; }

    // Called with the row's identifier when the pointer enters it, with none
    // when it leaves.
    std::function<void(std::optional<ShortcutID>)> onHoverRow;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    qreal chipsWidth() const;
    QRectF noteRect(int width) const;

    KeyMapRow m_row;
    bool m_highlighted = false;
    bool m_legible = true;
};

} // namespace orlo
