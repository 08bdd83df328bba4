/*
 * Lays a row of space columns over a backdrop and hands what the user does there to the Actions
 * callbacks. The window pushes its state in through setContent, which keeps one column per block;
 * relayout then places the row and revealSelection scrolls it. Drops and menu entries are only
 * reported: the spaces change on screen when the window calls setContent again. The highlight, the
 * drop marker and the scroll offset are held here. revealSelection reads the columns' geometry, so
 * relayout has to run before it.
 */
#include "Orlo/Sky/SkyOverlayView.h"

#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalTheme.h"
#include "Orlo/Sky/SkyColumnView.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/FrostBacking.h"
#include "Orlo/UI/Chrome/GlassBacking.h"
#include "Orlo/UI/Chrome/PaletteTone.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace orlo {

// Backdrop and label both let the mouse through, so a click on either lands on the view itself,
// which closes on it. No columns exist until the first setContent.
SkyOverlayView::SkyOverlayView(Actions actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("skyOverlay"));
    // Frosted under a white veil of 0.22; opaque, the terminal chrome at 92%.
    const QColor chrome = ChromeColours::withAlpha(TerminalTheme::palette(DesktopAppearance::effective()).chrome, 0.92);
    m_backdrop =
        new GlassBacking(GlassTreatment::glass(GlassMaterial::regular, 0.22, true), chrome, GlassBacking::rectangle(), this);
    m_backdrop->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_empty = new QLabel(this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = m_empty->font();
    font.setPixelSize(13);
    m_empty->setFont(font);
    PaletteTone::follow(m_empty, QPalette::WindowText, [](const QPalette& p) { return ChromeColours::secondary(p); });
}

SkyOverlayView::~SkyOverlayView() = default;

// New account choices on their own neither lay out nor repaint anything: makeSpaceMenu reads them
// when a menu is built.
void SkyOverlayView::setContent(const QList<SkySpaceBlock>& blocks, const std::optional<QString>& selectedPanelId,
                                const QList<IdentityChoice>& identityChoices)
{
    // Copied before it is overwritten, since the row losing the highlight must be repainted too.
    const std::optional<QString> was = m_selected;
    m_selected = selectedPanelId;
    m_identityChoices = identityChoices;
    if (blocks != m_blocks || m_columns.size() != blocks.size()) {
        m_blocks = blocks;
        // Columns are kept and refilled: one may be the source of the drag
        // or the click that changed the workspace.
        while (m_columns.size() > m_blocks.size()) {
            SkyColumnView* gone = m_columns.takeLast();
            // Hidden at once but deleted from the event loop: this call may come from inside one
            // of the column's own event handlers, which must still return to a live object.
            gone->hide();
            gone->deleteLater();
        }
        while (m_columns.size() < m_blocks.size()) {
            auto* column = new SkyColumnView(this, this);
            // A child added to a view that is already visible stays hidden until it is shown
            // explicitly.
            column->show();
            m_columns.append(column);
        }
        for (qsizetype i = 0; i < m_blocks.size(); ++i)
            m_columns.at(i)->setBlock(m_blocks.at(i));
        relayout();
        revealSelection();
        update();
        return;
    }
    // Only the highlight moved: the row it left and the row it reached
    // repaint, nothing is laid out again unless the row must scroll.
    if (was == m_selected)
        return;
    revealSelection();
    for (const std::optional<QString>& panelId : {was, m_selected}) {
        if (!panelId)
            continue;
        // The rect is in the column's own coordinates, as update() expects, so a scroll just
        // before does not make it stale.
        for (SkyColumnView* column : std::as_const(m_columns)) {
            if (const std::optional<QRect> row = column->rowRect(*panelId))
                column->update(*row);
        }
    }
}

// An unchanged target costs nothing during a drag. A changed one repaints the columns, because the
// marker can leave one and appear on another.
void SkyOverlayView::setDropTarget(const std::optional<SpaceDropIndicator>& target)
{
    if (target == m_dropTarget)
        return;
    m_dropTarget = target;
    for (SkyColumnView* column : std::as_const(m_columns))
        column->update();
}

SkyColumnView* SkyOverlayView::column(const QString& spaceId) const
{
    for (SkyColumnView* column : m_columns) {
        if (column->block().spaceId == spaceId)
            return column;
    }
    return nullptr;
}

QString SkyOverlayView::emptyText() const { return m_blocks.isEmpty() ? tr("No Spaces yet") : QString(); }

// The menu goes to the given parent and may outlive the view, so its entries hold a guarded
// pointer and their own copies of the ids. An entry does nothing once the view is gone or when its
// callback is unset.
QMenu* SkyOverlayView::makeSpaceMenu(const SkySpaceBlock& block, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QString spaceId = block.spaceId;
    QPointer<SkyOverlayView> self(this);
    // Binds a callback member to its arguments and looks it up in m_actions only when the entry is
    // triggered.
    const auto call = [self](auto member, auto... arguments) {
        return [self, member, arguments...] {
            if (self && self->m_actions.*member)
                (self->m_actions.*member)(arguments...);
        };
    };
    menu->addAction(tr("Switch to %1").arg(block.name), menu, call(&Actions::onSwitchToSpace, spaceId));
    menu->addSeparator();
    menu->addAction(tr("Space Settings\u2026"), menu, call(&Actions::onOpenSpaceSettings, spaceId));
    if (!m_identityChoices.isEmpty()) {
        QMenu* accounts = menu->addMenu(tr("Account"));
        for (const IdentityChoice& choice : std::as_const(m_identityChoices))
            accounts->addAction(choice.name, menu, call(&Actions::onSetSpaceAccount, spaceId, choice.id));
    }
    menu->addSeparator();
    menu->addAction(tr("Delete Space"), menu, call(&Actions::onDeleteSpace, spaceId));
    return menu;
}

void SkyOverlayView::dropHovered(const QString& spaceId, bool placeBefore)
{
    setDropTarget(SpaceDropIndicator{spaceId, placeBefore});
}

// The next column may report its hover before the old one reports its exit: with the marker
// already on B, an exit from A must not clear it.
void SkyOverlayView::dropExited(const QString& spaceId)
{
    // Another column's marker stays.
    if (m_dropTarget && m_dropTarget->spaceId == spaceId)
        setDropTarget(std::nullopt);
}

// The marker goes whether or not the drop leads to a move. The order is the one now shown, and
// m_blocks is left as it is.
void SkyOverlayView::dropped(const QString& draggedId, const QString& targetId, bool placeBefore)
{
    setDropTarget(std::nullopt);
    QStringList order;
    for (const SkySpaceBlock& block : std::as_const(m_blocks))
        order.append(block.spaceId);
    if (const std::optional<SpaceReorder::Move> move = SpaceReorder::move(draggedId, targetId, placeBefore, order);
        move && m_actions.onReorderSpaces)
        m_actions.onReorderSpaces(*move);
}

void SkyOverlayView::relayout()
{
    m_backdrop->setGeometry(rect());
    m_backdrop->lower();
    m_empty->setText(emptyText());
    m_empty->setGeometry(rect());
    m_empty->setVisible(m_blocks.isEmpty());
    m_empty->raise();
    // A row of columns, top-aligned, centred as a whole, 40 in from the
    // edges; wider than the view, it starts where it is scrolled to.
    const int count = int(m_columns.size());
    // Three columns take 3 * 250 + 2 * 28 = 806. The std::max keeps the spacing from going
    // negative when there are none.
    const int contentWidth = count * columnWidth + std::max(0, count - 1) * columnSpacing;
    int tallest = 0;
    for (SkyColumnView* column : std::as_const(m_columns))
        tallest = std::max(tallest, column->sizeHint().height());
    // In a view 800 wide, 806 plus twice 40 overflows by 86, so the offset stays within 0 to 86;
    // at 86 the row runs from -46 to 760, 40 short of the edge. In a view 1000 wide the offset
    // drops to 0 and the row starts at (1000 - 806) / 2 = 97.
    const int overflow = std::max(0, contentWidth + 2 * contentPadding - width());
    m_scrolled = std::clamp(m_scrolled, 0, overflow);
    const int x0 = overflow > 0 ? contentPadding - m_scrolled : std::max(contentPadding, (width() - contentWidth) / 2);
    // The tallest column sets one top for the whole row. If centring it would leave less than 40
    // above, the top stays at 40 and the headers remain in view.
    const int y0 = std::max(contentPadding, (height() - tallest) / 2);
    for (int i = 0; i < count; ++i)
        m_columns.at(i)->setGeometry(x0 + i * (columnWidth + columnSpacing), y0, columnWidth,
                                     m_columns.at(i)->sizeHint().height());
}

void SkyOverlayView::revealSelection()
{
    if (!m_selected)
        return;
    for (SkyColumnView* column : std::as_const(m_columns)) {
        if (!column->rowRect(*m_selected))
            continue;
        const QRect place = column->geometry();
        int scrolled = m_scrolled;
        // QRect::right() is the last pixel inside, hence the + 1. Unscrolled in a view 800 wide,
        // the third column spans 596 to 845, and 845 - 760 + 1 = 86 brings it in.
        if (place.right() > width() - contentPadding)
            scrolled += place.right() - (width() - contentPadding) + 1;
        if (place.left() < contentPadding)
            scrolled -= contentPadding - place.left();
        if (scrolled != m_scrolled) {
            m_scrolled = scrolled;
            relayout();
        }
        return;
    }
}

void SkyOverlayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // First the offset is clamped to the new width and the columns placed, then the highlighted
    // one is brought back if the narrower view cut it off.
    relayout();
    revealSelection();
    coverWhenOpaque();
}

void SkyOverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    coverWhenOpaque();
}

void SkyOverlayView::coverWhenOpaque()
{
    // An opaque frost hides the whole window: what lies under the view is
    // then never painted while it shows.
    const FrostBacking* frost = m_backdrop->frost();
    // isVisible() is false until the ancestors are shown too, so this is asked again on show. Set
    // over a see-through backdrop, the attribute would leave the window beneath unpainted.
    setAttribute(Qt::WA_OpaquePaintEvent, frost && frost->isVisible() && frost->testAttribute(Qt::WA_OpaquePaintEvent));
}

// QWidget ignores presses by default and they would travel on to the parent; accepting also brings
// the release here.
void SkyOverlayView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SkyOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    // The backdrop: around and between the columns.
    event->accept();
    // Letting go outside the view does not close it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_actions.onCancel)
        m_actions.onCancel();
}

} // namespace orlo
