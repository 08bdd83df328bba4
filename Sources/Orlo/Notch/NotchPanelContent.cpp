/*
 * Lays out, measures and paints the content of the open overlay: a card for each inbox row, then
 * the running agents with their state, pending command and answer buttons. One walk down the
 * panel, layout(), does all of it: with a painter it draws, without one it only measures, and both
 * ways it returns the total height and the clickable rectangles. Helpers that take a painter
 * follow the same rule, so sizes and drawing come from the same arithmetic. hitAt() then looks up
 * a point in such a result, which has to come from the same width and content as what is on
 * screen.
 */
#include "NotchPanelContent.h"

#include "Orlo/Notch/OrloMark.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace orlo {

namespace {

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

// Sizes are pixels rounded to whole numbers, halves upwards: 9.5 becomes 10 and 10.5 becomes 11.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(int(std::lround(size)));
    font.setWeight(weight);
    return font;
}

QFont monoFont(double size, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(std::lround(size)));
    font.setWeight(weight);
    return font;
}

// What a kind of inbox row looks like. The strings are UTF-8 because the prefixes hold a middle
// dot, so they have to be read with QString::fromUtf8().
struct KindLook {
    const char* symbol;
    QColor colour;
    const char* caption;
    const char* prefix;
};

KindLook lookOf(InboxRow::Kind kind)
{
    switch (kind) {
    case InboxRow::Kind::blocked:
        return {"bell.badge.fill", QColor::fromRgbF(1.0f, 0.584f, 0.0f), "Jump", "Waiting on you \u00b7 "};
    case InboxRow::Kind::errored:
        return {"exclamationmark.triangle.fill", QColor::fromRgbF(1.0f, 0.231f, 0.188f), "Jump",
                "Something failed \u00b7 "};
    case InboxRow::Kind::checksFailed:
        return {"xmark.octagon.fill", QColor::fromRgbF(1.0f, 0.231f, 0.188f), "Open review", "Checks failing \u00b7 "};
    case InboxRow::Kind::awaitingReview:
        return {"eye.fill", QColor::fromRgbF(0.196f, 0.678f, 0.902f), "Open review", "Awaiting review \u00b7 "};
    }
    // Reached only by a value outside the cases above. Without a default case the compiler can
    // warn when a new kind is left out.
    return {"", Qt::white, "", ""};
}

// Picks the dot colour of an agent's row. A blocked agent is split by cause, a rate-limited one
// shares the stalled tint, and any state not named here counts as idle.
NotchChipState::Tint rowTint(const AgentActivityState& state)
{
    using T = NotchChipState::Tint;
    if (state.is<AgentActivityState::Working>())
        return T::working;
    if (const auto* blocked = state.as<AgentActivityState::Blocked>()) {
        switch (blocked->cause) {
        case AgentActivityState::Cause::approval:
            return T::needsYou;
        case AgentActivityState::Cause::question:
            return T::askingQuestion;
        case AgentActivityState::Cause::error:
            return T::broken;
        }
    }
    if (state.is<AgentActivityState::Done>())
        return T::done;
    if (state.is<AgentActivityState::Stalled>() || state.is<AgentActivityState::RateLimited>())
        return T::stalled;
    return T::idle;
}

// Text wrapped to at most maxLines lines at the width (the last elided):
// returns the height and draws when a painter is given.
double paragraph(QPainter* painter, const QString& text, const QFont& font, const QColor& colour, const QPointF& at,
                 double width, int maxLines)
{
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A narrow panel can make the computed width zero or negative, so the layout gets at least
        // 1.
        line.setLineWidth(std::max(1.0, width));
        QString piece = text.mid(line.textStart(), line.textLength());
        // Only the last allowed line is elided, and only when text remains after it. It is elided
        // from its own start through the rest of the text: with two lines allowed and text for
        // three, line one stays as wrapped and line two takes everything left, cut with an
        // ellipsis.
        if (lines.size() == maxLines - 1 && line.textStart() + line.textLength() < text.size())
            piece = metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        lines.append(piece.trimmed());
    }
    layout.endLayout();
    // Empty text still takes the height of one line.
    if (lines.isEmpty())
        lines.append(QString());
    if (painter) {
        painter->setFont(font);
        painter->setPen(colour);
        for (int i = 0; i < lines.size(); ++i)
            painter->drawText(QPointF(at.x(), at.y() + metrics.ascent() + i * metrics.lineSpacing()), lines[i]);
    }
    return lines.size() * metrics.lineSpacing();
}

// One line, elided as asked; returns the width used.
double oneLine(QPainter* painter, const QString& text, const QFont& font, const QColor& colour, const QPointF& at,
               double width, Qt::TextElideMode elide)
{
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, elide, std::max(0.0, width));
    if (painter) {
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(QPointF(at.x(), at.y() + metrics.ascent()), shown);
    }
    // The width is that of the elided text, not of the full one, and it is returned without a
    // painter too, so that a caller can place something right after it.
    return metrics.horizontalAdvance(shown);
}

void fillRounded(QPainter* painter, const QRectF& rect, double radius, const QColor& colour)
{
    if (!painter)
        return;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter->fillPath(path, colour);
}

} // namespace

QString NotchPanelContent::relative(const QDateTime& since, const QDateTime& now)
{
    // An invalid time on either side counts as no time passed, and a start in the future gives a
    // negative number. Both end up as "now".
    const qint64 seconds = since.isValid() && now.isValid() ? since.secsTo(now) : 0;
    if (seconds < 1)
        return QStringLiteral("now");
    if (seconds < 60)
        return QStringLiteral("%1 sec. ago").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min. ago").arg(seconds / 60);
    // Whole units are cut off, not rounded: 5400 seconds give 5400 / 3600 = 1, so "1 hr. ago".
    if (seconds < 86400)
        return QStringLiteral("%1 hr. ago").arg(seconds / 3600);
    const qint64 days = seconds / 86400;
    return days == 1 ? QStringLiteral("1 day ago") : QStringLiteral("%1 days ago").arg(days);
}

QString NotchPanelContent::reason(const InboxRow& row, const QDateTime& now)
{
    const QString waited = relative(row.since, now);
    // A detail takes the place of the kind's general wording, and the waiting time follows either
    // one.
    if (row.detail && !row.detail->isEmpty())
        return *row.detail + QStringLiteral(" \u00b7 ") + waited;
    return QString::fromUtf8(lookOf(row.kind).prefix) + waited;
}

QString NotchPanelContent::title(const InboxRow& row)
{
    return row.branch ? row.projectName + QStringLiteral(" \u00b7 ") + *row.branch : row.projectName;
}

// Splits the answers into the three blocks that layout() stacks: plain options, asides, then
// denials. Within a block they keep the order in which they came.
NotchPanelContent::AnswerGroups NotchPanelContent::group(const QList<NotchActivityItem::Answer>& answers)
{
    AnswerGroups groups;
    for (const NotchActivityItem::Answer& answer : answers) {
        if (!answer.isDestructive && !answer.isAside)
            groups.options.append(answer);
        if (answer.isAside)
            groups.asides.append(answer);
        if (answer.isDestructive)
            groups.denials.append(answer);
    }
    return groups;
}

QList<NotchActivityItem::Answer> NotchPanelContent::shownAnswers(const NotchActivityItem& item)
{
    const auto* blocked = item.resolvedState.as<AgentActivityState::Blocked>();
    // Answers are shown only while the agent waits for an approval or a question. One blocked by
    // an error gets no buttons, even if the item still carries answers.
    if (!blocked || blocked->cause == AgentActivityState::Cause::error)
        return {};
    return item.answers;
}

std::optional<QString> NotchPanelContent::shownCommand(const NotchActivityItem& item)
{
    const auto* blocked = item.resolvedState.as<AgentActivityState::Blocked>();
    // Stricter than shownAnswers(): only an approval shows its command, so a question can have
    // buttons but no command line. An empty command counts as none, which keeps layout() from
    // drawing a blank strip.
    if (!blocked || blocked->cause != AgentActivityState::Cause::approval || !item.pendingCommand ||
        item.pendingCommand->isEmpty())
        return std::nullopt;
    return item.pendingCommand;
}

// The variable y is the running top edge: each block adds its own height and gaps to it, whether
// or not there is a painter. Anything that moves y therefore has to stay outside the painter
// checks, or the measured height and the click areas would no longer match the drawing.
NotchPanelContent::Layout NotchPanelContent::layout(double width, QPainter* p, const QDateTime& now) const
{
    Layout result;
    QList<Hit> answerHits;
    double y = 0;

    // Inbox rows.
    if (!rows.isEmpty()) {
        y += 12;
        for (int i = 0; i < rows.size(); ++i) {
            const InboxRow& row = rows[i];
            const KindLook look = lookOf(row.kind);
            // Only the left and right edges count here. The height is known once the reason has
            // been wrapped, and the real rectangle is built then.
            const QRectF outer(16, y, width - 32, 0);
            const QFont titleFont = systemFont(11, QFont::DemiBold);
            const QFont reasonFont = systemFont(11);
            const QFont captionFont = systemFont(11, QFont::DemiBold);
            const QString caption = QString::fromUtf8(look.caption);
            const double captionWidth = QFontMetricsF(captionFont).horizontalAdvance(caption) + 20;
            const double captionHeight = QFontMetricsF(captionFont).height() + 10;
            const double textLeft = outer.left() + 16 + 15 + 11;
            // The text gets what is left between the symbol and the caption pill. At a width of
            // 360 the card runs from 16 to 344 and the text starts at 16 + 16 + 15 + 11 = 58; with
            // a pill 50 wide, 344 - 16 - 50 - 8 - 58 = 212 remain.
            const double textWidth = outer.right() - 16 - captionWidth - 8 - textLeft;
            const double titleHeight = QFontMetricsF(titleFont).lineSpacing();
            // Measured with the same text, font, width and line limit as the drawing below. Change
            // one and the other must follow, or the reason no longer fits its card.
            const double reasonHeight = paragraph(nullptr, reason(row, now), reasonFont, {}, {}, textWidth, 2);
            // The taller of text and pill sets the height, with 13 above and below. A title of 14
            // and a reason of 28 make 45, so beside a pill of 24 the card is 71 high.
            const double height = 13 + std::max(titleHeight + 3 + reasonHeight, captionHeight) + 13;
            const QRectF rect(outer.left(), y, outer.width(), height);
            if (p) {
                fillRounded(p, rect, 12, white(0.13));
                const double middle = rect.center().y();
                SymbolImage::paint(*p, QString::fromUtf8(look.symbol), QRectF(outer.left() + 16, middle - 7.5, 15, 15),
                                   look.colour);
                // Symbol, text block and pill are each centred on the card's middle, so a card
                // made taller by one keeps the others centred.
                const double textTop = middle - (titleHeight + 3 + reasonHeight) / 2;
                oneLine(p, title(row), titleFont, Qt::white, {textLeft, textTop}, textWidth, Qt::ElideMiddle);
                paragraph(p, reason(row, now), reasonFont, white(0.8), {textLeft, textTop + titleHeight + 3}, textWidth, 2);
                const QRectF pill(rect.right() - 16 - captionWidth, middle - captionHeight / 2, captionWidth, captionHeight);
                fillRounded(p, pill, 7, white(0.16));
                p->setFont(captionFont);
                p->setPen(Qt::white);
                p->drawText(pill, Qt::AlignCenter, caption);
            }
            // The whole card is the click area, not just its pill.
            result.hits.append(Hit{Hit::Kind::row, i, {}, rect});
            // The gap of 8 goes between cards only; the last one is followed by the section's own
            // padding.
            y += height + (i + 1 < rows.size() ? 8 : 0);
        }
        y += 12;
    }

    // The onboarding preview leaves this section out when it has no agents, where the normal panel
    // says that nothing is running.
    const bool activityZone = !(isOnboardingPreview && activity.isEmpty());
    if (activityZone) {
        // The dividing line is needed only when cards stand above it.
        if (!rows.isEmpty()) {
            if (p)
                p->fillRect(QRectF(16, y, width - 32, 1), white(0.12));
            y += 1;
        }
        if (activity.isEmpty()) {
            const QFont font = systemFont(11);
            y += 14;
            oneLine(p, QStringLiteral("Nothing running."), font, white(0.7), {20, y}, width - 40, Qt::ElideRight);
            y += QFontMetricsF(font).lineSpacing() + 14;
        } else {
            QFont header = systemFont(9.5, QFont::DemiBold);
            header.setLetterSpacing(QFont::AbsoluteSpacing, 1);
            y += 12;
            oneLine(p, QStringLiteral("Active \u00b7 %1").arg(activity.size()), header, white(0.62), {20, y}, width - 40,
                    Qt::ElideRight);
            y += QFontMetricsF(header).lineSpacing() + 6;
            for (int i = 0; i < activity.size(); ++i) {
                const NotchActivityItem& item = activity[i];
                const double top = y;
                y += 9;
                const NotchChipState::Tint tint = rowTint(item.resolvedState);
                if (p)
                    StateDot::paint(*p, QRectF(20, y + 1, 12, 12), tint, Qt::white, false, 0);
                const QFont elapsedFont = systemFont(11);
                const QString elapsed = item.elapsed(now);
                const double elapsedWidth = QFontMetricsF(elapsedFont).horizontalAdvance(elapsed);
                const double left = 20 + 12 + 9;
                // The elapsed time is set against the right edge and the text stops 14 before it.
                // At a width of 360 with an elapsed text of 40, the time starts at 300 and the
                // text runs from 41 to 286, 245 wide.
                const double textWidth = width - 20 - elapsedWidth - 14 - left;
                if (p)
                    oneLine(p, elapsed, elapsedFont, white(0.62), {width - 20 - elapsedWidth, y}, elapsedWidth + 1,
                            Qt::ElideNone);
                // Title line: project and branch.
                const QFont projectFont = systemFont(11, QFont::Medium);
                // Called without a painter as well, though its result only places the branch. The
                // project name goes first and the branch gets the width that remains, which
                // oneLine() treats as zero when it is negative.
                const double used = oneLine(p, item.projectName, projectFont, Qt::white, {left, y}, textWidth, Qt::ElideRight);
                if (item.branch)
                    oneLine(p, *item.branch, monoFont(10.5), white(0.7), {left + used + 6, y + 0.5},
                            textWidth - used - 6, Qt::ElideMiddle);
                y += QFontMetricsF(projectFont).lineSpacing() + 2;
                const QFont stateFont = systemFont(11);
                oneLine(p, item.stateText(), stateFont, white(0.8), {left, y}, textWidth, Qt::ElideRight);
                y += QFontMetricsF(stateFont).lineSpacing();
                if (const auto command = shownCommand(item)) {
                    // The command sits behind a bar 2 wide in the colour of the row's dot, and its
                    // text is elided in the middle so that both its start and its end stay
                    // readable.
                    y += 2 + 1;
                    const QFont mono = monoFont(10.5);
                    const double height = QFontMetricsF(mono).lineSpacing() + 4;
                    if (p)
                        p->fillRect(QRectF(left, y, 2, height), StateDot::colour(tint));
                    oneLine(p, *command, mono, white(0.88), {left + 7, y + 2}, textWidth - 7, Qt::ElideMiddle);
                    y += height;
                }
                const QList<NotchActivityItem::Answer> answers = shownAnswers(item);
                if (!answers.isEmpty()) {
                    y += 2 + 4;
                    const AnswerGroups groups = group(answers);
                    // Places one answer at the current y, records its click area and moves y past
                    // it. It adds no gap of its own, so the loops below put the spacing in before
                    // each call.
                    const auto button = [&](const NotchActivityItem::Answer& answer) {
                        const QFont keyFont = monoFont(9, QFont::Medium);
                        const QFont labelFont = systemFont(10.5, answer.isPrimary ? QFont::DemiBold : QFont::Normal);
                        const double keyWidth = QFontMetricsF(keyFont).horizontalAdvance(answer.key) + 6;
                        const double keyHeight = QFontMetricsF(keyFont).height() + 2;
                        const double labelLeft = left + 8 + keyWidth + 4;
                        const double labelWidth = left + textWidth - 8 - labelLeft;
                        // A label may wrap to two lines, so the button's height follows the taller
                        // of the key chip and the label, plus 4 above and below.
                        const double labelHeight = paragraph(nullptr, answer.label, labelFont, {}, {}, labelWidth, 2);
                        const QRectF rect(left, y, textWidth, 4 + std::max(keyHeight, labelHeight) + 4);
                        if (p) {
                            fillRounded(p, rect, 6, white(answer.isPrimary ? 0.22 : 0.09));
                            if (answer.isDestructive) {
                                QPainterPath outline;
                                // Moved in by half a pixel so that the line, 1 wide, lies inside
                                // the filled shape instead of straddling its edge.
                                outline.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
                                p->setPen(QPen(QColor::fromRgbF(1.0f, 0.231f, 0.188f, 0.5f), 1));
                                p->setBrush(Qt::NoBrush);
                                p->drawPath(outline);
                            }
                            const QRectF chip(left + 8, y + 4, keyWidth, keyHeight);
                            QPainterPath chipOutline;
                            chipOutline.addRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
                            p->setPen(QPen(white(answer.isPrimary ? 0.35 : 0.18), 1));
                            p->setBrush(Qt::NoBrush);
                            p->drawPath(chipOutline);
                            p->setFont(keyFont);
                            p->setPen(white(answer.isPrimary ? 0.85 : 0.45));
                            p->drawText(chip, Qt::AlignCenter, answer.key);
                            const QColor text = answer.isDestructive ? QColor::fromRgbF(1.0f, 0.231f, 0.188f, 0.95f)
                                                                     : QColor(Qt::white);
                            paragraph(p, answer.label, labelFont, text, {labelLeft, y + 4}, labelWidth, 2);
                        }
                        // Kept apart from the other areas until the end, because the row's own
                        // area, added later, covers the same spot. The index names the agent and
                        // the key names the answer.
                        answerHits.append(Hit{Hit::Kind::answer, i, answer.key, rect});
                        y += rect.height();
                    };
                    // Tells whether any button stands above yet, which decides if the next block
                    // has to add the usual gap of 4.
                    bool first = true;
                    for (const auto& answer : groups.options) {
                        y += first ? 0 : 4;
                        first = false;
                        button(answer);
                    }
                    if (!groups.asides.isEmpty()) {
                        // A thin line sets the asides apart. After an option the next button
                        // starts 4 + 2 + 1 + 2 + 4 = 13 lower; with no options the leading 4 falls
                        // away.
                        y += first ? 2 : 4 + 2;
                        if (p)
                            p->fillRect(QRectF(left, y, textWidth, 1), white(0.12));
                        y += 1 + 2;
                        for (const auto& answer : groups.asides) {
                            y += 4;
                            button(answer);
                        }
                        first = false;
                    }
                    if (!groups.denials.isEmpty()) {
                        // Denials stand further off than other buttons do from each other, 14
                        // below the last one instead of 4, which makes it harder to hit one by
                        // mistake.
                        y += first ? 10 : 4 + 10;
                        bool firstDenial = true;
                        for (const auto& answer : groups.denials) {
                            y += firstDenial ? 0 : 4;
                            firstDenial = false;
                            button(answer);
                        }
                    }
                }
                y += 9;
                // The agent's area spans the full width and the height from its top padding to its
                // bottom one, its buttons included.
                result.hits.append(Hit{Hit::Kind::activity, i, {}, QRectF(0, top, width, y - top)});
            }
            y += 8;
        }
    }
    // hitAt() takes the first area that contains the point, so the answers have to come before the
    // agent rows that enclose them. The other way round, a click on a button would be taken as a
    // click on its row.
    result.hits = answerHits + result.hits;
    result.height = y;
    return result;
}

std::optional<NotchPanelContent::Hit> NotchPanelContent::hitAt(const Layout& layout, const QPointF& point) const
{
    for (const Hit& hit : layout.hits) {
        if (!hit.rect.contains(point))
            continue;
        // A row of an agent without a session takes no click.
        if (hit.kind == Hit::Kind::activity && !activity.value(hit.index).sessionId)
            return std::nullopt;
        return hit;
    }
    return std::nullopt;
}

} // namespace orlo
