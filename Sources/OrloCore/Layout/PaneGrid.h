#pragma once

#include "OrloCore/Layout/HistoryRow.h"
#include "OrloCore/Review/ReviewTarget.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <utility>
#include <variant>

namespace orlo {

// The four sides of a pane.
enum class PaneEdge { left, right, up, down };

// left, right, up, down.
const std::array<PaneEdge, 4>& allPaneEdges();
// "left", "right", "up", "down".
QString rawValue(PaneEdge edge);

// What a pane shows: a panel of the workspace, or a page.
struct PaneContent {
    struct Panel {
        QString id;
        bool operator==(const Panel&) const = default;
    };
    struct Review {
        ReviewTarget target;
        bool operator==(const Review&) const = default;
    };
    struct AgentReview {
        ReviewTarget target;
        bool operator==(const AgentReview&) const = default;
    };
    struct Transcript {
        HistoryRow row;
        bool operator==(const Transcript&) const = default;
    };
    struct Document {
        QUrl url;
        bool operator==(const Document&) const = default;
    };
    struct Config {
        bool operator==(const Config&) const = default;
    };
    struct Changes {
        bool operator==(const Changes&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };

    std::variant<Panel, Review, AgentReview, Transcript, Document, Config, Changes, Empty> value = Empty{};

    static PaneContent panel(QString id) { return {Panel{std::move(id)}}; }
    static PaneContent review(ReviewTarget target) { return {Review{std::move(target)}}; }
    static PaneContent agentReview(ReviewTarget target) { return {AgentReview{std::move(target)}}; }
    static PaneContent transcript(HistoryRow row) { return {Transcript{std::move(row)}}; }
    static PaneContent document(QUrl url) { return {Document{std::move(url)}}; }
    static PaneContent config() { return {Config{}}; }
    static PaneContent changes() { return {Changes{}}; }
    static PaneContent empty() { return {Empty{}}; }

    // The panel id of a panel content; none for a page.
    std::optional<QString> panelId() const;
    bool isPanel() const { return std::holds_alternative<Panel>(value); }
    bool isDocument() const { return std::holds_alternative<Document>(value); }
    bool isEmpty() const { return std::holds_alternative<Empty>(value); }
    bool showsPanel(const QString& id) const;

    bool operator==(const PaneContent&) const = default;
};

// One pane: a rectangle of whole cells of the two-by-two lattice.
struct Pane {
    QString id{};
    PaneContent content{};
    int x = 0;
    int y = 0;
    int w = 2;
    int h = 2;

    bool operator==(const Pane&) const = default;
};

// One grid of up to four panes on a two-by-two lattice, with its focused pane
// and the fractions of width and height that column 0 and row 0 take. A plain
// value: every operation returns a new grid.
struct PaneGrid {
    QList<Pane> panes{};
    std::optional<QString> focusedPaneId{};
    double xRatio = 0.5;
    double yRatio = 0.5;

    bool operator==(const PaneGrid&) const = default;

    // The first pane with that id.
    std::optional<Pane> pane(const QString& id) const;
    // The ids of the panels the panes show (pages left out).
    QSet<QString> panelIds() const;
    // The first pane that shows the panel.
    std::optional<Pane> paneShowing(const QString& panelId) const;
    // The panes tile the lattice exactly (no panes counts).
    bool isWellFormed() const;

    // The target exists and spans two cells along the edge's axis.
    bool canInsert(PaneEdge edge, const QString& targetId) const;
    // The target halved, the new pane on the given edge taking the focus; none
    // when canInsert is false.
    std::optional<PaneGrid> inserting(const PaneContent& content, const QString& id, PaneEdge edge,
                                      const QString& targetId) const;
    PaneGrid focusing(const QString& paneId) const;
    // The focus moved to the neighbour on that side sharing the longest stretch.
    PaneGrid focusing(PaneEdge moving) const;
    PaneGrid filling(const QString& paneId, const PaneContent& content) const;
    // Without the pane, its neighbours grown into its cells.
    PaneGrid closing(const QString& paneId) const;
    // Every pane of a panel outside the set closed; pages stay.
    PaneGrid reconciling(const QSet<QString>& panelIds) const;

    bool rowHasVerticalSplit(int row) const;
    bool columnHasHorizontalSplit(int column) const;

    // A grid of one pane over the whole lattice, focused.
    static PaneGrid single(const QString& paneId, const PaneContent& content);

private:
    static std::pair<QList<Pane>, QStringList> absorbing(const Pane& removed, QList<Pane> others, bool vertically);
};

} // namespace orlo
