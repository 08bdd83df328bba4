/*
 * Shows the list of spaces beside the detail of the selected one, and keeps both in step with the
 * workspace. Each workspaceChanged signal leads to rebuild, which recreates the rows and then
 * calls showDetail to update, replace or remove the detail pane. Clicks on a row go through
 * select, drags through the drop delegates into moveSpace, and deletion through confirmRemoval,
 * whose alert calls the controller. Selection and drop indicator are held by the pane, not just by
 * the rows, because rows do not outlive a rebuild.
 */
#include "Orlo/UI/Settings/SpacesSettingsPane.h"

#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Models/Identity.h"
#include "OrloShell/Controller/SpaceCommit.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "Orlo/Caches/PanelSweeps.h"
#include "Orlo/Handoff/QuitWarning.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Chrome/WindowAlert.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Settings/SettingsStyle.h"
#include "Orlo/UI/Spaces/SpaceDropDelegate.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orlo {

SpaceListRow::SpaceListRow(const Space& space, std::optional<QString> accountName, QWidget* parent)
    : QWidget(parent)
    , m_space(space)
    , m_account(std::move(accountName))
{
    setObjectName(QStringLiteral("spaceRow-") + space.name);
    // A row with an account has two lines of text and needs the extra 8 pixels.
    setFixedHeight(m_account ? 44 : 36);
    setCursor(Qt::PointingHandCursor);
    // The name is painted rather than held in a label, so assistive tools need it set here.
    setAccessibleName(space.name);
}

void SpaceListRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// Has three states: true draws the bar at the top edge, false at the bottom edge, and none draws
// no bar.
void SpaceListRow::setIndicator(std::optional<bool> placeBefore)
{
    if (m_indicator == placeBefore)
        return;
    m_indicator = placeBefore;
    update();
}

void SpaceListRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = SpaceAccent::colour(m_space.accent);
    QPainterPath shape;
    // The half pixels centre the one-pixel rim on whole pixels. The 2.5 above and below also leave
    // a gap between rows: in a 44-pixel row the shape runs from 2.5 to 41.5.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 2.5, -0.5, -2.5), 8, 8);
    QColor fill = m_selected ? tint : SettingsStyle::textTint(this, 1);
    // The selected row is tinted with the space's accent, the others with a faint trace of the
    // text colour.
    fill.setAlphaF(m_selected ? 0.16 : 0.03);
    painter.fillPath(shape, fill);
    QColor rim = m_selected ? tint : SettingsStyle::textTint(this, 1);
    rim.setAlphaF(m_selected ? 0.35 : 0.07);
    painter.setPen(QPen(rim, 1));
    painter.drawPath(shape);
    const qreal mid = height() / 2.0;
    SymbolImage::paint(painter, QStringLiteral("line.3.horizontal"), QRectF(8, mid - 5, 10, 10), palette().color(QPalette::PlaceholderText));
    QPainterPath tile;
    // Centred on the row's height: with 44 pixels mid is 22, so the tile spans 11 to 33.
    const QRectF tileBox(27, mid - 11, 22, 22);
    tile.addRoundedRect(tileBox, 6, 6);
    QLinearGradient gradient(tileBox.topLeft(), tileBox.bottomLeft());
    gradient.setColorAt(0, tint.lighter(112));
    gradient.setColorAt(1, tint.darker(108));
    painter.fillPath(tile, gradient);
    SymbolImage::paint(painter, m_space.icon, tileBox.adjusted(5, 5, -5, -5), Qt::white);
    QFont name = font();
    name.setWeight(QFont::Medium);
    painter.setFont(name);
    painter.setPen(palette().color(QPalette::WindowText));
    // The 66 pixels are 58 to the left of the text and 8 to its right, so a row 210 wide leaves
    // 144 for the name.
    const QRectF text(58, 0, width() - 66, height());
    if (m_account) {
        const QFontMetricsF metrics(name);
        // The two lines meet around the middle: the name's box ends at mid and the account's
        // starts one pixel below it.
        painter.drawText(QRectF(58, mid - metrics.height(), text.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(m_space.name, Qt::ElideRight, int(text.width())));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(font().pointSizeF() * 0.8);
        // Has to be set before the account is drawn, because the elision measures with the
        // painter's current font.
        painter.setFont(mono);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRectF(58, mid + 1, text.width(), QFontMetricsF(mono).height()), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(*m_account, Qt::ElideRight, int(text.width())));
    } else {
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, painter.fontMetrics().elidedText(m_space.name, Qt::ElideRight, int(text.width())));
    }
    if (m_indicator) {
        QColor bar = palette().color(QPalette::PlaceholderText);
        bar.setAlphaF(0.7);
        // The bar is 3 pixels high, so at the bottom of a 44-pixel row it starts at 41.
        const qreal y = *m_indicator ? 0 : height() - 3;
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(2, y, width() - 4, 3), 1.5, 1.5);
        painter.fillPath(capsule, bar);
    }
}

void SpaceListRow::mousePressEvent(QMouseEvent* event)
{
    // Nothing is decided on press: m_pressAt stays set until the gesture turns out to be a drag or
    // ends with the release.
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position().toPoint();
}

void SpaceListRow::mouseMoveEvent(QMouseEvent* event)
{
    // Horizontal and vertical travel are added up: with a drag distance of 10, moving 6 across and
    // 4 down starts the drag. Smaller movements still count as a click.
    if (m_pressAt && (event->position().toPoint() - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag starts, so that later moves do not start a second one and the
        // release is not taken for a click.
        m_pressAt.reset();
        SpaceDropDelegate::startDrag(this, m_space.id, m_space.name);
    }
}

void SpaceListRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the row cancels the click, and so does a drag that has begun.
    if (m_pressAt && rect().contains(event->position().toPoint()))
        emit clicked();
    m_pressAt.reset();
}

SpacesSettingsPane::SpacesSettingsPane(WorkspaceController* workspace, std::shared_ptr<SessionIndex> index,
                                       SpaceDetailPane::Services detail, std::optional<QString> initialSpaceId, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_index(std::move(index))
    , m_detailServices(std::move(detail))
    , m_initial(std::move(initialSpaceId))
{
    setObjectName(QStringLiteral("spacesSettings"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* master = new QWidget(this);
    master->setFixedWidth(230);
    auto* masterColumn = new QVBoxLayout(master);
    masterColumn->setContentsMargins(0, 0, 0, 0);
    masterColumn->setSpacing(0);
    m_empty = SettingsStyle::secondaryLabel(QStringLiteral("No spaces yet."), master);
    m_empty->setAlignment(Qt::AlignHCenter);
    m_empty->setContentsMargins(0, 24, 0, 24);
    masterColumn->addWidget(m_empty);
    auto* scroll = new QScrollArea(master);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listHolder = new QWidget(scroll);
    m_list = new QVBoxLayout(m_listHolder);
    m_list->setContentsMargins(10, 10, 10, 10);
    m_list->setSpacing(4);
    // The stretch stays last and pushes the rows to the top; rebuild inserts each row ahead of it.
    m_list->addStretch();
    scroll->setWidget(m_listHolder);
    masterColumn->addWidget(scroll, 1);
    auto* divider = new QFrame(master);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    masterColumn->addWidget(divider);
    m_new = new QPushButton(QStringLiteral("+  New Space"), master);
    m_new->setObjectName(QStringLiteral("newSpace"));
    m_new->setFlat(true);
    m_new->setAutoDefault(false);
    connect(m_new, &QPushButton::clicked, this, &SpacesSettingsPane::newSpace);
    auto* newRow = new QHBoxLayout;
    newRow->setContentsMargins(10, 10, 10, 10);
    newRow->addWidget(m_new);
    newRow->addStretch();
    masterColumn->addLayout(newRow);
    row->addWidget(master);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);
    m_detailStack = new QStackedWidget(this);
    m_noSelection = SettingsStyle::secondaryLabel(QStringLiteral("Select a Space."), m_detailStack, 0.95);
    m_noSelection->setAlignment(Qt::AlignCenter);
    // This page stays in the stack for good, while detail panes are added and removed next to it.
    m_detailStack->addWidget(m_noSelection);
    row->addWidget(m_detailStack, 1);
    if (m_workspace)
        connect(m_workspace, &WorkspaceController::workspaceChanged, this, &SpacesSettingsPane::rebuild);
    // Recorded before the first rebuild, so that it finds the ids unchanged.
    m_lastIds = spaceIds();
    rebuild();
}

// Gives the ids in workspace order, which moveSpace relies on for positions; the list is empty
// when the controller is gone.
QStringList SpacesSettingsPane::spaceIds() const
{
    QStringList ids;
    if (m_workspace) {
        for (const Space& space : m_workspace->workspace().spaces)
            ids.append(space.id);
    }
    return ids;
}

void SpacesSettingsPane::showEvent(QShowEvent* event)
{
    // The first selection: the route's space, else the active one, else the first.
    if (m_initial)
        select(m_initial);
    else if (m_workspace && m_workspace->workspace().activeSpaceId)
        select(m_workspace->workspace().activeSpaceId);
    else
        select(spaceIds().isEmpty() ? std::nullopt : std::optional<QString>(spaceIds().first()));
    QWidget::showEvent(event);
}

// The id is not checked against the workspace: one that is not there marks no row, and showDetail
// falls back to the placeholder.
void SpacesSettingsPane::select(const std::optional<QString>& spaceId)
{
    m_selected = spaceId;
    for (SpaceListRow* row : m_rows)
        row->setSelected(spaceId && row->spaceId() == *spaceId);
    showDetail();
}

// Replaces all rows instead of patching them, then puts the selection and the drop indicator back
// on the new ones.
void SpacesSettingsPane::rebuild()
{
    if (!m_workspace)
        return;
    const QStringList ids = spaceIds();
    if (ids != m_lastIds) {
        // A selected space that went away gives way to the first one.
        if (m_selected && !ids.contains(*m_selected))
            m_selected = ids.isEmpty() ? std::nullopt : std::optional<QString>(ids.first());
        m_lastIds = ids;
    }
    for (SpaceListRow* row : m_rows) {
        m_list->removeWidget(row);
        // deleteLater waits for the event loop, as a row may still be in one of its own handlers.
        // Until then the old row must be hidden, or it would show among the new ones.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    // Taken as a copy, so the references in the loop do not depend on the controller's own list.
    const QList<Space> spaces = m_workspace->workspace().spaces;
    m_empty->setVisible(spaces.isEmpty());
    for (int i = 0; i < spaces.size(); ++i) {
        const Space& space = spaces[i];
        std::optional<QString> account;
        const auto identity = m_workspace->identityForSpace(space.id);
        // The home identity is left out, so spaces using it get the lower row without an account
        // line.
        if (const auto* found = std::get_if<Identity>(&identity); found && found->id != Identity::homeId())
            account = found->name;
        auto* row = new SpaceListRow(space, account, m_listHolder);
        row->setSelected(m_selected && *m_selected == space.id);
        // A rebuild in the middle of a drag would otherwise lose the bar until the next change of
        // target.
        if (m_indicator && m_indicator->spaceId == space.id)
            row->setIndicator(m_indicator->placeBefore);
        // The id is captured by value because the space reference ends with this loop.
        connect(row, &SpaceListRow::clicked, this, [this, id = space.id] { select(id); });
        auto* drop = new SpaceDropDelegate(row, space.id, SpaceDropDelegate::Axis::vertical);
        drop->onHover = [this, row, id = space.id](bool before) {
            const SpaceDropIndicator next{id, before};
            // Hovering can report the same half of the same row repeatedly; only a change of
            // target touches the rows.
            if (m_indicator == next)
                return;
            m_indicator = next;
            // Sets the bar on this row and clears it on the others, so only one landing place is
            // shown.
            for (SpaceListRow* other : m_rows)
                other->setIndicator(other == row ? std::optional<bool>(before) : std::nullopt);
        };
        drop->onExit = [this, row, id = space.id] {
            // Moving from A to B, B's hover may arrive before A's exit. The indicator then already
            // names B, and A must not clear it.
            if (m_indicator && m_indicator->spaceId == id) {
                m_indicator.reset();
                row->setIndicator(std::nullopt);
            }
        };
        drop->onMove = [this](const QString& dragged, const QString& target, bool before) { moveSpace(dragged, target, before); };
        // Index i keeps workspace order and stays ahead of the stretch at the end.
        m_list->insertWidget(i, row);
        m_rows.append(row);
    }
    showDetail();
}

// Handles three cases: no space found shows the placeholder, the space already on show is
// refreshed in place, and a different one gets a new pane.
void SpacesSettingsPane::showDetail()
{
    std::optional<Space> selected;
    if (m_workspace && m_selected) {
        for (const Space& space : m_workspace->workspace().spaces) {
            if (space.id == *m_selected)
                selected = space;
        }
    }
    // Also reached when m_selected names a space the workspace no longer has.
    if (!selected) {
        if (m_detail) {
            m_detailStack->removeWidget(m_detail);
            m_detail->deleteLater();
        }
        m_detailStack->setCurrentWidget(m_noSelection);
        return;
    }
    // Reusing the pane keeps the edits in its draft, which a new pane would lose each time the
    // workspace signals a change.
    if (m_detail && m_detail->spaceId() == selected->id) {
        m_detail->setSpace(*selected);
        return;
    }
    // Switching to another space drops the old pane together with its unsaved draft.
    if (m_detail) {
        m_detailStack->removeWidget(m_detail);
        m_detail->deleteLater();
    }
    // A copy per pane, because onDelete is bound to one space's id; the other callbacks stay as
    // the host gave them.
    SpaceDetailPane::Services services = m_detailServices;
    const Space shown = *selected;
    // The space as it is when Delete is pressed: renamed, with panels opened since.
    services.onDelete = [this, id = shown.id] {
        if (!m_workspace)
            return;
        for (const Space& space : m_workspace->workspace().spaces) {
            if (space.id == id)
                confirmRemoval(space);
        }
    };
    m_detail = new SpaceDetailPane(shown, m_workspace, services, m_detailStack);
    m_detailStack->addWidget(m_detail);
    m_detailStack->setCurrentWidget(m_detail);
}

// Creates the space in the workspace right away rather than as an unsaved draft, and opens it for
// renaming.
void SpacesSettingsPane::newSpace()
{
    if (!m_workspace)
        return;
    SpaceDraft draft;
    draft.name = QStringLiteral("New Space");
    const Space created = SpaceCommit::create(draft, *m_workspace);
    // Has to follow the creation: the id comes from it, and showDetail looks that id up in the
    // workspace.
    select(created.id);
}

void SpacesSettingsPane::moveSpace(const QString& draggedId, const QString& targetId, bool placeBefore)
{
    // Cleared before the move, since a rebuild caused by the move would put a remaining indicator
    // back on the new rows.
    m_indicator.reset();
    for (SpaceListRow* row : m_rows)
        row->setIndicator(std::nullopt);
    if (!m_workspace)
        return;
    // Turns the two ids and the side into list positions; without a resulting move the workspace
    // is left alone.
    if (const std::optional<SpaceReorder::Move> move = SpaceReorder::move(draggedId, targetId, placeBefore, spaceIds()))
        m_workspace->moveSpaces({move->from}, move->to);
}

// Gathers every panel of the space, has the message built from those with something to lose, and
// asks. Nothing is removed until Delete is clicked in the alert.
void SpacesSettingsPane::confirmRemoval(const Space& space)
{
    if (!m_workspace)
        return;
    QList<NotesAtRisk::Candidate> candidates;
    for (const Project& project : space.projects) {
        for (const Panel& panel : project.panels) {
            std::optional<SessionWork> work;
            if (panel.sessionId && m_index) {
                // Work is filled in only when both counts are known. A panel without a session, or
                // a pane without an index, still becomes a candidate, with its work left empty.
                const auto turns = m_index->turnCounts(*panel.sessionId);
                const auto tools = m_index->toolCallCount(*panel.sessionId);
                if (turns && tools)
                    work = SessionWork{*turns, *tools};
            }
            candidates.append({panel.id, panel.title, panel.kind, m_workspace->isRunning(panel.id), work});
        }
    }
    // Only one removal alert is kept: asking again replaces an earlier one that is still around.
    if (m_alert)
        m_alert->deleteLater();
    m_alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Delete \u201c") + space.name + QStringLiteral("\u201d?"),
                              QString(), QMessageBox::NoButton, this);
    m_alert->setObjectName(QStringLiteral("spaceRemovalAlert"));
    PlainText::setMessage(m_alert, QStringLiteral("Delete \u201c") + space.name + QStringLiteral("\u201d?"),
                          RemovalWarning::message(NotesAtRisk::among(candidates)));
    QPushButton* cancel = m_alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = m_alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    WindowAlert::makeCancelDefault(m_alert, cancel);
    // The alert outlives this call, so the handler holds a guarded pointer and a copy of the id
    // instead of the space reference, and does nothing if the controller has gone by then.
    QPointer<WorkspaceController> controller = m_workspace;
    connect(remove, &QPushButton::clicked, this, [controller, id = space.id] {
        if (controller)
            controller->removeSpace(id);
    });
    m_alert->setWindowModality(Qt::WindowModal);
    // open returns at once, unlike exec, so the answer arrives through the button's signal.
    m_alert->open();
}

} // namespace orlo
