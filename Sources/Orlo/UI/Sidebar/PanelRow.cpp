/*
 * Shows one panel as a sidebar row: painting, hover, clicks, dragging, renaming in place, context
 * menu and tooltip. setInputs replaces everything the row shows and the callbacks it invokes; the
 * row changes no panel itself. Layout comes from geometryFor, which painting, hit testing, child
 * placement and, for expanded rows, the height all use, so what is seen and what is clicked agree.
 * The mouse handlers share m_pressed: a press records its target and the release acts only on that
 * same target. The title editor is a child field laid over the title, whose life is governed by
 * m_editing.
 */
#include "Orlo/UI/Sidebar/PanelRow.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "OrloCore/Foundation/OutsideText.h"
#include "Orlo/UI/Sidebar/SidebarFont.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Sidebar/PanelDrag.h"
#include "OrloCore/PanelTitles/PanelRowTitle.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

namespace orlo {

namespace PanelRowMenu {

namespace {
// Called without arguments it makes a divider.
Item make(Item::Kind kind = Item::Kind::divider, QString title = {}, bool enabled = true, QList<Project> targets = {})
{
    Item item;
    item.kind = kind;
    item.title = std::move(title);
    item.enabled = enabled;
    item.targets = std::move(targets);
    return item;
}
} // namespace

QList<Item> items(const PanelRowInputs& inputs)
{
    using Kind = Item::Kind;
    QList<Item> out;
    // A callback that is not set means the action does not apply, so its item is left out rather
    // than disabled.
    if (inputs.onOpenInSplit)
        out.append(make(Kind::openInSplit, QStringLiteral("Open in Split")));
    if (inputs.onSeparateFromSplit)
        out.append(make(Kind::separateFromSplit, QStringLiteral("Separate from Split")));
    // Only when a split item came before; otherwise the menu would open with a divider.
    if (inputs.onOpenInSplit || inputs.onSeparateFromSplit)
        out.append(make());
    if (inputs.browserMarks) {
        const BrowserRowMarks& marks = *inputs.browserMarks;
        out.append(make(Kind::favorite,
                    marks.isFavorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"),
                    marks.hasAddress));
        out.append(make());
    }
    out.append(make(Kind::rename, QStringLiteral("Rename…")));
    // Needs both somewhere to move to and a callback. The targets travel in the item, from which
    // fillMenu builds the submenu.
    if (!inputs.moveTargets.isEmpty() && inputs.onMoveTo)
        out.append(make(Kind::moveTo, QStringLiteral("Move to"), true, inputs.moveTargets));
    out.append(make());
    out.append(make(Kind::close,
                inputs.isRunning ? QStringLiteral("Close Panel (stops it running)") : QStringLiteral("Close Panel")));
    return out;
}

} // namespace PanelRowMenu

namespace {

using SidebarFont::sized;

constexpr qreal glyphWidth = 12;

// Spacing of a collapsed row, whose height is twice vertical plus one title line. rowTrailing lies
// right of the buttons, trailingInGroup between the row's content and whatever follows it.
struct Metrics {
    qreal leading, vertical, trailingInGroup, spacing, titleSize, rowTrailing;
};

Metrics collapsedMetrics(bool compact)
{
    return compact ? Metrics{5, 3, 5, 5, 11, 0} : Metrics{8, 5, 0, 7, 12, 8};
}

// Rounded up to whole pixels, so heights built from it do not cut the text.
qreal lineHeight(qreal size)
{
    return std::ceil(QFontMetricsF(sized(size)).height());
}

} // namespace

PanelRow::PanelRow(SessionTitleCache* titles, QWidget* parent)
    : QWidget(parent)
    , m_titles(titles)
{
    // Moves must arrive with no button held, or the close and star buttons could not light up
    // under the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelRow::setInputs(PanelRowInputs inputs)
{
    // These comparisons must stand before the move below, which overwrites the old inputs.
    const bool sameIdentity = inputs.panel.id == m_inputs.panel.id;
    // The things heightForWidth depends on besides the title: density and compactness choose the
    // layout, selection allows a second title line, and a checkout or model can add the bottom
    // line.
    const bool heightMayChange = !sameIdentity || inputs.isSelected != m_inputs.isSelected
        || inputs.density != m_inputs.density || inputs.isCompact != m_inputs.isCompact
        || inputs.checkout != m_inputs.checkout || inputs.panel.modelId != m_inputs.panel.modelId;
    m_inputs = std::move(inputs);
    if (!sameIdentity) {
        // The field holds text for the previous panel, while m_inputs already has the new one's
        // onRename. Cancelling drops the text; committing would give it to the wrong panel.
        if (m_editing)
            cancelEditingTitle();
        m_closeHovering = m_starHovering = false;
    }
    const PanelRowAppearance look = appearance();
    // The dot exists only while it is wanted, so placeChildren can go by the pointer alone.
    if (look.showsRunningDot && !m_dot) {
        m_dot = new RunningCommandDot(5, this);
        m_dot->show();
    } else if (!look.showsRunningDot && m_dot) {
        delete m_dot;
        m_dot = nullptr;
    }
    setAccessibleName(title());
    if (heightMayChange)
        updateGeometry();
    // New inputs can shift the title and glyph without any resize, so the children are placed
    // again here.
    placeChildren();
    update();
}

QString PanelRow::title() const
{
    return OutsideText::line(PanelRowTitle::display(m_inputs.panel, m_titles));
}

QString PanelRow::helpText() const
{
    QString help = title();
    if (m_inputs.checkout)
        help += QStringLiteral(" — ") + CheckoutMarkLabel::help(*m_inputs.checkout);
    return help;
}

PanelRowAppearance PanelRow::appearance() const
{
    PanelRowAppearance::Facts facts;
    facts.isRunning = m_inputs.isRunning;
    facts.isLiveSession = m_inputs.isLiveSession;
    facts.needsAttention = m_inputs.needsAttention;
    facts.sessionState = m_inputs.sessionState;
    facts.isDriven = m_inputs.isDriven;
    facts.isBusy = m_inputs.isBusy;
    facts.agentSymbol = m_inputs.agentSymbol;
    return PanelRowAppearance::make(m_inputs.panel.kind, facts);
}

bool PanelRow::usesExpandedLayout() const
{
    return m_inputs.density == PanelRowDensity::expanded && !m_inputs.isCompact;
}

bool PanelRow::showsBrowserControls() const
{
    // The star belongs to the hover state only, whereas the close button also shows on a selected
    // row.
    return m_inputs.browserMarks && m_inputs.panel.kind == PanelKind::browser && m_hovering && !m_inputs.isCompact;
}

std::optional<QString> PanelRow::modelText() const
{
    const std::optional<QString> label = PanelModelLabel::text(m_inputs.panel);
    return label ? std::optional(OutsideText::line(*label)) : std::nullopt;
}

void PanelRow::setDropTargeted(bool targeted)
{
    if (m_dropTargeted == targeted)
        return;
    m_dropTargeted = targeted;
    update();
}

void PanelRow::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    // No further move arrives to clear the button highlights once the pointer is gone.
    if (!hovering)
        m_closeHovering = m_starHovering = false;
    // In an expanded row hovering reserves space for the buttons and so changes the title box an
    // open editor sits on.
    placeChildren();
    update();
}

int PanelRow::titleLineCount(qreal width) const
{
    if (!usesExpandedLayout() || !m_inputs.isSelected || width <= 0)
        return 1;
    // Two is the limit: with a width of 200, a 260 pixel title and a 900 pixel one both take two
    // lines, and painting elides the second.
    return QFontMetricsF(sized(12)).horizontalAdvance(title()) > width ? 2 : 1;
}

// Works out every box for a given width without touching the widget, so heights can be asked for
// widths the row does not have yet. Boxes that do not apply stay null, and the callers test for
// that.
PanelRow::Geometry PanelRow::geometryFor(qreal width) const
{
    Geometry g;
    const std::optional<QString> model = modelText();
    const QFontMetricsF modelMetrics(sized(9));
    if (!usesExpandedLayout()) {
        const bool compact = m_inputs.isCompact;
        const Metrics m = collapsedMetrics(compact);
        const qreal height = 2 * m.vertical + lineHeight(m.titleSize);
        qreal right = width - m.rowTrailing;
        if (!compact) {
            // Works inwards from the right edge. At width 240 the close button spans 218 to 232
            // and the content must end by 214. This space is kept even while the button is hidden,
            // so the title does not jump on hover; the star, when it shows, takes another 18.
            g.close = QRectF(right - 14, (height - 14) / 2, 14, 14);
            g.closeShown = m_hovering || m_inputs.isSelected;
            right = g.close.left() - 4;
            if (showsBrowserControls()) {
                g.star = QRectF(right - 14, (height - 14) / 2, 14, 14);
                right = g.star.left() - 4;
            }
        }
        const qreal groupRight = right - m.trailingInGroup;
        g.glyph = QRectF(m.leading, (height - glyphWidth) / 2, glyphWidth, glyphWidth);
        qreal x = g.glyph.right() + m.spacing;
        qreal available = std::max<qreal>(0, groupRight - x);
        if (m_inputs.checkout) {
            const CheckoutMark::Look look{compact, true, true};
            // At most half of the space, so a long branch name cannot push out the title.
            const qreal w = CheckoutMark::width(*m_inputs.checkout, look, available * 0.5);
            g.checkout = QRectF(groupRight - w, 0, w, height);
            available = std::max<qreal>(0, available - w - m.spacing);
        }
        const qreal titleWant = QFontMetricsF(sized(m.titleSize)).horizontalAdvance(title());
        qreal modelWidth = 0;
        if (model) {
            const qreal modelWant = modelMetrics.horizontalAdvance(*model);
            // The title is served first and the model gets what is left. With 150 available and a
            // spacing of 7, a 100 pixel title leaves the model up to 43; a 125 pixel title leaves
            // 18, which is under 24, so the model is dropped.
            modelWidth = std::clamp(available - titleWant - m.spacing, qreal(0), modelWant);
            if (modelWidth < 24)
                modelWidth = 0;
        }
        const qreal titleWidth = std::max<qreal>(0, available - (modelWidth > 0 ? modelWidth + m.spacing : 0));
        // No wider than its text, so the model follows directly, and a double click past the end
        // of the title does not start renaming.
        g.title = QRectF(x, m.vertical, std::min(titleWant, titleWidth), height - 2 * m.vertical);
        if (modelWidth > 0)
            g.model = QRectF(g.title.right() + m.spacing, m.vertical, modelWidth, height - 2 * m.vertical);
        return g;
    }
    // Expanded: the glyph at the top, then a column of the title line and
    // the bottom line; the buttons overlay the top trailing corner.
    const bool controls = showsBrowserControls();
    const qreal top = 6;
    g.glyph = QRectF(8, top + 2, glyphWidth, glyphWidth);
    const qreal left = g.glyph.right() + 7;
    // Each button shown costs 22. At width 240 with both, the title side ends at 188, the star
    // spans 198 to 216 and the close button 218 to 236.
    const qreal reserve = ((m_hovering || m_inputs.isSelected) ? 22 : 0) + (controls ? 22 : 0);
    qreal titleRight = width - 8 - reserve;
    // Only the main checkout's mark sits on the title line, held to 120 pixels or 60 percent of
    // the space; a worktree's mark goes to the bottom line.
    if (m_inputs.checkout && !m_inputs.checkout->isWorktree()) {
        const qreal w = CheckoutMark::width(*m_inputs.checkout, {false, true, true},
                                            std::min<qreal>(120, std::max<qreal>(0, (titleRight - left) * 0.6)));
        g.checkout = QRectF(titleRight - w, top, w, lineHeight(12));
        titleRight = g.checkout.left() - 6;
    }
    const qreal titleWidth = std::max<qreal>(0, titleRight - left);
    // Asked only now, as the buttons and the mark have narrowed the title and may force the second
    // line.
    g.titleLines = titleLineCount(titleWidth);
    g.title = QRectF(left, top, titleWidth, g.titleLines * lineHeight(12));
    const bool bottom = (m_inputs.checkout && m_inputs.checkout->isWorktree()) || model;
    if (bottom)
        g.bottomLine = QRectF(left, g.title.bottom() + 2, std::max<qreal>(0, width - 8 - left), 14);
    if (model) {
        // Adds up what paintEvent draws before the model: the mark, then the diff stat, each
        // followed by 6 pixels. The look and the half width limit must match those used there, or
        // the texts overlap.
        qreal markWidth = 0;
        if (m_inputs.checkout && m_inputs.checkout->isWorktree())
            markWidth = CheckoutMark::width(*m_inputs.checkout, {false, false, false}, g.bottomLine.width() / 2) + 6;
        if (const std::optional<QString> stat = m_inputs.checkout ? CheckoutMarkLabel::diffStat(*m_inputs.checkout)
                                                                  : std::nullopt)
            markWidth += QFontMetricsF(sized(10)).horizontalAdvance(*stat) + 6;
        // The model never pushes the mark aside; it shrinks, down to nothing if need be.
        const qreal w = std::min(modelMetrics.horizontalAdvance(*model), std::max<qreal>(0, g.bottomLine.width() - markWidth));
        g.model = QRectF(g.bottomLine.left() + markWidth, g.bottomLine.top(), w, g.bottomLine.height());
    }
    g.close = QRectF(width - 4 - 18, 4, 18, 18);
    g.closeShown = m_hovering || m_inputs.isSelected;
    if (controls)
        g.star = QRectF((g.closeShown ? g.close.left() - 2 : width - 4) - 18, 4, 18, 18);
    return g;
}

PanelRow::Geometry PanelRow::geometry() const
{
    return geometryFor(width());
}

int PanelRow::heightForWidth(int width) const
{
    // A collapsed row is one line at any width, so no geometry is needed.
    if (!usesExpandedLayout())
        return int(2 * collapsedMetrics(m_inputs.isCompact).vertical + lineHeight(collapsedMetrics(m_inputs.isCompact).titleSize));
    const Geometry g = geometryFor(width);
    // A null bottom line means there is neither a worktree nor a model to show. The 6 added below
    // equals the margin at the top.
    const qreal bottom = g.bottomLine.isNull() ? g.title.bottom() : g.bottomLine.bottom();
    return int(std::ceil(bottom + 6));
}

QSize PanelRow::sizeHint() const
{
    // Widths under 120 are measured as 120, so a row that has no real width yet does not report a
    // height for a badly squeezed title.
    const int w = std::max(120, width());
    return {w, heightForWidth(w)};
}

QSize PanelRow::minimumSizeHint() const
{
    return {40, heightForWidth(std::max(120, width()))};
}

void PanelRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor primary = ChromeColours::primary(pal);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const Geometry g = geometry();

    if (m_inputs.isSelected) {
        painter.setPen(Qt::NoPen);
        // A faint shadow, drawn first and one pixel lower so that the selection covers all but its
        // edge. The alpha comes to 22 of 255, as 22.95 is cut down.
        painter.setBrush(QColor(0, 0, 0, int(0.18 * 255 * 0.5)));
        painter.drawRoundedRect(bounds.translated(0, 1), 6, 6);
        painter.setBrush(ChromeColours::withAlpha(m_inputs.accent, 0.16));
        painter.setPen(QPen(ChromeColours::withAlpha(m_inputs.accent, 0.28), 1));
        painter.drawRoundedRect(bounds, 6, 6);
    } else if (m_hovering) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ChromeColours::withAlpha(primary, 0.06));
        painter.drawRoundedRect(bounds, 6, 6);
    }

    const PanelRowAppearance look = appearance();
    const QRectF glyphBox(g.glyph.center().x() - 5, g.glyph.center().y() - 5, 10, 10);
    SymbolImage::paint(painter, look.symbol, glyphBox, look.color(ChromeColours::secondary(pal)));

    const bool expanded = usesExpandedLayout();
    const qreal titleSize = expanded ? 12 : collapsedMetrics(m_inputs.isCompact).titleSize;
    // While editing, the field stands here, and painted text would show around it.
    if (!m_editing) {
        painter.setFont(sized(titleSize));
        painter.setPen(m_inputs.isSelected ? primary : ChromeColours::secondary(pal));
        const QFontMetricsF metrics(painter.font());
        const QString text = title();
        if (g.titleLines == 2) {
            // The layout is used only to find where the first line breaks. Everything after the
            // break goes to the second line, elided there; trimming the head removes the space at
            // the break.
            QTextLayout layout(text, painter.font());
            layout.beginLayout();
            QTextLine first = layout.createLine();
            first.setLineWidth(g.title.width());
            layout.endLayout();
            const QString head = text.left(first.textLength());
            const QString rest = metrics.elidedText(text.mid(first.textLength()), Qt::ElideRight, g.title.width());
            const qreal lh = g.title.height() / 2;
            painter.drawText(QRectF(g.title.left(), g.title.top(), g.title.width(), lh), Qt::AlignVCenter | Qt::AlignLeft,
                             head.trimmed());
            painter.drawText(QRectF(g.title.left(), g.title.top() + lh, g.title.width(), lh),
                             Qt::AlignVCenter | Qt::AlignLeft, rest);
        } else {
            // A compact row keeps the end of the title, other rows its beginning.
            const Qt::TextElideMode mode = m_inputs.isCompact ? Qt::ElideLeft : Qt::ElideRight;
            painter.drawText(g.title, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(text, mode, g.title.width()));
        }
    }
    if (const std::optional<QString> model = modelText(); model && !g.model.isNull()) {
        painter.setFont(sized(9));
        painter.setPen(ChromeColours::withAlpha(primary, 0.26));
        painter.drawText(g.model, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetricsF(painter.font()).elidedText(*model, Qt::ElideMiddle, g.model.width()));
    }
    // The look must be the one geometryFor measured with. For a worktree in an expanded row the
    // box is null and the next block draws the mark instead.
    if (m_inputs.checkout && !g.checkout.isNull())
        CheckoutMark::paint(painter, g.checkout, *m_inputs.checkout, {!expanded && m_inputs.isCompact, true, true}, primary);
    if (expanded && !g.bottomLine.isNull() && m_inputs.checkout && m_inputs.checkout->isWorktree()) {
        // Drawn without its diff stat, which follows as separate text in a fainter ink.
        const CheckoutMark::Look plain{false, false, false};
        const qreal w = CheckoutMark::width(*m_inputs.checkout, plain, g.bottomLine.width() / 2);
        CheckoutMark::paint(painter, QRectF(g.bottomLine.left(), g.bottomLine.top(), w, g.bottomLine.height()),
                            *m_inputs.checkout, plain, primary);
        if (const std::optional<QString> stat = CheckoutMarkLabel::diffStat(*m_inputs.checkout)) {
            painter.setFont(sized(10));
            painter.setPen(ChromeColours::tertiary(pal));
            painter.drawText(QRectF(g.bottomLine.left() + w + 6, g.bottomLine.top(), g.bottomLine.width() - w - 6,
                                    g.bottomLine.height()),
                             Qt::AlignVCenter | Qt::AlignLeft, *stat);
        }
    }

    const auto iconButton = [&](const QRectF& box, const QString& symbol, bool hovering, bool on, qreal glyph,
                                bool enabled) {
        if (hovering) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ChromeColours::withAlpha(primary, 0.14));
            painter.drawRoundedRect(box, 5, 5);
        }
        QColor ink = (on || hovering) ? primary : ChromeColours::secondary(pal);
        // Comes after the choice above, so a disabled button stays faint even when it is on or
        // hovered.
        if (!enabled)
            ink = ChromeColours::tertiary(pal);
        SymbolImage::paint(painter, symbol,
                           QRectF(box.center().x() - glyph / 2, box.center().y() - glyph / 2, glyph, glyph), ink);
    };
    if (!g.star.isNull() && m_inputs.browserMarks) {
        const BrowserRowMarks& marks = *m_inputs.browserMarks;
        // Without an address the star neither lights up nor reacts, in step with the click handler
        // and the disabled menu item.
        iconButton(g.star, marks.isFavorite ? QStringLiteral("star.fill") : QStringLiteral("star"),
                   m_starHovering && marks.hasAddress, marks.isFavorite, expanded ? 10 : 9, marks.hasAddress);
    }
    if (g.closeShown && !m_inputs.isCompact)
        iconButton(g.close, QStringLiteral("xmark"), m_closeHovering, false, expanded ? 10 : 8, true);

    if (m_dropTargeted) {
        // Painted last, over everything else. The inset is half the pen's 1.5, which keeps the
        // whole stroke inside the widget.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(m_inputs.accent, 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
}

PanelRow::Target PanelRow::hit(const QPointF& pos) const
{
    // The buttons are tested before the title and the group, because they lie inside the row's
    // rectangle and must win there.
    const Geometry g = geometry();
    if (!m_inputs.isCompact && g.closeShown && g.close.contains(pos))
        return Target::close;
    if (!g.star.isNull() && g.star.contains(pos))
        return Target::star;
    if (g.title.contains(pos))
        return Target::title;
    // Collapsed rows: the group ends before the buttons; expanded rows: the
    // whole rectangle.
    if (!usesExpandedLayout() && !m_inputs.isCompact && pos.x() >= g.close.left() - 4)
        return Target::none;
    return rect().contains(pos.toPoint()) ? Target::group : Target::none;
}

void PanelRow::enterEvent(QEnterEvent*)
{
    setHovering(true);
}

void PanelRow::leaveEvent(QEvent*)
{
    setHovering(false);
}

void PanelRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Only remembered here. Whether this becomes a click or a drag is settled by the move and
    // release handlers.
    m_pressed = hit(event->position());
    m_pressAt = event->position();
}

void PanelRow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_hovering)
        setHovering(true);
    const Target over = hit(event->position());
    const bool closeHover = over == Target::close;
    const bool starHover = over == Target::star;
    // With tracking on, every small move lands here; only a change of highlight is worth a
    // repaint.
    if (closeHover != m_closeHovering || starHover != m_starHovering) {
        m_closeHovering = closeHover;
        m_starHovering = starHover;
        update();
    }
    if ((event->buttons() & Qt::LeftButton) && m_pressed != Target::none && !m_editing
        && (event->position() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag, so that neither a later move starts a second one nor a release
        // counts as a click.
        m_pressed = Target::none;
        // A copy, since setInputs may replace the inputs during the signal or while the drag runs
        // its own event loop.
        const QString id = m_inputs.panel.id;
        emit dragStarted(id);
        PanelDrag::start(this, id, grab());
    }
}

void PanelRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before any callback runs. Pressing a button and letting go elsewhere does nothing,
    // which lets the user back out of a close.
    const Target pressed = std::exchange(m_pressed, Target::none);
    if (pressed == Target::none || hit(event->position()) != pressed)
        return;
    switch (pressed) {
    case Target::close:
        if (m_inputs.onClose)
            m_inputs.onClose();
        break;
    case Target::star:
        if (m_inputs.browserMarks && m_inputs.browserMarks->hasAddress && m_inputs.browserMarks->onToggleFavorite)
            m_inputs.browserMarks->onToggleFavorite();
        break;
    case Target::group:
    // A title clicked once behaves like the rest of the row; only the double click tells them
    // apart.
    case Target::title:
        if (m_inputs.action)
            m_inputs.action();
        break;
    case Target::none:
        break;
    }
}

void PanelRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && hit(event->position()) == Target::title) {
        // The first click has already run the row's action; with the target cleared, the release
        // after this second press does not run it again.
        m_pressed = Target::none;
        beginEditingTitle();
        return;
    }
    // Qt sends this event in place of the second press, so quick clicks on a button must be passed
    // on or every other one would be lost.
    mousePressEvent(event);
}

void PanelRow::fillMenu(QMenu& menu)
{
    using Kind = PanelRowMenu::Item::Kind;
    for (const PanelRowMenu::Item& item : PanelRowMenu::items(m_inputs)) {
        switch (item.kind) {
        case Kind::divider:
            menu.addSeparator();
            break;
        case Kind::moveTo: {
            QMenu* sub = menu.addMenu(item.title);
            for (const Project& target : item.targets) {
                QAction* action = sub->addAction(target.name);
                action->setData(target.id);
                // The target is captured by value, because the list of items is gone when the loop
                // ends and the action fires later.
                connect(action, &QAction::triggered, this, [this, target] {
                    if (m_inputs.onMoveTo)
                        m_inputs.onMoveTo(target);
                });
            }
            break;
        }
        default: {
            QAction* action = menu.addAction(item.title);
            action->setEnabled(item.enabled);
            const Kind kind = item.kind;
            // The callbacks are looked up when the action fires, so they come from the current
            // inputs. Naming the row as context drops the connection if the row is destroyed while
            // the menu is open.
            connect(action, &QAction::triggered, this, [this, kind] {
                switch (kind) {
                case Kind::openInSplit:
                    if (m_inputs.onOpenInSplit)
                        m_inputs.onOpenInSplit();
                    break;
                case Kind::separateFromSplit:
                    if (m_inputs.onSeparateFromSplit)
                        m_inputs.onSeparateFromSplit();
                    break;
                case Kind::favorite:
                    if (m_inputs.browserMarks && m_inputs.browserMarks->onToggleFavorite)
                        m_inputs.browserMarks->onToggleFavorite();
                    break;
                case Kind::rename:
                    beginEditingTitle();
                    break;
                case Kind::close:
                    if (m_inputs.onClose)
                        m_inputs.onClose();
                    break;
                default:
                    break;
                }
            });
        }
        }
    }
}

void PanelRow::contextMenuEvent(QContextMenuEvent* event)
{
    // Not the row's child: a refresh while the menu is open may retire the row.
    QMenu menu;
    fillMenu(menu);
    menu.exec(event->globalPos());
}

void PanelRow::beginEditingTitle()
{
    // Created on the first rename, then only hidden and reused.
    if (!m_field) {
        m_field = new QLineEdit(this);
        m_field->setFrame(false);
        m_field->setPlaceholderText(QStringLiteral("Name"));
        m_field->installEventFilter(this);
        connect(m_field, &QLineEdit::returnPressed, this, &PanelRow::commitEditingTitle);
    }
    m_field->setFont(sized(usesExpandedLayout() ? 12 : collapsedMetrics(m_inputs.isCompact).titleSize));
    m_field->setText(title());
    // Has to be set before placeChildren, which positions the field only while editing.
    m_editing = true;
    placeChildren();
    m_field->show();
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
    update();
}

void PanelRow::commitEditingTitle()
{
    if (!m_editing)
        return;
    // Cleared before the field is hidden: hiding takes its focus, and the focus-out would
    // otherwise commit a second time through eventFilter.
    m_editing = false;
    const QString edited = m_field->text().trimmed();
    m_field->hide();
    update();
    // A blank or unchanged name is dropped without a word. The callback comes last, so a handler
    // that feeds new inputs finds the edit already closed.
    if (!edited.isEmpty() && edited != title() && m_inputs.onRename)
        m_inputs.onRename(edited);
}

void PanelRow::cancelEditingTitle()
{
    // As in commit, the flag goes first; otherwise the focus lost by hiding would save the text
    // being discarded.
    m_editing = false;
    if (m_field)
        m_field->hide();
    update();
}

bool PanelRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancelEditingTitle();
            // Consumed, so Escape ends the edit without also acting on whatever is around the row.
            return true;
        }
        // Clicking elsewhere saves the name. The event is still passed on, as the field has its
        // own focus handling to do.
        if (event->type() == QEvent::FocusOut && m_editing) {
            commitEditingTitle();
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PanelRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void PanelRow::placeChildren()
{
    const Geometry g = geometry();
    if (m_field && m_editing) {
        QRectF box = g.title;
        // A collapsed title box is only as wide as its text, too tight to type in. At width 240
        // without compact the title starts at 27 and the close button at 218, so the field is at
        // least 214 - 27 = 187 wide.
        box.setWidth(std::max(box.width(), (usesExpandedLayout() ? width() - 8.0 : g.close.left() - 4) - box.left()));
        box.setHeight(lineHeight(12) + 2);
        m_field->setGeometry(box.toAlignedRect());
    }
    if (m_dot) {
        const QSize size = m_dot->sizeHint();
        // Centres the dot 2 pixels right of and 2 above the glyph's top right corner.
        m_dot->setGeometry(int(g.glyph.right() + 2 - size.width() / 2.0), int(g.glyph.top() - 2 - size.height() / 2.0),
                           size.width(), size.height());
    }
}

bool PanelRow::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QString text;
        // Uses the same hit test as the clicks, so the tip describes what a click at that spot
        // would do to a button, and elsewhere names the panel.
        switch (hit(help->pos())) {
        case Target::close:
            text = m_inputs.isRunning ? QStringLiteral("Close panel — this stops what it is running")
                                      : QStringLiteral("Close panel");
            break;
        case Target::star:
            text = m_inputs.browserMarks && m_inputs.browserMarks->isFavorite ? QStringLiteral("Remove from favorites")
                                                                             : QStringLiteral("Add to favorites");
            break;
        default:
            text = helpText();
        }
        QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace orlo
