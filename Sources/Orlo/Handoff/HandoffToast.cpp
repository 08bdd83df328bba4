/*
 * Shows how a panel's hand-off went, as a small painted widget in one of two shapes. The
 * constructor picks the shape from the outcome: a saved note becomes a paper card with its title
 * and next step, and anything else, including a hand-off still being written, becomes a compact
 * row with a marker and a sentence. The static text functions choose the words for both the
 * visible labels and the accessible name. The shape is fixed at construction, and painting reads
 * only the flag set there.
 */
#include "Orlo/Handoff/HandoffToast.h"

#include "Orlo/UI/Chrome/PlainText.h"
#include "OrloCore/Foundation/OutsideText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace orlo {

namespace {

using Coordinator = HandoffCloseCoordinator;

// Strips only these two characters, so a line break at either end stays. A text of nothing but
// spaces and tabs comes out empty, which panelName takes as no title.
QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == QLatin1Char(' ') || text[begin] == QLatin1Char('\t')))
        ++begin;
    while (end > begin && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t')))
        --end;
    return text.mid(begin, end - begin);
}

// Null both while the hand-off is still being written and for an outcome other than a saved note.
// The pointer leads into the argument, so it must not outlive it.
const Coordinator::Saved* savedOf(const std::optional<HandoffToast::Kept>& kept)
{
    return kept ? std::get_if<Coordinator::Saved>(&*kept) : nullptr;
}

QLabel* label(const QString& text, qreal points, QWidget* parent, bool bold = false)
{
    QLabel* result = PlainText::label(text, parent);
    QFont font = result->font();
    font.setPointSizeF(points);
    font.setBold(bold);
    result->setFont(font);
    // Wrapping is on by default here; the name labels switch it off again.
    result->setWordWrap(true);
    return result;
}

} // namespace

QString HandoffToast::panelName(const QString& title, const std::optional<Kept>& kept)
{
    const QString trimmed = trimmedSpacesAndTabs(title);
    if (!trimmed.isEmpty())
        return trimmed;
    // Without a panel title, a saved note lends its own; the other states name themselves.
    if (const Coordinator::Saved* saved = savedOf(kept))
        return saved->title;
    if (!kept)
        return QStringLiteral("Writing the handoff");
    if (std::holds_alternative<Coordinator::Failed>(*kept))
        return QStringLiteral("Handoff not saved");
    return std::holds_alternative<Coordinator::Nothing>(*kept) ? QStringLiteral("Nothing worth saving")
                                                               : QStringLiteral("No handoff written");
}

// Has no sentence for a saved note, which would get the last one; both callers handle that outcome
// and return before they ask.
QString HandoffToast::statusSentence(const std::optional<Kept>& kept)
{
    if (!kept)
        return QStringLiteral("Writing the handoff \u2014 asking what this session worked out.");
    if (std::holds_alternative<Coordinator::Nothing>(*kept))
        return QStringLiteral("Nothing worth saving \u2014 this session had nothing to hand over.");
    if (const auto* failed = std::get_if<Coordinator::Failed>(&*kept))
        return QStringLiteral("Handoff not saved \u2014 ") + failed->reason + QStringLiteral(". The panel stays open.");
    return QStringLiteral("No handoff written \u2014 Orlo will rebuild it from the transcript.");
}

QString HandoffToast::nextLine(const QString& summary)
{
    const QString trimmed = summary.trimmed();
    // A summary of only white space counts as empty, so the card's last line is never a bare
    // "Next: ".
    return trimmed.isEmpty() ? QStringLiteral("Saved to memory.") : QStringLiteral("Next: ") + trimmed;
}

QString HandoffToast::accessibilityText(const QString& title, const std::optional<Kept>& kept)
{
    // Each outside part is joined only as far as the name's block form reads
    // it: the same name, without copying a long title or summary whole.
    const qsizetype readable = OutsideText::readLength(OutsideText::Form::block);
    const QString name = panelName(title, kept);
    QString text = QStringView(name).left(readable).toString();
    if (const Coordinator::Saved* saved = savedOf(kept)) {
        text.append(u". Saved: ").append(QStringView(saved->title).left(readable)).append(u'.');
        // Trimmed before it is cut, so leading white space does not use up the readable length. An
        // empty summary adds nothing here, while the card shows "Saved to memory."
        if (const QStringView next = QStringView(saved->summary).trimmed(); !next.isEmpty())
            text.append(u" Next: ").append(next.left(readable));
        return text;
    }
    return text + QStringLiteral(". ") + statusSentence(kept);
}

HandoffToast::HandoffToast(const QString& title, const std::optional<Kept>& kept, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(OutsideText::block(accessibilityText(title, kept)));
    const QString name = panelName(title, kept);
    if (const Coordinator::Saved* saved = savedOf(kept)) {
        // The paper card of a saved note.
        m_isCard = true;
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 11, 12, 11);
        column->setSpacing(0);
        auto* header = new QHBoxLayout;
        header->setSpacing(6);
        auto* mark = label(QStringLiteral("\u25c6"), 8, this);
        mark->setStyleSheet(QStringLiteral("color: #8a6a2f;"));
        auto* nameLabel = label(name, 10, this);
        QFont mono = nameLabel->font();
        mono.setStyleHint(QFont::Monospace);
        mono.setFamily(QStringLiteral("monospace"));
        nameLabel->setFont(mono);
        // The name stays on one line, and the ignored width hint below keeps a long name from
        // widening the toast.
        nameLabel->setWordWrap(false);
        PlainText::setLine(nameLabel, name);
        nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        nameLabel->setStyleSheet(QStringLiteral("color: #6b5f4d;"));
        header->addWidget(mark);
        header->addWidget(nameLabel, 1);
        column->addLayout(header);
        column->addSpacing(8);
        auto* rule = new QFrame(this);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: #d9ccb3;"));
        column->addWidget(rule);
        column->addSpacing(9);
        // The note's title and its next step are lines: wrapped, but capped
        // as a line is, since a wrapped label with no fixed width is laid
        // out at several widths before it shows.
        auto* headline = label(QString(), 13, this, true);
        PlainText::setLine(headline, saved->title);
        headline->setStyleSheet(QStringLiteral("color: #2b2418;"));
        column->addWidget(headline);
        column->addSpacing(6);
        auto* next = label(QString(), 11, this);
        // Cut before nextLine trims and copies it, so a very long summary is not copied whole just
        // to show one line.
        PlainText::setLine(next, nextLine(saved->summary.left(OutsideText::readLength(OutsideText::Form::line))));
        next->setStyleSheet(QStringLiteral("color: #6b5f4d;"));
        column->addWidget(next);
        // The card is complete; a widget takes only one top-level layout, so the row below must
        // not be built as well.
        return;
    }
    // The compact row: a marker, the name and one sentence.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 7, 9, 7);
    row->setSpacing(7);
    QWidget* marker = nullptr;
    if (!kept) {
        auto* spinner = new QProgressBar(this);
        // An equal minimum and maximum of 0 makes Qt show a busy indicator instead of a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        marker = spinner;
    } else if (std::holds_alternative<Coordinator::Nothing>(*kept)) {
        auto* circle = label(QStringLiteral("\u25cb"), 9, this);
        circle->setForegroundRole(QPalette::PlaceholderText);
        marker = circle;
    } else {
        // Covers both a failed save and a hand-off that was not written.
        auto* warning = label(QStringLiteral("\u26a0"), 9, this);
        warning->setStyleSheet(QStringLiteral("color: #e08a00;"));
        marker = warning;
    }
    // Every branch above has set the marker. The same size for all three keeps the texts at the
    // same place in each state.
    marker->setFixedSize(12, 12);
    row->addWidget(marker, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLabel = label(name, 11, this);
    QFont semibold = nameLabel->font();
    semibold.setWeight(QFont::DemiBold);
    nameLabel->setFont(semibold);
    nameLabel->setWordWrap(false);
    PlainText::setLine(nameLabel, name);
    nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(nameLabel);
    auto* sentence = label(statusSentence(kept), 10.5, this);
    sentence->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(sentence);
    row->addLayout(texts, 1);
}

void HandoffToast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so the outline is not clipped at the widget's edge: a width of 200
    // gives a box from 0.5 to 199.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, m_isCard ? 7 : 6, m_isCard ? 7 : 6);
    // The card keeps its paper colours under every palette, matching the fixed text colours set in
    // the constructor; the row follows the palette.
    if (m_isCard) {
        QLinearGradient face(box.topLeft(), box.bottomLeft());
        face.setColorAt(0, QColor(0xfb, 0xf6, 0xea));
        face.setColorAt(1, QColor(0xf1, 0xe8, 0xd4));
        painter.fillPath(shape, face);
        painter.setPen(QPen(QColor(0xd4, 0xc4, 0xa4), 0.5));
    } else {
        painter.fillPath(shape, palette().window());
        QColor separator = palette().color(QPalette::Mid);
        separator.setAlphaF(0.7);
        painter.setPen(QPen(separator, 0.5));
    }
    // The outline is drawn after the fill, which would otherwise cover its inner half. The painter
    // has no brush set, so this adds only the line.
    painter.drawPath(shape);
}

} // namespace orlo
