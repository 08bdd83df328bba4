#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace orlo {

// A small indeterminate progress indicator: an arc that turns while shown,
// in the text colour unless given one.
class BusySpinner : public QWidget {
    Q_OBJECT

public:
    explicit BusySpinner(int side = 16, QWidget* parent = nullptr);

    void setColour(const QColor& colour);
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    std::optional<QColor> m_colour;
    QVariantAnimation m_turn;
    qreal m_angle = 0;
};

} // namespace orlo
