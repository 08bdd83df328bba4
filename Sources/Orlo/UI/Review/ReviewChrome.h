#pragma once

#include "Orlo/UI/Chrome/PaletteTone.h"
#include "OrloCore/Review/FindingStream.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QFont>
#include <QPalette>
#include <QWidget>

#include <functional>

class QTimer;

class QAbstractButton;
class QLabel;
class QScrollBar;

namespace orlo {

// The small pieces of look the findings ladder and the agent review page
// draw a finding with.
namespace ReviewChrome {

// Against the palette's text colour: 4.5 %, 8.5 %, 13 % and 28 %; the well is
// black at 16 %.
QColor cardFill(const QPalette& palette);
QColor cardFillRaised(const QPalette& palette);
QColor wellFill();
QColor hairline(const QPalette& palette);
QColor hairlineLit(const QPalette& palette);

// The colours of the priorities: red, orange, and the secondary text colour.
QColor priorityColour(FindingPriority priority, const QPalette& palette);
QString priorityText(FindingPriority priority);

// The font at a size in points as the views measure them (a point is a pixel
// at the standard density), optionally monospaced.
QFont font(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal, bool monospaced = false);
// Sets the colour a widget's text is drawn in, a tone of the palette it
// inherits (ChromeColours::secondary, say), kept through theme switches.
void setTextColour(QWidget* widget, PaletteTone::Tone colour);
// A label of outside or our own text, shown as it stands, in the review's
// font at a size, weight and colour (kept as setTextColour keeps it).
QLabel* caption(const QString& content, qreal points, PaletteTone::Tone colour, QWidget* parent,
                QFont::Weight weight = QFont::Normal, bool monospaced = false);

// The secondary text colour at a fraction of its opacity.
QColor secondaryAt(const QPalette& palette, qreal fraction);

// Puts a review page on the terminal palette's background and text of the
// appearance, now and after every theme switch: a page switched live looks
// as one made afresh.
void standOnPageBackground(QWidget* page);

// A rounded rectangle filled and outlined inside its edge.
void paintCard(QPainter& painter, const QRectF& box, qreal radius, const QColor& fill, const QColor& line);
// Draws a rounded rectangle with the painter's pen and brush, antialiased, a
// band of rows at a time: the same pixels as one drawRoundedRect.
void drawRoundedRectInBands(QPainter& painter, const QRectF& box, qreal radius);
// Gives a vertical scroll bar the application's look, drawn a band of rows at
// a time: the same pixels, painted on this thread.
void paintScrollBarInBands(QScrollBar* bar);

} // namespace ReviewChrome

// "Must fix", "Should fix" or "Could fix" in a small tinted capsule.
class PriorityChip : public QWidget {
    Q_OBJECT

public:
    explicit PriorityChip(FindingPriority priority, QWidget* parent = nullptr);
    void setPriority(FindingPriority priority);
    QSize sizeHint() const override;
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FindingPriority m_priority;
};

// "Confidence 4/5" with, optionally, five dots (orange while the value is 2 or
// less). The value is shown as it is, never clamped.
class ConfidenceMeter : public QWidget {
    Q_OBJECT

public:
    ConfidenceMeter(qint64 value, bool showsDots, QWidget* parent = nullptr);
    void setValue(qint64 value);
    QSize sizeHint() const override;
    // How many dots are lit, and their colour.
    int litDots() const;
    QColor litColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_value;
    bool m_showsDots;
};

} // namespace orlo

namespace orlo {

// A named symbol drawn as a small icon or a label.
namespace ReviewSymbols {
QPixmap pixmap(const QString& name, qreal points, const QColor& colour, qreal devicePixelRatio = 1.0);
QIcon icon(const QString& name, qreal points, const QColor& colour);
// The button's icon, the symbol drawn in a tone of the palette the button
// inherits, drawn again after every theme switch.
void followIcon(QAbstractButton* button, const QString& name, qreal points, PaletteTone::Tone tone);
} // namespace ReviewSymbols

// A symbol in a colour, at a size; clicks pass through.
class SymbolLabel : public QWidget {
    Q_OBJECT

public:
    SymbolLabel(QString name, qreal points, QColor colour, QWidget* parent = nullptr);
    // Drawn in a tone of its palette, worked out at each paint.
    SymbolLabel(QString name, qreal points, PaletteTone::Tone tone, QWidget* parent = nullptr);
    void setSymbol(const QString& name, const QColor& colour);
    void setSymbol(const QString& name, PaletteTone::Tone tone);
    // The colour worked out from the palette at each paint, so it follows a
    // theme switch; replaces the colour given.
    void setTone(std::function<QColor(const QPalette&)> tone);
    QString symbol() const { return m_name; }
    QColor colour() const { return m_tone ? m_tone(palette()) : m_colour; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    qreal m_points;
    QColor m_colour;
    std::function<QColor(const QPalette&)> m_tone;
};

// A small turning arc, shown while something loads; it ticks only while it
// is visible.
class ReviewSpinner : public QWidget {
    Q_OBJECT

public:
    explicit ReviewSpinner(qreal points = 14, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool isTurning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_points;
    int m_step = 0;
    QTimer* m_timer;
};

} // namespace orlo
