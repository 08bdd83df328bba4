/*
 * Puts named symbols on buttons and labels as icons tinted with the widget's own palette colour.
 * Each setter hands PaletteTone a callback that receives the palette and draws the picture from
 * it; toolButton builds a flat button and sends it through the same path.
 */
#include "ThemedGlyphs.h"

#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QToolButton>

namespace orlo::ThemedGlyphs {

namespace {

// Scales the alpha the colour already has instead of replacing it: 0.8 faded by 0.5 gives 0.4.
QColor faded(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

} // namespace

void button(QAbstractButton* target, const QString& symbol, int side, qreal alpha)
{
    // Kept through the parent's changes too: a button with a style sheet of
    // its own hears of no palette change.
    PaletteTone::keep(target, [target, symbol, side, alpha](const QPalette& palette) {
        target->setIcon(SymbolImage::icon(symbol, faded(palette.color(QPalette::ButtonText), alpha), side));
    });
}

QToolButton* toolButton(const QString& symbol, const QString& tip, const QString& objectName, QWidget* parent, int side)
{
    auto* made = new QToolButton(parent);
    made->setObjectName(objectName);
    made->setAutoRaise(true);
    made->setToolTip(tip);
    button(made, symbol, side);
    return made;
}

void label(QLabel* target, const QString& symbol, int side, qreal alpha)
{
    PaletteTone::keep(target, [target, symbol, side, alpha](const QPalette& palette) {
        target->setPixmap(SymbolImage::icon(symbol, faded(palette.color(QPalette::WindowText), alpha), side).pixmap(side, side));
    });
}

} // namespace orlo::ThemedGlyphs
