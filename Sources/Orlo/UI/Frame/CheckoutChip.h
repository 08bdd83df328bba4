#pragma once

#include "Orlo/UI/Sidebar/PanelCheckout.h"

#include <QWidget>

namespace orlo {

// The checkout mark as a widget of the panel header: the same mark the
// sidebar's rows draw, which gives up room (and cuts its label at the head)
// before its neighbours.
class CheckoutChip : public QWidget {
    Q_OBJECT

public:
    CheckoutChip(const Checkout& checkout, CheckoutMark::Look look, QWidget* parent = nullptr);
    void setCheckout(const Checkout& checkout);
    const Checkout& checkout() const { return m_checkout; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Checkout m_checkout;
    CheckoutMark::Look m_look;
};

} // namespace orlo
