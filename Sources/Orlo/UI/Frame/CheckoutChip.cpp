/*
 * Paints a checkout's mark in the panel header and sizes itself from that same mark, so a new
 * checkout refreshes tooltip, geometry and pixels together.
 */
#include "Orlo/UI/Frame/CheckoutChip.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QPainter>

namespace orlo {

CheckoutChip::CheckoutChip(const Checkout& checkout, CheckoutMark::Look look, QWidget* parent)
    : QWidget(parent), m_checkout(checkout), m_look(look)
{
    setToolTip(CheckoutMarkLabel::help(m_checkout));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CheckoutChip::setCheckout(const Checkout& checkout)
{
    // An equal checkout costs no relayout or repaint.
    if (checkout == m_checkout)
        return;
    m_checkout = checkout;
    setToolTip(CheckoutMarkLabel::help(m_checkout));
    updateGeometry();
    update();
}

QSize CheckoutChip::sizeHint() const { return {int(CheckoutMark::width(m_checkout, m_look, 1e6)), 18}; }

// Measures a compact copy of the look, which tells the layout how far the chip may shrink; m_look
// itself stays as it is for painting.
QSize CheckoutChip::minimumSizeHint() const
{
    CheckoutMark::Look compact = m_look;
    compact.isCompact = true;
    return {int(CheckoutMark::width(m_checkout, compact, 1e6)), 18};
}

void CheckoutChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    CheckoutMark::paint(painter, QRectF(rect()), m_checkout, m_look, ChromeColours::primary(palette()));
}

} // namespace orlo
