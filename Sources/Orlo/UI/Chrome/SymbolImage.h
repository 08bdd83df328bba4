#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace orlo::SymbolImage {

// Draws a named symbol ("mic", "mic.fill", "lock.fill", "terminal", ...) in a
// square box, in one colour. The names are the ones the views use; an
// unknown name draws nothing and answers false.
bool paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour);
bool isKnown(const QString& name);

} // namespace orlo::SymbolImage
