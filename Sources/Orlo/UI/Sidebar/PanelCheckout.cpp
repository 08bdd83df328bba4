/*
 * Turns a checkout into the words and the small mark that panel rows show for it. The label
 * functions choose the text, and width and paint both build on them, so a caller can reserve space
 * first and paint into it later. For that to fit, the caller must pass the same checkout and look
 * to both. Everything here is computed from the arguments and the application font; nothing is
 * kept between calls.
 */
#include "Orlo/UI/Sidebar/PanelCheckout.h"
#include "OrloCore/Foundation/OutsideText.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "OrloShell/Git/WorktreeManager.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace orlo {

namespace CheckoutMarkLabel {

std::optional<QString> diffStat(const Checkout& checkout)
{
    if (!checkout.isWorktree() || !checkout.diffStat)
        return std::nullopt;
    const BranchDiffStat& stat = *checkout.diffStat;
    // No changed lines means no text at all, but one side is enough: 0 added and 3 removed gives
    // "+0 -3".
    if (stat.added <= 0 && stat.removed <= 0)
        return std::nullopt;
    return QStringLiteral("+%1 -%2").arg(stat.added).arg(stat.removed);
}

QString help(const Checkout& checkout)
{
    if (checkout.isWorktree()) {
        return QStringLiteral("Worktree: ") + OutsideText::line(WorktreeManager::slug(checkout.branch))
            + (checkout.isDirty ? QStringLiteral(" — uncommitted changes") : QString());
    }
    return QStringLiteral("Main checkout: ") + OutsideText::line(checkout.branch) + QStringLiteral(" — shared with every other panel here");
}

QString text(const Checkout& checkout, bool includingDiffStat)
{
    if (!checkout.isWorktree())
        return OutsideText::line(checkout.branch);
    QString label = OutsideText::line(WorktreeManager::slug(checkout.branch));
    if (checkout.isDirty)
        label += QStringLiteral(" ●");
    if (includingDiffStat) {
        if (const std::optional<QString> stat = diffStat(checkout))
            label += QLatin1Char(' ') + *stat;
    }
    return label;
}

} // namespace CheckoutMarkLabel

namespace CheckoutMark {

namespace {

constexpr qreal glyph = 9;
constexpr qreal gap = 3;
constexpr qreal fence = 5;

QFont labelFont()
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(10 * 0.75);
    font.setPixelSize(10);
    return font;
}

} // namespace

qreal width(const Checkout& checkout, const Look& look, qreal maxWidth)
{
    // A 40 pixel label in a fence needs 9 + 3 + 40 + 2 * 5 = 62; a compact fenced mark needs 9 +
    // 10 = 19. Rounding up keeps the label from being elided for a fraction of a pixel.
    qreal w = glyph;
    if (!look.isCompact)
        w += gap + QFontMetricsF(labelFont()).horizontalAdvance(CheckoutMarkLabel::text(checkout, look.includingDiffStat));
    if (look.isFenced)
        w += 2 * fence;
    return std::min(std::ceil(w), maxWidth);
}

void paint(QPainter& painter, const QRectF& box, const Checkout& checkout, const Look& look, const QColor& primary)
{
    const QColor ink = ChromeColours::withAlpha(primary, checkout.isWorktree() && checkout.isDirty ? 0.6 : 0.38);
    const qreal w = width(checkout, look, box.width());
    // Sixteen high and centred on the box: with the box's right edge at 200 and a width of 62, the
    // mark spans 138 to 200.
    QRectF area(box.right() - w, box.center().y() - 8, w, 16);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.isFenced) {
        painter.setPen(QPen(ChromeColours::withAlpha(primary, 0.14), 1));
        painter.setBrush(Qt::NoBrush);
        // The half pixel inset puts the 1 pixel line on whole pixels and leaves a height of 15, so
        // a radius of 7.5 rounds the ends fully.
        painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
        // Takes back the two fences that width added, leaving glyph, gap and label.
        area.adjust(fence, 0, -fence, 0);
    }
    const QString symbol = checkout.isWorktree() ? QStringLiteral("arrow.triangle.branch") : QStringLiteral("folder");
    SymbolImage::paint(painter, symbol, QRectF(area.left(), area.center().y() - glyph / 2, glyph, glyph), ink);
    if (!look.isCompact) {
        const QRectF textBox(area.left() + glyph + gap, area.top(), std::max<qreal>(0, area.width() - glyph - gap),
                             area.height());
        painter.setFont(labelFont());
        painter.setPen(ink);
        // Elided at the left when width was capped, so that the end of the label stays: the dirty
        // mark and the diff stat.
        const QString label = QFontMetricsF(labelFont())
                                  .elidedText(CheckoutMarkLabel::text(checkout, look.includingDiffStat), Qt::ElideLeft,
                                              textBox.width());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, label);
    }
    painter.restore();
}

} // namespace CheckoutMark

} // namespace orlo
