/*
 * Keeps, per project id, what the pane area shows (nothing, one panel alone, or the live grid of a
 * stored grid set) and which pages are open and focused. Display and grid set are separate
 * records, so showing a panel alone leaves the grids in place to return to. Mutating methods take
 * a GridSet value, derive a new one, and store it through writeSet and setDisplay, which mark the
 * state dirty only when something was stored. The helpers that write emit nothing themselves: an
 * enclosing Operation must be open, and the outermost one emits the signal. Queries such as grid()
 * combine display, live grid and active panel into the panes to draw.
 */
#include "OrloCore/Layout/PanelViewState.h"

#include <QUuid>

#include <algorithm>

namespace orlo {

// Prefers the project's active panel, then the first panel in project order that is not hidden.
// With panels A, B, C, A active and A hidden, the result is B; with all three hidden it is none.
std::optional<QString> derivedPanePanelId(const Project& project, const QSet<QString>& hiding)
{
    if (project.activePanelId && !hiding.contains(*project.activePanelId))
        return project.activePanelId;
    for (const Panel& panel : project.panels)
        if (!hiding.contains(panel.id))
            return panel.id;
    return std::nullopt;
}

// Runs one public operation: nested operations share it, and observers hear
// once, after the outermost one returns, when anything was written.
class PanelViewState::Operation {
public:
    explicit Operation(PanelViewState* state)
        : m_state(state)
    {
        // Counts nesting: closePane called from removeFromView raises the depth to 2, so its end
        // brings it back to 1 and stays silent.
        ++m_state->m_depth;
    }
    ~Operation()
    {
        if (--m_state->m_depth == 0 && m_state->m_dirty) {
            // Cleared before the signal goes out, because a directly connected slot may call back
            // into this object. With the flag still set, even an operation that wrote nothing
            // would emit again from inside the slot.
            m_state->m_dirty = false;
            emit m_state->changed();
        }
    }
    // A copy would lower the depth twice for one increment, so copying is ruled out.
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    PanelViewState* m_state;
};

namespace {

// Looks through the whole set, not just the live grid: a document pane in a grid that is not live
// counts too.
bool holdsDocumentPane(const GridSet& set)
{
    for (const GridSet::Entry& e : set.entries)
        for (const Pane& p : e.grid.panes)
            if (p.content.isDocument())
                return true;
    return false;
}

// Both bounds are themselves allowed results.
double clampRatio(double ratio)
{
    if (ratio <= PanelViewState::minimumRatio)
        return PanelViewState::minimumRatio;
    if (ratio > PanelViewState::maximumRatio)
        return PanelViewState::maximumRatio;
    return ratio;
}

} // namespace

PanelViewState::PanelViewState(QObject* parent)
    : QObject(parent)
    , m_newId([] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); })
{
}

QString PanelViewState::newId() const { return m_newId(); }

// Marks dirty only when the id was absent, so repeating a call causes no signal.
void PanelViewState::insertInto(QSet<QString>& set, const QString& id)
{
    if (set.contains(id))
        return;
    set.insert(id);
    m_dirty = true;
}

// QSet::remove reports whether the id was there, which decides if this counts as a change.
void PanelViewState::removeFrom(QSet<QString>& set, const QString& id)
{
    if (set.remove(id))
        m_dirty = true;
}

void PanelViewState::writeSet(const QString& pid, const GridSet& set)
{
    // Must be read before the insert below; afterwards the old set is gone and the loss of the
    // last document pane could not be detected.
    const GridSet previous = gridSet(pid);
    const bool hadEntry = m_gridSets.contains(pid);
    // A missing entry reads as an empty set, so the first write for a project is stored and
    // announced even when the set is empty. Callers that want no such entry check before calling.
    if (!hadEntry || m_gridSets.value(pid) != set) {
        m_gridSets.insert(pid, set);
        m_dirty = true;
    }
    // A document that was shown in a pane closes with its last pane.
    if (holdsDocumentPane(previous) && !holdsDocumentPane(set)) {
        // The test spans old and new set as wholes, so a document pane that moves between grids
        // within one write keeps its record. Removing it in one write and adding it back in a
        // second would drop the record in between.
        removeKey(documents, pid);
        removeFrom(focusedDocuments, pid);
    }
}

// An entry that is missing counts as different: the first call for a project stores the value and
// marks dirty even if it equals the default that display() returns.
void PanelViewState::setDisplay(const QString& pid, const Displayed& displayed)
{
    auto it = m_displays.find(pid);
    if (it != m_displays.end() && *it == displayed)
        return;
    m_displays.insert(pid, displayed);
    m_dirty = true;
}

// ---- queries

PanelViewState::Displayed PanelViewState::display(const QString& pid) const
{
    return m_displays.value(pid, Displayed::grids());
}

GridSet PanelViewState::gridSet(const QString& pid) const { return m_gridSets.value(pid, GridSet::empty()); }

// Resolves what is on screen. A solo panel, or the active panel when no live grid exists, is
// wrapped in a one-pane grid built on the fly with the id rootPaneId. That grid is not stored, so
// callers that change it must go through place() to make it a real one.
PaneGrid PanelViewState::grid(const QString& pid, const std::optional<QString>& activePanelId) const
{
    const Displayed shown = display(pid);
    if (shown.kind == Displayed::Kind::nothing)
        return PaneGrid{};
    if (shown.kind == Displayed::Kind::solo)
        return PaneGrid::single(QLatin1String(rootPaneId), PaneContent::panel(shown.panelId));
    if (const auto live = gridSet(pid).liveEntry())
        return live->grid;
    if (activePanelId)
        return PaneGrid::single(QLatin1String(rootPaneId), PaneContent::panel(*activePanelId));
    return PaneGrid{};
}

// Needs a display other than the grids and at least one stored grid; while grids are displayed
// there is nothing to return to.
bool PanelViewState::canReturnToGrid(const QString& pid) const
{
    return display(pid).kind != Displayed::Kind::grids && !gridSet(pid).entries.isEmpty();
}

// The set keeps its liveId while a solo panel is displayed, so the id alone does not tell whether
// the grid is on screen.
bool PanelViewState::isLiveGrid(const QString& gridId, const QString& pid) const
{
    return display(pid).kind == Displayed::Kind::grids && gridSet(pid).liveId == gridId;
}

PanelMode PanelViewState::mode(const QString& panelId) const { return modes.value(panelId, PanelMode::terminal); }

// ---- what a project shows

void PanelViewState::solo(const QString& panelId, const QString& pid)
{
    Operation op(this);
    setDisplay(pid, Displayed::solo(panelId));
    // The panel stays in its grid, and that grid becomes the live one, so returnToGrid later lands
    // where the panel sits.
    const GridSet set = gridSet(pid);
    if (const auto id = set.gridId(panelId))
        writeSet(pid, set.settingLive(*id));
}

// Takes the panel out of both records: a solo display falls back to the grids, and the grid set
// loses the panel.
void PanelViewState::stopShowing(const QString& panelId, const QString& pid)
{
    Operation op(this);
    if (display(pid).isSolo(panelId))
        setDisplay(pid, Displayed::grids());
    const GridSet set = gridSet(pid);
    // Without this check a project that has no grid set would get an empty one stored, and a
    // signal with it.
    if (set.gridId(panelId))
        writeSet(pid, set.removingPanel(panelId));
}

bool PanelViewState::focusPaneShowing(const QString& panelId, const QString& pid)
{
    Operation op(this);
    const GridSet set = gridSet(pid);
    // The live grid is tried first because focusing there switches nothing on screen.
    if (display(pid).kind == Displayed::Kind::grids) {
        if (const auto live = set.liveEntry()) {
            if (const auto pane = live->grid.paneShowing(panelId)) {
                writeSet(pid, set.replacing(live->id, live->grid.focusing(pane->id)));
                return true;
            }
        }
    }
    const auto gridId = set.gridId(panelId);
    if (!gridId)
        return false;
    // The entry exists because the id was just looked up in the same set.
    const PaneGrid holder = set.entry(*gridId)->grid;
    const auto pane = holder.paneShowing(panelId);
    if (!pane)
        return false;
    // Focus and live grid change in a single write, and the display is switched as well, since a
    // solo panel or an empty area may have been showing.
    writeSet(pid, set.replacing(*gridId, holder.focusing(pane->id)).settingLive(*gridId));
    setDisplay(pid, Displayed::grids());
    return true;
}

void PanelViewState::removeFromView(const QString& panelId, const QString& pid,
                                    const std::optional<QString>& activePanelId)
{
    Operation op(this);
    const Displayed shown = display(pid);
    if (shown.isSolo(panelId)) {
        closePane(QLatin1String(rootPaneId), pid);
    } else if (shown.kind == Displayed::Kind::grids) {
        if (const auto pane = grid(pid, activePanelId).paneShowing(panelId))
            closePane(pane->id, pid);
    }
}

void PanelViewState::selectGrid(const QString& gridId, const QString& pid)
{
    Operation op(this);
    const GridSet set = gridSet(pid);
    // An unknown grid id changes nothing, not even the display.
    if (!set.entry(gridId))
        return;
    writeSet(pid, set.settingLive(gridId));
    setDisplay(pid, Displayed::grids());
}

void PanelViewState::returnToGrid(const QString& pid)
{
    Operation op(this);
    const GridSet set = gridSet(pid);
    // The argument of value_or is evaluated even when liveId is set, so entries.first() below
    // needs a list that is not empty.
    if (set.entries.isEmpty())
        return;
    selectGrid(set.liveId.value_or(set.entries.first().id), pid);
}

// ---- panes of the live grid

void PanelViewState::closePane(const QString& paneId, const QString& pid)
{
    Operation op(this);
    const GridSet set = gridSet(pid);
    const auto live = set.liveEntry();
    // With no stored grid on screen there is just one pane at most, so closing it shows nothing
    // whichever id was passed. The stored grids are kept.
    if (display(pid).kind != Displayed::Kind::grids || !live) {
        setDisplay(pid, Displayed::nothing());
        return;
    }
    // Closing a document pane ends the document at once; writeSet would do so only after the last
    // document pane of the whole set is gone.
    if (const auto pane = live->grid.pane(paneId); pane && pane->content.isDocument()) {
        removeKey(documents, pid);
        removeFrom(focusedDocuments, pid);
    }
    const PaneGrid closed = live->grid.closing(paneId);
    writeSet(pid, set.replacing(live->id, closed));
    // A grid of A and B that loses B becomes a solo display of A. If the remaining pane holds a
    // page instead, the display stays on the grid.
    if (closed.panes.size() == 1 && closed.panes.first().content.isPanel())
        setDisplay(pid, Displayed::solo(*closed.panes.first().content.panelId()));
    else if (closed.panes.isEmpty())
        setDisplay(pid, Displayed::nothing());
}

// Writes into the live grid even while a solo panel is displayed; unlike focusPane it does not
// look at the display.
void PanelViewState::fillPane(const QString& paneId, const PaneContent& content, const QString& pid)
{
    Operation op(this);
    GridSet working = gridSet(pid);
    const auto live = working.liveEntry();
    if (!live)
        return;
    // A panel already in the live grid is not placed a second time. One held by another grid is
    // taken out there first, so it moves rather than being duplicated.
    if (const auto id = content.panelId()) {
        if (live->grid.paneShowing(*id))
            return;
        working = working.removingPanel(*id);
    }
    // The live entry was read before the removal, but it does not show the panel, so its grid is
    // still the right base to fill.
    writeSet(pid, working.replacing(live->id, live->grid.filling(paneId, content)));
}

void PanelViewState::focusPane(const QString& paneId, const QString& pid)
{
    Operation op(this);
    const GridSet set = gridSet(pid);
    const auto live = set.liveEntry();
    // Focus belongs to a stored grid; with a solo panel or nothing displayed there is none to move
    // on screen.
    if (display(pid).kind != Displayed::Kind::grids || !live)
        return;
    writeSet(pid, set.replacing(live->id, live->grid.focusing(paneId)));
}

// The neighbour is chosen by PaneGrid; the resulting grid replaces the live one.
void PanelViewState::moveFocus(PaneEdge edge, const QString& pid)
{
    Operation op(this);
    const GridSet set = gridSet(pid);
    const auto live = set.liveEntry();
    if (display(pid).kind != Displayed::Kind::grids || !live)
        return;
    writeSet(pid, set.replacing(live->id, live->grid.focusing(edge)));
}

void PanelViewState::setXRatio(double ratio, const QString& pid)
{
    Operation op(this);
    const GridSet set = gridSet(pid);
    const auto live = set.liveEntry();
    if (display(pid).kind != Displayed::Kind::grids || !live)
        return;
    PaneGrid changed = live->grid;
    // The ratio is the width share of column 0 and is stored in the grid itself, so a change here
    // leaves other grids as they are.
    changed.xRatio = clampRatio(ratio);
    writeSet(pid, set.replacing(live->id, changed));
}

// Counterpart of setXRatio for the height share of row 0, with the same conditions and bounds.
void PanelViewState::setYRatio(double ratio, const QString& pid)
{
    Operation op(this);
    const GridSet set = gridSet(pid);
    const auto live = set.liveEntry();
    if (display(pid).kind != Displayed::Kind::grids || !live)
        return;
    PaneGrid changed = live->grid;
    changed.yRatio = clampRatio(ratio);
    writeSet(pid, set.replacing(live->id, changed));
}

void PanelViewState::place(const PaneGrid& grid, const PaneContent& holding, const QString& pid)
{
    Operation op(this);
    GridSet working = gridSet(pid);
    // The incoming panel leaves its former grid before the new grid goes in; the other order would
    // strip it from the new grid as well.
    if (const auto id = holding.panelId())
        working = working.removingPanel(*id);
    if (display(pid).kind == Displayed::Kind::grids && working.liveEntry()) {
        working = working.replacing(*working.liveId, grid);
    } else {
        // The panels beside the new content may still sit in stored grids. Say A is displayed solo
        // while a grid holds A and B, and C is split beside A: A is closed in the old grid, then a
        // new grid of A and C is added.
        for (const QString& panelId : grid.panelIds()) {
            const auto holder = working.gridId(panelId);
            if (!holder)
                continue;
            const PaneGrid other = working.entry(*holder)->grid;
            // The pane lookup can be dereferenced because gridId has just named this grid as the
            // panel's holder.
            working = working.replacing(*holder, other.closing(other.paneShowing(panelId)->id));
        }
        working = working.adding(grid, newId());
    }
    // One write for all steps, so writeSet judges document panes by the final set and not by a
    // state in between.
    writeSet(pid, working);
    setDisplay(pid, Displayed::grids());
}

void PanelViewState::reconcileGrid(const QString& pid, const QSet<QString>& panelIds)
{
    Operation op(this);
    // Skips projects without a grid set, which would otherwise get an entry stored.
    if (m_gridSets.contains(pid))
        writeSet(pid, m_gridSets.value(pid).reconciling(panelIds));
    const Displayed shown = display(pid);
    // A solo panel that no longer exists gives way to the live grid or, failing that, to the
    // active panel through grid().
    if (shown.kind == Displayed::Kind::solo && !panelIds.contains(shown.panelId))
        setDisplay(pid, Displayed::grids());
}

// ---- grid sets

bool PanelViewState::createGrid(const QString& panelId, const QString& with, const QString& pid)
{
    Operation op(this);
    const QString gridId = newId();
    const QString firstPane = newId();
    const QString secondPane = newId();
    const GridSet set = gridSet(pid);
    // Stays equal to the current set when the two panels are the same or the split fails; that
    // equality is what makes the method return false.
    GridSet result = set;
    if (panelId != with && !set.entry(gridId)) {
        const PaneGrid first = PaneGrid::single(firstPane, PaneContent::panel(panelId));
        // The first panel ends up left and the second right. Inserting gives the focus to the new
        // pane, so it is handed back to the first. Both panels leave their former grids before the
        // new one is added.
        if (const auto two = first.inserting(PaneContent::panel(with), secondPane, PaneEdge::right, firstPane))
            result = set.removingPanel(panelId).removingPanel(with).adding(two->focusing(firstPane), gridId);
    }
    if (result == set)
        return false;
    writeSet(pid, result);
    setDisplay(pid, Displayed::grids());
    return true;
}

bool PanelViewState::addPanel(const QString& panelId, const QString& gridId, const QString& pid)
{
    Operation op(this);
    const GridSet set = gridSet(pid);
    const GridSet result = set.insertingPanel(panelId, gridId, newId());
    // The set decides whether the panel fits; an unchanged result means it was refused, and then
    // the display is left alone too.
    if (result == set)
        return false;
    writeSet(pid, result);
    setDisplay(pid, Displayed::grids());
    return true;
}

// Starts from grid(), so it also splits a solo panel, which place() then turns into a stored grid.
// A panel already on screen, or a target without room, leaves everything unchanged.
void PanelViewState::insertBeside(const PaneContent& content, PaneEdge edge, const QString& targetPaneId,
                                  const QString& pid, const std::optional<QString>& activePanelId)
{
    const PaneGrid g = grid(pid, activePanelId);
    if (const auto id = content.panelId(); id && g.paneShowing(*id))
        return;
    if (const auto inserted = g.inserting(content, newId(), edge, targetPaneId))
        place(*inserted, content, pid);
}

bool PanelViewState::canOpenInSplit(const QString& panelId, const QString& pid,
                                    const std::optional<QString>& activePanelId) const
{
    const PaneGrid g = grid(pid, activePanelId);
    if (g.paneShowing(panelId) || !g.focusedPaneId)
        return false;
    // A pane can be split to the right when it is two cells wide and downwards when it is two
    // cells high; a single-cell pane allows neither.
    return g.canInsert(PaneEdge::right, *g.focusedPaneId) || g.canInsert(PaneEdge::down, *g.focusedPaneId);
}

bool PanelViewState::openInSplit(const QString& panelId, const QString& pid, const std::optional<QString>& activePanelId)
{
    Operation op(this);
    const PaneGrid g = grid(pid, activePanelId);
    if (g.paneShowing(panelId) || !g.focusedPaneId)
        return false;
    // Right is tried before down, and the first edge that fits settles the result. A pane one cell
    // wide and two high is split downwards.
    for (PaneEdge edge : {PaneEdge::right, PaneEdge::down}) {
        if (!g.canInsert(edge, *g.focusedPaneId))
            continue;
        // insertBeside returns nothing, so success is read from whether the grid set differs
        // afterwards.
        const GridSet noted = gridSet(pid);
        insertBeside(PaneContent::panel(panelId), edge, *g.focusedPaneId, pid, activePanelId);
        return gridSet(pid) != noted;
    }
    return false;
}

// Returns false when no grid holds the panel, and then leaves a solo display of it untouched,
// unlike stopShowing.
bool PanelViewState::removeFromSplit(const QString& panelId, const QString& pid)
{
    Operation op(this);
    const GridSet set = gridSet(pid);
    if (!set.gridId(panelId))
        return false;
    writeSet(pid, set.removingPanel(panelId));
    if (display(pid).isSolo(panelId))
        setDisplay(pid, Displayed::grids());
    return true;
}

// ---- per-panel flags

void PanelViewState::toggle(const QString& panelId)
{
    Operation op(this);
    // A panel without an entry counts as terminal, so its first toggle stores chat.
    modes.insert(panelId, mode(panelId) == PanelMode::terminal ? PanelMode::chat : PanelMode::terminal);
    m_dirty = true;
}

void PanelViewState::setMode(PanelMode mode, const QString& panelId)
{
    Operation op(this);
    // The presence check lets an explicit terminal mode be stored for a panel that had no entry.
    // The parameter hides the mode() method here, hence the direct map lookup.
    if (modes.contains(panelId) && modes.value(panelId) == mode)
        return;
    modes.insert(panelId, mode);
    m_dirty = true;
}

void PanelViewState::dismissDrift(const QString& panelId)
{
    Operation op(this);
    insertInto(dismissedDrifts, panelId);
}

void PanelViewState::clearDismissedDrift(const QString& panelId)
{
    Operation op(this);
    removeFrom(dismissedDrifts, panelId);
}

// ---- pages

std::optional<HistoryRow> PanelViewState::transcript(const QString& pid) const
{
    if (auto it = transcripts.find(pid); it != transcripts.end())
        return *it;
    return std::nullopt;
}

std::optional<ReviewTarget> PanelViewState::review(const QString& pid) const
{
    if (auto it = reviews.find(pid); it != reviews.end())
        return *it;
    return std::nullopt;
}

std::optional<ReviewTarget> PanelViewState::agentReview(const QString& pid) const
{
    if (auto it = agentReviews.find(pid); it != agentReviews.end())
        return *it;
    return std::nullopt;
}

// None while the live grid on screen has a document pane, which would otherwise show the document
// twice. With a solo panel displayed the page is reported again, even though the stored grid keeps
// its pane.
std::optional<QUrl> PanelViewState::documentPage(const QString& pid) const
{
    auto it = documents.find(pid);
    if (it == documents.end())
        return std::nullopt;
    if (display(pid).kind == Displayed::Kind::grids) {
        if (const auto live = gridSet(pid).liveEntry()) {
            const auto& panes = live->grid.panes;
            if (std::any_of(panes.begin(), panes.end(), [](const Pane& p) { return p.content.isDocument(); }))
                return std::nullopt;
        }
    }
    return *it;
}

std::optional<QString> PanelViewState::configSelection(const QString& pid) const
{
    if (auto it = configSelections.find(pid); it != configSelections.end())
        return *it;
    return std::nullopt;
}

std::optional<PanelViewState::ChangeSelection> PanelViewState::changeSelection(const QString& pid) const
{
    if (auto it = changeSelections.find(pid); it != changeSelections.end())
        return *it;
    return std::nullopt;
}

// Moves page focus: the project joins one set and leaves those listed. Sets not listed keep their
// entry, so each caller's list decides which pages give way. Null for joins means no page gains
// focus.
void PanelViewState::focusOnly(QSet<QString>* joins, std::initializer_list<QSet<QString>*> leaves, const QString& pid)
{
    if (joins)
        insertInto(*joins, pid);
    for (QSet<QString>* set : leaves)
        removeFrom(*set, pid);
}

void PanelViewState::openTranscript(const HistoryRow& row, const QString& pid)
{
    Operation op(this);
    // An empty optional differs from any row, so a first opening is stored too. Opening the same
    // row again stores nothing but still moves the focus.
    if (transcript(pid) != row) {
        transcripts.insert(pid, row);
        m_dirty = true;
    }
    focusOnly(&focusedTranscripts,
              {&focusedDocuments, &focusedConfigs, &focusedReviews, &focusedAgentReviews, &focusedChangesPages}, pid);
}

void PanelViewState::openConfig(const QString& pid)
{
    Operation op(this);
    insertInto(openConfigs, pid);
    focusOnly(&focusedConfigs,
              {&focusedTranscripts, &focusedDocuments, &focusedReviews, &focusedAgentReviews, &focusedChangesPages}, pid);
}

void PanelViewState::openChanges(const QString& pid)
{
    Operation op(this);
    insertInto(openChangesPages, pid);
    focusOnly(&focusedChangesPages,
              {&focusedTranscripts, &focusedDocuments, &focusedConfigs, &focusedReviews, &focusedAgentReviews}, pid);
}

void PanelViewState::openReview(const ReviewTarget& target, const QString& pid)
{
    Operation op(this);
    if (review(pid) != target) {
        reviews.insert(pid, target);
        m_dirty = true;
    }
    focusOnly(&focusedReviews,
              {&focusedAgentReviews, &focusedTranscripts, &focusedDocuments, &focusedConfigs, &focusedChangesPages}, pid);
}

void PanelViewState::openAgentReview(const ReviewTarget& target, const QString& pid)
{
    Operation op(this);
    if (agentReview(pid) != target) {
        agentReviews.insert(pid, target);
        m_dirty = true;
    }
    focusOnly(&focusedAgentReviews,
              {&focusedTranscripts, &focusedDocuments, &focusedConfigs, &focusedChangesPages, &focusedReviews}, pid);
}

void PanelViewState::focusTranscript(const QString& pid)
{
    Operation op(this);
    focusOnly(&focusedTranscripts, {&focusedConfigs, &focusedChangesPages}, pid);
}

void PanelViewState::focusConfig(bool focused, const QString& pid)
{
    Operation op(this);
    // Losing focus removes just this page's own entry; no other page is focused in its place, and
    // the page stays open.
    if (focused)
        focusOnly(&focusedConfigs, {&focusedTranscripts, &focusedDocuments, &focusedChangesPages}, pid);
    else
        removeFrom(focusedConfigs, pid);
}

void PanelViewState::focusChanges(bool focused, const QString& pid)
{
    Operation op(this);
    if (focused)
        focusOnly(&focusedChangesPages,
                  {&focusedTranscripts, &focusedDocuments, &focusedConfigs, &focusedReviews, &focusedAgentReviews}, pid);
    else
        removeFrom(focusedChangesPages, pid);
}

void PanelViewState::focusReview(bool focused, const QString& pid)
{
    Operation op(this);
    if (focused)
        focusOnly(&focusedReviews,
                  {&focusedAgentReviews, &focusedTranscripts, &focusedDocuments, &focusedConfigs, &focusedChangesPages},
                  pid);
    else
        removeFrom(focusedReviews, pid);
}

void PanelViewState::focusAgentReview(bool focused, const QString& pid)
{
    Operation op(this);
    if (focused)
        focusOnly(&focusedAgentReviews,
                  {&focusedTranscripts, &focusedDocuments, &focusedConfigs, &focusedChangesPages, &focusedReviews}, pid);
    else
        removeFrom(focusedAgentReviews, pid);
}

void PanelViewState::focusDocument(bool focused, const QString& pid)
{
    Operation op(this);
    if (focused)
        focusOnly(&focusedDocuments,
                  {&focusedTranscripts, &focusedConfigs, &focusedChangesPages, &focusedReviews, &focusedAgentReviews},
                  pid);
    else
        removeFrom(focusedDocuments, pid);
}

// With no page focused the panels come to the front; the pages themselves stay open.
void PanelViewState::focusPanels(const QString& pid)
{
    Operation op(this);
    focusOnly(nullptr,
              {&focusedTranscripts, &focusedDocuments, &focusedConfigs, &focusedChangesPages, &focusedReviews,
               &focusedAgentReviews},
              pid);
}

void PanelViewState::closeTranscript(const QString& pid)
{
    Operation op(this);
    removeKey(transcripts, pid);
    removeFrom(focusedTranscripts, pid);
}

void PanelViewState::closeConfig(const QString& pid)
{
    Operation op(this);
    removeFrom(openConfigs, pid);
    removeFrom(focusedConfigs, pid);
    // The selection goes with the page, so reopening it starts without one.
    removeKey(configSelections, pid);
}

void PanelViewState::closeChanges(const QString& pid)
{
    Operation op(this);
    removeFrom(openChangesPages, pid);
    removeFrom(focusedChangesPages, pid);
    removeKey(changeSelections, pid);
}

void PanelViewState::closeReview(const QString& pid)
{
    Operation op(this);
    // Target and focus are held separately, so both must go.
    removeKey(reviews, pid);
    removeFrom(focusedReviews, pid);
}

void PanelViewState::closeAgentReview(const QString& pid)
{
    Operation op(this);
    removeKey(agentReviews, pid);
    removeFrom(focusedAgentReviews, pid);
}

// Clears the page record and its focus; the grid set is not written here.
void PanelViewState::closeDocument(const QString& pid)
{
    Operation op(this);
    removeKey(documents, pid);
    removeFrom(focusedDocuments, pid);
}

void PanelViewState::setConfigSelection(const std::optional<QString>& nodeId, const QString& pid)
{
    Operation op(this);
    // No node id means clearing the selection, not storing an empty one.
    if (!nodeId) {
        removeKey(configSelections, pid);
    } else if (configSelection(pid) != nodeId) {
        configSelections.insert(pid, *nodeId);
        m_dirty = true;
    }
}

void PanelViewState::setChangeSelection(const std::optional<ChangeSelection>& selection, const QString& pid)
{
    Operation op(this);
    if (!selection) {
        removeKey(changeSelections, pid);
    } else if (changeSelection(pid) != selection) {
        changeSelections.insert(pid, *selection);
        m_dirty = true;
    }
}

void PanelViewState::retargetDocument(const QUrl& url, const QString& pid)
{
    Operation op(this);
    // value() yields a default URL for a missing key, so the presence check is needed to store a
    // URL that equals that default.
    if (documents.value(pid) != url || !documents.contains(pid)) {
        documents.insert(pid, url);
        m_dirty = true;
    }
    retargetDocumentPanes(url, pid);
}

// Points the document panes of all grids, live or not, at the same URL. Panes keep their ids and
// places because only their content is refilled.
void PanelViewState::retargetDocumentPanes(const QUrl& url, const QString& pid)
{
    Operation op(this);
    const GridSet set = gridSet(pid);
    GridSet result = set;
    for (const GridSet::Entry& e : set.entries) {
        PaneGrid g = e.grid;
        for (const Pane& p : e.grid.panes) {
            const auto* doc = std::get_if<PaneContent::Document>(&p.content.value);
            if (doc && doc->url != url)
                g = g.filling(p.id, PaneContent::document(url));
        }
        if (g.panes != e.grid.panes)
            result = result.replacing(e.id, g);
    }
    if (result != set)
        writeSet(pid, result);
}

// Prepares the switch to a document pane in the live grid: closes document panes in the other
// grids, records the URL and takes focus off the pages. It runs inside openDocument's Operation,
// so the pane change that follows is announced together with it.
void PanelViewState::placeDocument(const QUrl& url, const QString& pid)
{
    const GridSet set = gridSet(pid);
    // Without a live grid on screen this is empty and equals no entry id, so document panes are
    // closed in every grid.
    const std::optional<QString> except =
        display(pid).kind == Displayed::Kind::grids ? set.liveId : std::optional<QString>();
    GridSet result = set;
    for (const GridSet::Entry& e : set.entries) {
        if (except == e.id)
            continue;
        PaneGrid g = e.grid;
        for (const Pane& p : e.grid.panes)
            if (p.content.isDocument())
                g = g.closing(p.id);
        if (g != e.grid)
            result = result.replacing(e.id, g);
    }
    if (result != set)
        writeSet(pid, result);
    // Must follow the writeSet above: if that write removed the last document pane, it also
    // dropped the documents entry, and a URL recorded earlier would be lost.
    if (documents.value(pid) != url || !documents.contains(pid)) {
        documents.insert(pid, url);
        m_dirty = true;
    }
    focusPanels(pid);
}

void PanelViewState::openDocument(const QUrl& url, const std::optional<QString>& besidePanel, const QString& pid,
                                  const std::optional<QString>& activePanelId)
{
    Operation op(this);
    const PaneGrid g = grid(pid, activePanelId);
    const bool hasLive = display(pid).kind == Displayed::Kind::grids && gridSet(pid).liveEntry().has_value();
    const auto firstWith = [&](auto predicate) -> std::optional<Pane> {
        for (const Pane& p : g.panes)
            if (predicate(p))
                return p;
        return std::nullopt;
    };
    if (const auto pane = firstWith([](const Pane& p) { return p.content.isDocument(); }); pane && hasLive) {
        placeDocument(url, pid);
        fillPane(pane->id, PaneContent::document(url), pid);
        focusPane(pane->id, pid);
        return;
    }
    std::optional<Pane> anchor;
    if (besidePanel)
        anchor = g.paneShowing(*besidePanel);
    // Falls back to the focused pane when no panel was named or the named one is not on screen.
    if (!anchor && g.focusedPaneId)
        anchor = g.pane(*g.focusedPaneId);
    // Needs an anchor two cells wide. In a grid of two panes side by side each is one cell wide,
    // so the search goes on to an empty pane.
    if (anchor && g.canInsert(PaneEdge::right, anchor->id)) {
        placeDocument(url, pid);
        insertBeside(PaneContent::document(url), PaneEdge::right, anchor->id, pid, activePanelId);
        return;
    }
    if (const auto pane = firstWith([](const Pane& p) { return p.content.isEmpty(); }); pane && hasLive) {
        placeDocument(url, pid);
        fillPane(pane->id, PaneContent::document(url), pid);
        focusPane(pane->id, pid);
        return;
    }
    if (documents.value(pid) != url || !documents.contains(pid)) {
        documents.insert(pid, url);
        m_dirty = true;
    }
    // No pane could take the document, so it opens as a page; document panes left in other grids
    // are switched to the same URL.
    retargetDocumentPanes(url, pid);
    focusOnly(&focusedDocuments,
              {&focusedTranscripts, &focusedConfigs, &focusedReviews, &focusedAgentReviews, &focusedChangesPages}, pid);
}

} // namespace orlo
