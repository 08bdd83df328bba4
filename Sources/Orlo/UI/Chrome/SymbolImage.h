#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

class QIcon;
class QPainter;

namespace orlo::SymbolImage {

// Draws a named symbol ("mic", "mic.fill", "lock.fill", "terminal", ...) in a
// square box, in one colour. The names are the ones the views use; an
// unknown name draws nothing and answers false.
bool paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour);
bool isKnown(const QString& name);
// Every name a symbol is drawn for.
QStringList names();
// The symbol as a button icon of `side` pixels (drawn at twice that for
// dense screens); an empty icon for an unknown name.
QIcon icon(const QString& name, const QColor& colour, int side = 16);

} // namespace orlo::SymbolImage
