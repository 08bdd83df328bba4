#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
class QToolButton;
class QWidget;

// Symbols that keep to the theme: each is drawn in its widget's text colour
// (at an opacity) and drawn again whenever the palette changes, so a switch
// between light and dark never leaves dark ink on a dark bar.
namespace orlo::ThemedGlyphs {

// The button's icon: the symbol in its button text colour.
void button(QAbstractButton* button, const QString& symbol, int side, qreal alpha = 1);
// A flat icon button with a tooltip, named for tests.
QToolButton* toolButton(const QString& symbol, const QString& tip, const QString& objectName, QWidget* parent,
                        int side = 14);
// The label's picture: the symbol in its text colour.
void label(QLabel* label, const QString& symbol, int side, qreal alpha = 1);

} // namespace orlo::ThemedGlyphs
