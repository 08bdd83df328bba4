/*
 * Draws a tool button entirely from named symbols, replacing QToolButton's own painting, so an
 * icon or text set on the button does not appear.
 */
#include "Orlo/UI/Browser/NavigatorButton.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QPainter>
#include <QStyleOptionToolButton>

namespace orlo {

NavigatorButton::NavigatorButton(QString symbol, const QString& tooltip, QWidget* parent)
    : QToolButton(parent), m_symbol(std::move(symbol))
{
    setToolTip(tooltip);
    // Auto-raise has QToolButton repaint as the pointer enters and leaves, which the hover fill
    // needs.
    setAutoRaise(true);
    setCursor(Qt::ArrowCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void NavigatorButton::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

QSize NavigatorButton::sizeHint() const { return {26, 26}; }

void NavigatorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& p = palette();
    if (isEnabled() && (underMouse() || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ChromeColours::withAlpha(ChromeColours::primary(p), isDown() ? 0.16 : 0.08));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    const QColor ink = isEnabled() ? ChromeColours::withAlpha(ChromeColours::primary(p), 0.8) : ChromeColours::tertiary(p);
    const qreal side = 16;
    SymbolImage::paint(painter, m_symbol, QRectF((width() - side) / 2, (height() - side) / 2, side, side), ink);
    // At the hinted 26 pixels the symbol spans 5 to 21 and the chevron 18 to 24, so their boxes
    // overlap by 3.
    if (menu()) {
        // A menu button: a small chevron beside the symbol.
        SymbolImage::paint(painter, QStringLiteral("chevron.down"), QRectF(width() - 8, height() / 2.0 - 3, 6, 6), ink);
    }
}

} // namespace orlo
