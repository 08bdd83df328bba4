#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Skills/Skill.h"
#include "OrloCore/Skills/SkillProjectionError.h"
#include "OrloCore/Skills/SkillRoots.h"
#include "Orlo/UI/Skills/SkillAdoptionViews.h"
#include "Orlo/UI/Skills/SkillRowModel.h"
#include "Orlo/UI/Skills/SkillsFocus.h"

#include <QPair>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace orlo {

class SegmentedPicker;
class SkillAudienceCache;
class SkillDetailView;
class SkillGraphView;
class SkillListModel;
class WorkspaceController;

// Every skill the inventory finds, and per skill which agent sees it in the
// system scope, each space and each project: a list with a detail column
// and an audience grid, or the routing graph. Drawing reads only the
// audience cache; cell switches write in the click, heavier writes
// (adoption, forks, conversions) run on a queue of their own with the pane
// disabled, and every write reloads the cache.
class SkillsPane : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize preferredSize{1100, 720};

    // One row of the audience grid; its identity is its label.
    struct ScopeRow {
        SkillScopeKind kind;
        QString label;
        bool operator==(const ScopeRow&) const = default;
    };

    SkillsPane(SkillsFocus focus, WorkspaceController* workspace, SkillRoots roots = SkillRoots::live(), QWidget* parent = nullptr);
    ~SkillsPane() override;

    // The derived values, worked out from the workspace at each call.
    QList<AgentDescriptor> agents() const;
    QStringList spaceSlugs() const;
    QStringList projectPaths() const;
    QStringList pluginRoots() const;
    QList<QPair<SkillScope, AgentDescriptor>> scopes() const;
    QList<ScopeRow> scopeRows() const;
    QString refreshKey() const;
    QList<Skill> visibleSkills() const;
    std::optional<Skill> selectedSkill() const;

    const SkillsFocus& focus() const { return m_focus; }
    const SkillRoots& roots() const { return m_roots; }
    SkillAudienceCache* cache() const { return m_cache; }
    SkillsFocus::Axis axis() const { return m_axis; }
    void setAxis(SkillsFocus::Axis axis);
    SkillSourceFilter sourceFilter() const { return m_sourceFilter; }
    void setSourceFilter(SkillSourceFilter filter);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    const std::optional<QString>& selectedSkillName() const { return m_selectedSkillName; }
    void setSelectedSkillName(const std::optional<QString>& name);
    const std::optional<QString>& writeError() const { return m_writeError; }
    void setWriteError(const std::optional<QString>& error);
    const std::optional<QString>& adoptionReport() const { return m_adoptionReport; }
    bool adoptionDismissed() const { return m_adoptionDismissed; }
    bool isBusy() const { return m_busy; }

    // Rescans the disk: the cache forgets when it read, then scans anew.
    void reload();
    // The writes of the pane.
    void toggle(const Skill& skill, const SkillScope& scope, const AgentDescriptor& agent, bool currentlyOn);
    void fork(const Skill& skill);
    void adopt();
    // Runs a write on the pane's queue with the pane disabled; done gets the
    // failure's text, if any, on the main thread, and the cache is reloaded.
    void runWrite(std::function<std::optional<QString>()> work, std::function<void(const std::optional<QString>&)> done);
    // The text of a failed write.
    static QString message(const SkillProjectionError& error);
    // The skill's cell in the cache for a scope (by its link name).
    SkillCellState cellState(const Skill& skill, const SkillScope& scope) const;
    QStringList blockedNotes(const Skill& skill) const;
    QList<SkillAgentIndicator> agentGlyphs(const Skill& skill) const;

    // The parts, for tests and the benchmark.
    QListView* listView() const { return m_list; }
    SkillListModel* listModel() const { return m_model; }
    SkillDetailView* detailView() const { return m_detail; }
    SkillGraphView* graphView() const { return m_graph; }
    SkillAdoptionBanner* banner() const { return m_banner; }
    SkillAdoptionReview* review() const { return m_review; }
    void openReview();
    QString headerCountText() const;

signals:
    // The rows, detail or banner were redrawn from a new state.
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader();
    void buildListPage();
    void workspaceChanged();
    void cachePublished();
    void refreshList();
    void syncListSelection();
    void refreshDetail();
    void refreshBanner();
    void refreshHeader();
    void ensureGraph();
    QList<SkillAgentIndicator> glyphsOver(const Skill& skill, const QList<QPair<SkillScope, AgentDescriptor>>& pairs,
                                          const QList<AgentDescriptor>& shown) const;

    SkillsFocus m_focus;
    QPointer<WorkspaceController> m_workspace;
    SkillRoots m_roots;
    SkillAudienceCache* m_cache = nullptr;
    SkillsFocus::Axis m_axis = SkillsFocus::Axis::bySkill;
    SkillSourceFilter m_sourceFilter = SkillSourceFilter::all;
    QString m_query;
    std::optional<QString> m_selectedSkillName;
    std::optional<QString> m_writeError;
    bool m_adoptionDismissed = false;
    std::optional<QString> m_adoptionReport;
    QString m_loadedKey;
    bool m_shownOnce = false;
    bool m_busy = false;
    SerialQueue m_queue;

    SegmentedPicker* m_axisPicker = nullptr;
    QLabel* m_reportLabel = nullptr;
    QLabel* m_countLabel = nullptr;
    SkillAdoptionBanner* m_banner = nullptr;
    QStackedWidget* m_content = nullptr;
    QSplitter* m_split = nullptr;
    QList<QToolButton*> m_chips;
    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    SkillListModel* m_model = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    QScrollArea* m_detailScroll = nullptr;
    SkillDetailView* m_detail = nullptr;
    SkillGraphView* m_graph = nullptr;
    QPointer<SkillAdoptionReview> m_review;
};

} // namespace orlo
