#pragma once

#include "OrloCore/Layout/GridSet.h"
#include "OrloCore/Layout/HistoryRow.h"
#include "OrloCore/Layout/PaneGrid.h"
#include "OrloCore/Models/Project.h"
#include "OrloCore/Review/ReviewTarget.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orlo {

// How a panel frame shows an agent: its terminal or its transcript.
enum class PanelMode { terminal, chat };

// The panel a project shows when nothing else is chosen: its active panel
// unless hidden, else its first panel that is not hidden.
std::optional<QString> derivedPanePanelId(const Project& project, const QSet<QString>& hiding);

// The in-memory layout of every project: what it shows (one panel alone, its
// live grid, or nothing), its grids, the pages open beside its panels and
// which of them has the focus, and two per-panel flags. One instance for the
// life of the process, on the main thread; nothing of it is saved. `changed`
// fires once after every operation that wrote anything.
class PanelViewState : public QObject {
    Q_OBJECT

public:
    struct Displayed {
        enum class Kind { solo, grids, nothing };
        Kind kind = Kind::grids;
        QString panelId{}; // solo only

        static Displayed solo(QString id) { return {Kind::solo, std::move(id)}; }
        static Displayed grids() { return {Kind::grids, {}}; }
        static Displayed nothing() { return {Kind::nothing, {}}; }
        bool isSolo(const QString& id) const { return kind == Kind::solo && panelId == id; }
        bool operator==(const Displayed&) const = default;
    };

    // The checkout and entry selected on a project's changes page.
    struct ChangeSelection {
        QString checkoutPath{};
        QString entryId{};
        bool operator==(const ChangeSelection&) const = default;
    };

    // The pane id of the one-pane grid of a panel shown alone.
    static constexpr const char* rootPaneId = "root";
    static constexpr double minimumRatio = 0.15;
    static constexpr double maximumRatio = 0.85;

    explicit PanelViewState(QObject* parent = nullptr);

    // New grid and pane ids: random upper-case UUIDs unless a test sets another source.
    void setIdSource(std::function<QString()> source) { m_newId = std::move(source); }

    // ---- fields (read freely)
    QHash<QString, PanelMode> modes;
    QHash<QString, HistoryRow> transcripts;
    QSet<QString> focusedTranscripts;
    QHash<QString, QUrl> documents;
    QSet<QString> focusedDocuments;
    QSet<QString> openConfigs;
    QSet<QString> focusedConfigs;
    QHash<QString, QString> configSelections;
    QSet<QString> openChangesPages;
    QSet<QString> focusedChangesPages;
    QHash<QString, ChangeSelection> changeSelections;
    QHash<QString, ReviewTarget> reviews;
    QSet<QString> focusedReviews;
    QHash<QString, ReviewTarget> agentReviews;
    QSet<QString> focusedAgentReviews;
    QSet<QString> dismissedDrifts;
    const QHash<QString, GridSet>& gridSets() const { return m_gridSets; }
    const QHash<QString, Displayed>& displays() const { return m_displays; }

    // ---- queries
    Displayed display(const QString& pid) const;
    GridSet gridSet(const QString& pid) const;
    PaneGrid grid(const QString& pid, const std::optional<QString>& activePanelId) const;
    bool canReturnToGrid(const QString& pid) const;
    bool isLiveGrid(const QString& gridId, const QString& pid) const;
    bool canOpenInSplit(const QString& panelId, const QString& pid, const std::optional<QString>& activePanelId) const;
    PanelMode mode(const QString& panelId) const;
    bool isDriftDismissed(const QString& panelId) const { return dismissedDrifts.contains(panelId); }

    // ---- what a project shows
    void solo(const QString& panelId, const QString& pid);
    void stopShowing(const QString& panelId, const QString& pid);
    bool focusPaneShowing(const QString& panelId, const QString& pid);
    void removeFromView(const QString& panelId, const QString& pid, const std::optional<QString>& activePanelId);
    void selectGrid(const QString& gridId, const QString& pid);
    void returnToGrid(const QString& pid);

    // ---- panes of the live grid
    void closePane(const QString& paneId, const QString& pid);
    void fillPane(const QString& paneId, const PaneContent& content, const QString& pid);
    void focusPane(const QString& paneId, const QString& pid);
    void moveFocus(PaneEdge edge, const QString& pid);
    void setXRatio(double ratio, const QString& pid);
    void setYRatio(double ratio, const QString& pid);
    // Stores a grid the caller built by inserting one pane holding content
    // into grid(pid, ...).
    void place(const PaneGrid& grid, const PaneContent& holding, const QString& pid);
    void reconcileGrid(const QString& pid, const QSet<QString>& panelIds);

    // ---- grid sets
    bool createGrid(const QString& panelId, const QString& with, const QString& pid);
    bool addPanel(const QString& panelId, const QString& gridId, const QString& pid);
    bool openInSplit(const QString& panelId, const QString& pid, const std::optional<QString>& activePanelId);
    bool removeFromSplit(const QString& panelId, const QString& pid);

    // ---- per-panel flags
    void toggle(const QString& panelId);
    void setMode(PanelMode mode, const QString& panelId);
    void dismissDrift(const QString& panelId);
    void clearDismissedDrift(const QString& panelId);

    // ---- pages
    std::optional<HistoryRow> transcript(const QString& pid) const;
    std::optional<ReviewTarget> review(const QString& pid) const;
    std::optional<ReviewTarget> agentReview(const QString& pid) const;
    bool isAgentReviewOpen(const QString& pid) const { return agentReviews.contains(pid); }
    // The document shown as a page; none when the live grid shows it in a pane.
    std::optional<QUrl> documentPage(const QString& pid) const;
    std::optional<QString> configSelection(const QString& pid) const;
    std::optional<ChangeSelection> changeSelection(const QString& pid) const;

    void openTranscript(const HistoryRow& row, const QString& pid);
    void openConfig(const QString& pid);
    void openChanges(const QString& pid);
    void openReview(const ReviewTarget& target, const QString& pid);
    void openAgentReview(const ReviewTarget& target, const QString& pid);
    void openDocument(const QUrl& url, const std::optional<QString>& besidePanel, const QString& pid,
                      const std::optional<QString>& activePanelId);

    void focusTranscript(const QString& pid);
    void focusConfig(bool focused, const QString& pid);
    void focusChanges(bool focused, const QString& pid);
    void focusReview(bool focused, const QString& pid);
    void focusAgentReview(bool focused, const QString& pid);
    void focusDocument(bool focused, const QString& pid);
    void focusPanels(const QString& pid);

    void closeTranscript(const QString& pid);
    void closeConfig(const QString& pid);
    void closeChanges(const QString& pid);
    void closeReview(const QString& pid);
    void closeAgentReview(const QString& pid);
    void closeDocument(const QString& pid);

    void setConfigSelection(const std::optional<QString>& nodeId, const QString& pid);
    void setChangeSelection(const std::optional<ChangeSelection>& selection, const QString& pid);
    void retargetDocument(const QUrl& url, const QString& pid);
    void retargetDocumentPanes(const QUrl& url, const QString& pid);

signals:
    void changed();

private:
    class Operation;
    friend class Operation;

    QString newId() const;
    void writeSet(const QString& pid, const GridSet& set);
    void setDisplay(const QString& pid, const Displayed& displayed);
    // Inserts content beside a pane and places the result; false when nothing
    // could be inserted.
    void insertBeside(const PaneContent& content, PaneEdge edge, const QString& targetPaneId, const QString& pid,
                      const std::optional<QString>& activePanelId);
    void placeDocument(const QUrl& url, const QString& pid);
    // Joins one focus set and leaves the others listed.
    void focusOnly(QSet<QString>* joins, std::initializer_list<QSet<QString>*> leaves, const QString& pid);
    template <class T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        m_dirty = true;
    }
    void insertInto(QSet<QString>& set, const QString& id);
    void removeFrom(QSet<QString>& set, const QString& id);
    template <class Map>
    void removeKey(Map& map, const QString& key)
    {
        if (map.remove(key))
            m_dirty = true;
    }

    QHash<QString, GridSet> m_gridSets;
    QHash<QString, Displayed> m_displays;
    std::function<QString()> m_newId;
    int m_depth = 0;
    bool m_dirty = false;
};

} // namespace orlo
