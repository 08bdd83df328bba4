/*
 * Shows one hand-off note as a fixed-width paper card. The constructor reads the note once and
 * builds the column from the PaperFaceParts builders; nothing updates it later, so another note
 * needs another card. The static title() and showsStatus() decide what the constructor puts in,
 * and paintEvent draws the paper beneath the labels.
 */
#include "SealedHandoffCardView.h"

#include "Orlo/UI/Memory/PaperFaceParts.h"
#include "Orlo/UI/Sidebar/PaperCard.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orlo {

namespace {
// With both side insets taken off, 460 - 2 * 18 leaves 424 pixels for text.
constexpr int cardWidth = 460;
constexpr int sideInset = 18;
constexpr int statusLines = 4;
} // namespace

QString SealedHandoffCardView::title(const HandoffNote& note)
{
    return note.objective.value_or(note.status.value_or(note.next));
}

bool SealedHandoffCardView::showsStatus(const HandoffNote& note)
{
    // Compares two optionals: with a status present, they are equal only if the objective holds
    // the very same text.
    return note.status && note.status != note.objective;
}

SealedHandoffCardView::SealedHandoffCardView(const HandoffNote& note, QWidget* parent) : QWidget(parent)
{
    using namespace PaperFaceParts;
    setObjectName(QStringLiteral("sealedHandoffCard"));
    setFixedWidth(cardWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sideInset, 16, sideInset, 16);
    // Zero spacing makes every vertical gap an explicit addSpacing call.
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(chip(QStringLiteral("AGENT"), PaperCardPalette::teal(), this), 0, Qt::AlignVCenter);
    QLabel* when = text(QStringLiteral("just now"), typeface(10, QFont::Normal, true), PaperCardPalette::inkSoft(), this);
    when->setWordWrap(false);
    header->addWidget(when, 0, Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);
    column->addSpacing(10);
    column->addWidget(rule(this));
    column->addSpacing(12);
    // The qualifier is needed because inside the class a plain title means the static member,
    // which here supplies the text.
    column->addWidget(PaperFaceParts::title(title(note), false, this));
    column->addSpacing(6);
    if (showsStatus(note)) {
        const QFont statusFont = typeface(12);
        // Measured with the same font and the same 424 pixels the label gets, so the label should
        // not wrap into a fifth line.
        QLabel* status = text(clampedToLines(*note.status, statusFont, cardWidth - 2 * sideInset, statusLines),
                              statusFont, PaperCardPalette::ink(), this);
        status->setObjectName(QStringLiteral("cardStatus"));
        column->addWidget(status);
        // Belongs to the status; without one, only the 6 pixels under the title separate it from
        // the next step.
        column->addSpacing(12);
    }
    addNext(column, note.next, this);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 115));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
}

// Collects labels at any depth, including the one inside the next block. The order follows the
// creation of the children, so the constructor has to create labels from top to bottom.
QStringList SealedHandoffCardView::texts() const
{
    QStringList shown;
    for (const QLabel* label : findChildren<QLabel*>())
        shown.append(label->text());
    return shown;
}

void SealedHandoffCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on its path; the half-pixel inset keeps the whole edge inside the
    // widget and on full pixels.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient paper(card.topLeft(), card.bottomRight());
    paper.setColorAt(0, PaperCardPalette::paperHi());
    paper.setColorAt(1, PaperCardPalette::paperLo());
    QPainterPath shape;
    shape.addRoundedRect(card, 7, 7);
    // Fill first, then the outline, so the paper doesn't cover the inner half of the edge.
    painter.fillPath(shape, paper);
    painter.setPen(QPen(PaperCardPalette::paperEdge(), 1));
    painter.drawPath(shape);
}

} // namespace orlo
