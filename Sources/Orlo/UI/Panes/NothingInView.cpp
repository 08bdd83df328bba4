/*
 * Lays out a centred message with a button back to the grid. The button is not connected to
 * anything here, so the owner has to connect to it through backToGrid().
 */
#include "Orlo/UI/Panes/NothingInView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

NothingInView::NothingInView(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch(1);
    auto* symbol = new QLabel(QStringLiteral("⬚"), this);
    QFont big = symbol->font();
    // Sizes are scaled from the inherited font, so they follow the application's: 10 points become
    // 24 here and 8.5 in the hint.
    big.setPointSizeF(big.pointSizeF() * 2.4);
    symbol->setFont(big);
    symbol->setEnabled(false);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(new QLabel(tr("Nothing in view"), this), 0, Qt::AlignHCenter);
    auto* hint = new QLabel(tr("Pick a panel in the sidebar, or press Ctrl+Shift+1. Nothing was closed."), this);
    hint->setEnabled(false);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    hint->setFont(small);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    // The symbol stays outside tr, so translators handle the words alone.
    m_back = new QPushButton(QStringLiteral("◫  ") + tr("Back to grid"), this);
    m_back->setObjectName(QStringLiteral("backToGrid"));
    m_back->setFlat(true);
    m_back->setToolTip(tr("Show the grid again — nothing was closed"));
    column->addWidget(m_back, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace orlo
