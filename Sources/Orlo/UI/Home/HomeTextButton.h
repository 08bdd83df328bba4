#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <functional>
#include <optional>

namespace orlo {

// A plain text button of the home page, its whole padded rectangle the click
// target: quiet (text only), outlined, or primary (the accent's label on a
// faint fill with an edge; faded and inert while disabled).
class HomeTextButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Look { quiet, outlined, primary };

    HomeTextButton(const QString& text, Look look, QFont font, QMargins padding, QWidget* parent = nullptr);

    // The label's colour for quiet and outlined buttons, the accent of a primary one.
    void setColour(const QColor& colour);
    // The colour worked out from the palette at each paint (it follows the theme).
    void setTone(std::function<QColor(const QPalette&)> tone);
    const QColor& colour() const { return m_colour; }
    Look look() const { return m_look; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    QFont m_font;
    QMargins m_padding;
    QColor m_colour;
    std::function<QColor(const QPalette&)> m_tone;
};

} // namespace orlo
