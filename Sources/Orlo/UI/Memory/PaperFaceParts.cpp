/*
 * Builds the widgets a paper card is assembled from. Title, section label and next step go through
 * text(), which passes its content through OutsideText::block and shows it as plain text; the chip
 * makes its own label. The builders return child widgets of the given parent for the caller to
 * place, while addNext puts its own two into the column. clampedToLines makes no widget: it
 * measures a string, so its font and width must match those of the label that will show it.
 */
#include "PaperFaceParts.h"

#include "Orlo/UI/Sidebar/PaperCard.h"
#include "OrloCore/Foundation/OutsideText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace orlo::PaperFaceParts {

namespace {

// Writes the colour as #AARRGGBB, which Qt style sheets accept, so a faded colour keeps its alpha:
// 0.55 becomes the leading byte 8c.
QString css(const QColor& colour)
{
    return colour.name(QColor::HexArgb);
}

// The next step's wash and bar.
class NextBlock : public QWidget {
public:
    explicit NextBlock(const QString& next, QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        // The left margin is the 3-pixel bar from paintEvent plus the same 9-pixel gap as on the
        // other sides; change both together.
        layout->setContentsMargins(9 + 3, 9, 9, 9);
        QLabel* label = text(next, typeface(12.5, QFont::DemiBold), PaperCardPalette::ink(), this);
        label->setObjectName(QStringLiteral("nextText"));
        layout->addWidget(label);
    }

protected:
    // The bar goes on after the wash so that it stays at full strength. The label has a
    // transparent background and lets the wash show through.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor wash = PaperCardPalette::brass();
        wash.setAlphaF(0.10f);
        painter.fillRect(rect(), wash);
        painter.fillRect(QRect(0, 0, 3, height()), PaperCardPalette::brass());
    }
};

} // namespace

QFont typeface(qreal pixels, QFont::Weight weight, bool mono, qreal letterSpacing)
{
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    // Pixel sizes are whole numbers in QFont, so halves round away from zero: 12.5 gives 13.
    f.setPixelSize(int(std::lround(pixels)));
    f.setWeight(weight);
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

QLabel* text(const QString& content, const QFont& f, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(OutsideText::block(content), parent);
    // Stops QLabel from detecting rich text; markup in the content appears as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(colour)));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* chip(const QString& content, const QColor& fill, QWidget* parent)
{
    // Unlike text(), this takes the content as given and leaves wrapping off.
    auto* label = new QLabel(content, parent);
    label->setObjectName(QStringLiteral("authorChip"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(typeface(9, QFont::Medium, true, 0.9));
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 7px; padding: 2px 8px;")
                             .arg(css(PaperCardPalette::chipText()), css(fill)));
    // Holds the capsule at its size hint, so a layout with spare room can't stretch it.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QWidget* rule(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(false);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(css(PaperCardPalette::rule())));
    line->setAttribute(Qt::WA_StyledBackground, true);
    return line;
}

QLabel* title(const QString& content, bool struck, QWidget* parent)
{
    QFont f = typeface(15, QFont::Bold);
    f.setStrikeOut(struck);
    QColor ink = PaperCardPalette::ink();
    if (struck)
        ink.setAlphaF(0.55f);
    QLabel* label = text(content, f, ink, parent);
    label->setObjectName(QStringLiteral("cardTitle"));
    return label;
}

// Appends at the end of the column, so call it when everything above is in place. The 5 pixels
// come on top of the column's own spacing.
void addNext(QVBoxLayout* column, const QString& next, QWidget* parent)
{
    QLabel* label = sectionLabel(QStringLiteral("NEXT"), parent);
    column->addWidget(label);
    column->addSpacing(5);
    auto* block = new NextBlock(next, parent);
    block->setObjectName(QStringLiteral("nextBlock"));
    column->addWidget(block);
}

QLabel* sectionLabel(const QString& content, QWidget* parent)
{
    QLabel* label = text(content, typeface(9, QFont::DemiBold, true, 1.4), PaperCardPalette::brassDeep(), parent);
    label->setWordWrap(false);
    return label;
}

// Lays the text out as a wrapping label would and stops at the first line beyond the limit. With 2
// lines, "a\nb\nc" gives lines starting at 0 and 2; a third exists, so the result is "a\nb…".
QString clampedToLines(const QString& outside, const QFont& f, int width, int lines)
{
    const QString content = OutsideText::block(outside);
    // Line feeds break lines only as line separators (same length: offsets hold).
    QString laidOut = content;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, f);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qsizetype lastStart = 0;
    qsizetype lastLength = 0;
    int shown = 0;
    bool cut = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A line holds no text until it has a width, so this must come before its start and length
        // are read.
        line.setLineWidth(width);
        if (shown == lines) {
            cut = true;
            break;
        }
        ++shown;
        lastStart = line.textStart();
        lastLength = line.textLength();
    }
    layout.endLayout();
    // Text that fits comes back without an ellipsis, but still as OutsideText::block left it.
    if (!cut)
        return content;
    // Taken from content, not laidOut, so the result keeps ordinary line feeds. A line's length
    // includes its trailing break, which has to go or the ellipsis would land on a line of its
    // own.
    QString last = content.mid(lastStart, lastLength);
    while (last.endsWith(QLatin1Char('\n')) || last.endsWith(QLatin1Char(' ')))
        last.chop(1);
    const QFontMetrics metrics(f);
    QString ending = last + QStringLiteral("\u2026");
    // Shortens the last line until it fits together with the ellipsis. The empty check ends the
    // loop when even the ellipsis alone is wider than the width.
    while (!last.isEmpty() && metrics.horizontalAdvance(ending) > width) {
        last.chop(1);
        ending = last + QStringLiteral("\u2026");
    }
    return content.left(lastStart) + ending;
}

} // namespace orlo::PaperFaceParts
