/*
 * Keeps a table from panel id to frame and passes news on to the frames in it. A frame enters the
 * table when it is first asked for and leaves it on a workspace change. The workspace, view state
 * and intent model reach their slots through connections made in the constructor; other news comes
 * in through the public slots. The table holds guarded pointers, so the loops skip frames
 * destroyed elsewhere.
 */
#include "Orlo/UI/Frame/PanelFrames.h"

#include "Orlo/UI/Frame/DormantPanelView.h"
#include "Orlo/UI/Frame/PanelContainer.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Controller/WorkspaceController.h"

namespace orlo {

PanelFrames::PanelFrames(FrameServices services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    m_summaries = new DormantSummarySource(m_services.dormant, this);
    if (m_services.workspace)
        connect(m_services.workspace, &WorkspaceController::workspaceChanged, this, &PanelFrames::workspaceChanged);
    if (m_services.viewState)
        connect(m_services.viewState, &PanelViewState::changed, this, &PanelFrames::focusChanged);
    if (m_services.intentModel)
        connect(m_services.intentModel, &IntentModel::currentNextsChanged, this, &PanelFrames::intentsChanged);
}

PanelFrames::~PanelFrames()
{
    // Frames are made without a parent, so those still alive are deleted here, before QObject's
    // destructor deletes the child m_summaries they were given.
    for (const QPointer<PanelContainer>& frame : std::as_const(m_frames))
        delete frame.data();
}

PanelContainer* PanelFrames::frame(const Panel& panel)
{
    // An unknown id inserts a null entry, so a new panel and a frame destroyed elsewhere both lead
    // to the creation below. The reference stays valid because focusChanged only reads the table.
    QPointer<PanelContainer>& frame = m_frames[panel.id];
    if (!frame) {
        const auto projectId = m_services.workspace ? m_services.workspace->projectId(panel.id) : std::nullopt;
        frame = new PanelContainer(m_services, m_summaries, panel, projectId.value_or(QString()));
        frame->setCanRemoveFromView(true);
        focusChanged();
    }
    return frame;
}

PanelContainer* PanelFrames::existingFrame(const QString& panelId) const { return m_frames.value(panelId); }

void PanelFrames::workspaceChanged()
{
    for (auto it = m_frames.begin(); it != m_frames.end();) {
        const auto panel = m_services.workspace->panel(it.key());
        // An entry goes when its panel has left or its frame is already destroyed; in the second
        // case frame() makes a new one on request. erase returns the next entry, so only kept
        // entries advance the iterator.
        if (!panel || !*it) {
            delete it->data();
            it = m_frames.erase(it);
            continue;
        }
        (*it)->setPanel(*panel, m_services.workspace->projectId(it.key()).value_or(QString()));
        // A space may have been pointed at another account.
        (*it)->refreshDrift();
        ++it;
    }
}

void PanelFrames::focusChanged()
{
    if (!m_services.viewState)
        return;
    for (const QPointer<PanelContainer>& frame : std::as_const(m_frames)) {
        if (!frame)
            continue;
        // Looked up per frame, as frames of several projects share the table. Without a focused
        // pane the frame counts as unfocused.
        const PaneGrid grid = m_services.viewState->grid(frame->projectId(), std::nullopt);
        const auto focused = grid.focusedPaneId ? grid.pane(*grid.focusedPaneId) : std::nullopt;
        frame->setFocusedPane(focused && focused->content.panelId() == frame->panel().id);
    }
}

void PanelFrames::handoffChanged()
{
    for (const QPointer<PanelContainer>& frame : std::as_const(m_frames))
        if (frame)
            frame->refreshHandoff();
}

void PanelFrames::messagingChanged(const QHash<QString, int>& traffic, const QSet<QString>& held)
{
    // Stored before the loop, because the frames work on a reference to m_services and read the
    // new values from it.
    m_services.messaging.traffic = traffic;
    m_services.messaging.held = held;
    for (const QPointer<PanelContainer>& frame : std::as_const(m_frames))
        if (frame)
            frame->refreshMessaging();
}

void PanelFrames::headerFactsChanged()
{
    for (const QPointer<PanelContainer>& frame : std::as_const(m_frames))
        if (frame)
            frame->refreshHeader();
}

void PanelFrames::sessionsChanged(const QStringList& sessionIds)
{
    // Summaries are dropped before the views that show them are refreshed.
    for (const QString& id : sessionIds)
        m_summaries->invalidate(id);
    for (const QPointer<PanelContainer>& frame : std::as_const(m_frames))
        if (frame && frame->dormantView() && frame->panel().sessionId && sessionIds.contains(*frame->panel().sessionId))
            frame->dormantView()->refresh();
}

void PanelFrames::intentsChanged()
{
    // Cards and Next items are written by hand-offs: every summary may change.
    m_summaries->invalidateAll();
    for (const QPointer<PanelContainer>& frame : std::as_const(m_frames))
        if (frame && frame->dormantView() && frame->content() == PanelContainer::Content::dormant)
            frame->dormantView()->refresh();
}

} // namespace orlo
