/*
 * Describes a panel's checkout in words and draws it as a small symbol with a label. The free
 * functions in CheckoutMarkLabel derive the texts from the Checkout value alone, so they work
 * without a widget. CheckoutMark takes its label from them and uses it both to work out its size
 * and to paint, with one shared font so that the two agree.
 */
#include "Orlo/UI/Frame/CheckoutMark.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Frame/FrameGlyphs.h"
#include "OrloShell/Git/WorktreeManager.h"

#include <QPainter>
#include <QPainterPath>

namespace orlo {

const QString& Checkout::branch() const
{
    // The lambda's return type is spelled out because plain auto would copy the string and leave a
    // reference to a temporary. The result points into this Checkout and lasts only until its
    // value changes.
    return std::visit([](const auto& c) -> const QString& { return c.branch; }, value);
}

bool Checkout::isDirty() const
{
    const auto* worktree = std::get_if<Worktree>(&value);
    return worktree && worktree->isDirty;
}

namespace CheckoutMarkLabel {

// One side above zero is enough: 0 added and 3 removed gives "+0 -3", while 0 and 0 gives none.
std::optional<QString> diffStat(const Checkout& checkout)
{
    const auto* worktree = std::get_if<Checkout::Worktree>(&checkout.value);
    if (!worktree || !worktree->diffStat || (worktree->diffStat->added <= 0 && worktree->diffStat->removed <= 0))
        return std::nullopt;
    return QStringLiteral("+%1 -%2").arg(worktree->diffStat->added).arg(worktree->diffStat->removed);
}

// The main checkout shows its branch name unchanged, while a worktree shows the slug made from its
// branch. A dirty worktree with 12 lines added and 3 removed reads as the slug followed by " ● +12
// -3".
std::optional<QString> text(const Checkout& checkout, bool isCompact, bool includingDiffStat)
{
    if (isCompact)
        return std::nullopt;
    if (!checkout.isWorktree())
        return checkout.branch();
    QString text = WorktreeManager::slug(checkout.branch());
    if (checkout.isDirty())
        text += QStringLiteral(" ●");
    if (includingDiffStat)
        if (const auto stat = diffStat(checkout))
            text += ' ' + *stat;
    return text;
}

QString help(const Checkout& checkout)
{
    if (checkout.isWorktree())
        return QStringLiteral("Worktree: ") + WorktreeManager::slug(checkout.branch())
            + (checkout.isDirty() ? QStringLiteral(" — uncommitted changes") : QString());
    return QStringLiteral("Main checkout: ") + checkout.branch() + QStringLiteral(" — shared with every other panel here");
}

} // namespace CheckoutMarkLabel

namespace {
constexpr int symbolSize = 11;
constexpr int spacing = 3;

QFont labelFont(const QWidget* widget)
{
    QFont font = widget->font();
    font.setPixelSize(12);
    return font;
}
} // namespace

CheckoutMark::CheckoutMark(const Checkout& checkout, bool isCompact, bool includingDiffStat, bool isFenced, QWidget* parent)
    : QWidget(parent), m_checkout(checkout), m_compact(isCompact), m_includingDiffStat(includingDiffStat), m_fenced(isFenced)
{
    setToolTip(CheckoutMarkLabel::help(m_checkout));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CheckoutMark::setCheckout(const Checkout& checkout)
{
    if (checkout == m_checkout)
        return;
    m_checkout = checkout;
    setToolTip(CheckoutMarkLabel::help(m_checkout));
    // The size hint depends on the label, so the layout has to ask again as well as the widget
    // repaint.
    updateGeometry();
    update();
}

std::optional<QString> CheckoutMark::text() const
{
    return CheckoutMarkLabel::text(m_checkout, m_compact, m_includingDiffStat);
}

QColor CheckoutMark::tint() const
{
    return m_checkout.isDirty() ? ChromeColours::secondary(palette()) : ChromeColours::tertiary(palette());
}

// Adds up what paintEvent() lays out. A fenced mark needs 11 + 2 * 5 = 21 pixels for symbol and
// padding, plus 3 and the label's width when there is one.
QSize CheckoutMark::sizeHint() const
{
    const int padding = m_fenced ? 5 : 0;
    int width = symbolSize + 2 * padding;
    if (const auto label = text())
        width += spacing + QFontMetrics(labelFont(this)).horizontalAdvance(*label);
    return {width, QFontMetrics(labelFont(this)).height() + 2};
}

// Leaves room for the symbol alone, 11 pixels or 21 when fenced, so a tight layout can squeeze the
// label away.
QSize CheckoutMark::minimumSizeHint() const
{
    return {symbolSize + (m_fenced ? 10 : 0), sizeHint().height()};
}

void CheckoutMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int padding = m_fenced ? 5 : 0;
    // The half-pixel inset puts the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_fenced) {
        painter.setPen(QPen(ChromeColours::withAlpha(ChromeColours::primary(palette()), 0.18), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    }
    const QColor colour = tint();
    const QRectF symbol(padding, (height() - symbolSize) / 2.0, symbolSize, symbolSize);
    FrameGlyphs::paint(painter, m_checkout.isWorktree() ? FrameGlyphs::Glyph::branch : FrameGlyphs::Glyph::folder, symbol,
                       colour);
    if (const auto label = text()) {
        painter.setFont(labelFont(this));
        painter.setPen(colour);
        // Must match sizeHint(). Fenced, the symbol spans 5 to 16 and the text starts at 19; at a
        // width of 100 it gets 100 - 16 - 3 - 5 = 76 pixels. At the hinted width the label fits
        // exactly.
        const QRect textRect(int(symbol.right()) + spacing, 0, width() - int(symbol.right()) - spacing - padding, height());
        // Cut at the head so the end of the branch stays visible.
        const QString shown = painter.fontMetrics().elidedText(*label, Qt::ElideLeft, textRect.width());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
}

} // namespace orlo
