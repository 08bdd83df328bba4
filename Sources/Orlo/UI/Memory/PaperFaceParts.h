#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

class QVBoxLayout;

// The pieces the open memory card and the sealed hand-off card are made of,
// in the paper-card palette: the author chip, the rule, the title, the
// status, the "NEXT" block and the labelled sections.
namespace orlo::PaperFaceParts {

// The system or monospaced font at a pixel size.
QFont typeface(qreal pixels, QFont::Weight weight = QFont::Normal, bool mono = false, qreal letterSpacing = 0);
// A label that wraps without a line limit, in the colour.
QLabel* text(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
// The author chip: small monospaced capitals on a capsule.
QLabel* chip(const QString& text, const QColor& fill, QWidget* parent);
// A 1-pixel line in the rule colour.
QWidget* rule(QWidget* parent);
// The title in 15-pixel bold ink; faded to 55 % and struck through when the
// card's branch is gone.
QLabel* title(const QString& text, bool struck, QWidget* parent);
// "NEXT" over the next step on a brass wash with a brass bar at its leading edge.
void addNext(QVBoxLayout* column, const QString& next, QWidget* parent);
// A monospaced capital label in deep brass.
QLabel* sectionLabel(const QString& text, QWidget* parent);
// The text cut to at most `lines` lines of `width` pixels, "…" ending a cut.
QString clampedToLines(const QString& text, const QFont& font, int width, int lines);

} // namespace orlo::PaperFaceParts
