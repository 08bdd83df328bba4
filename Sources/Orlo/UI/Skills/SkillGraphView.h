#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Skills/SkillAvailability.h"
#include "OrloCore/Skills/SkillRoots.h"
#include "Orlo/UI/Skills/SkillGraphModel.h"
#include "Orlo/UI/Skills/SkillsFocus.h"

#include <QHash>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace orlo {

class SegmentedPicker;
class SkillAudienceCache;
class SkillGraphCanvas;
class WorkspaceController;

// The routing graph for one agent: where skills come from, the skills
// folders of the places agents run in, and the projects of one space, with
// an inspector for the selected place. Which skills reach each place is read
// off the main thread whenever the agent, the selection or the cache
// changes; painting uses that result.
class SkillGraphView : public QWidget {
    Q_OBJECT

public:
    struct Services {
        std::function<std::optional<QString>()> writeError;
        std::function<void(const std::optional<QString>&)> setWriteError;
        // Runs a write off the main thread with the pane disabled, then reloads.
        std::function<void(std::function<std::optional<QString>()>, std::function<void(const std::optional<QString>&)>)> runWrite;
    };

    // What the background reads found for one agent and selection.
    struct Reads {
        AgentID agent = AgentID::claudeCode;
        std::optional<SkillPlace> selectedPlace;
        QList<SkillReaching> reaching; // at the selected place
        QStringList brokenLinks; // at the selected place
        QHash<QString, int> counts; // node id -> number of skills reaching it
        bool operator==(const Reads&) const = default;
    };

    SkillGraphView(SkillsFocus focus, WorkspaceController* workspace, SkillAudienceCache* cache, SkillRoots roots,
                   QList<AgentDescriptor> agents, Services services, QWidget* parent = nullptr);
    ~SkillGraphView() override;

    // The state: all absent until the view is first shown.
    const std::optional<AgentID>& agentId() const { return m_agentId; }
    void setAgentId(const std::optional<AgentID>& id);
    const std::optional<QString>& selectedSpaceId() const { return m_selectedSpaceId; }
    void setSelectedSpaceId(const std::optional<QString>& id);
    const std::optional<QString>& selectedNodeId() const { return m_selectedNodeId; }
    // A click on a box: selects it and clears the write error.
    void selectNode(const QString& id);
    void applyFocus();

    // The derived values.
    AgentDescriptor agent() const;
    QMap<QString, QString> slugsById() const;
    QList<SkillGraphNode> nodes() const;
    std::optional<SkillGraphNode> selectedNode() const;
    QList<SkillGraphNode> sources() const;
    QList<SkillGraphEdge> edges() const;
    const Reads& reads() const { return m_reads; }
    // The reaching list of the selected place, once read.
    QList<SkillReaching> selectedReaching() const;
    // "Reached from <path>" for a toolbox whose skills folder is still one shared link.
    std::optional<QString> sharedNote(const SkillGraphNode& node) const;
    // The number drawn at a box's right edge.
    std::optional<int> countShown(const SkillGraphNode& node) const;
    // The pane's write error changed: the inspector shows the new one.
    void writeErrorChanged() { rebuildInspector(); }
    // Gives a space's identity its own skills folder for every agent.
    void convert(const QString& slug);

    // The parts, for tests.
    SkillGraphCanvas* canvas() const { return m_canvas; }
    QStringList inspectorTexts() const;
    QPushButton* convertButton() const { return m_convert; }
    QComboBox* spacePicker() const { return m_spacePicker; }

signals:
    // New background reads were applied.
    void readsPublished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void startReads();
    void rebuildTopBar();
    void rebuildInspector();

    SkillsFocus m_focus;
    QPointer<WorkspaceController> m_workspace;
    QPointer<SkillAudienceCache> m_cache;
    SkillRoots m_roots;
    QList<AgentDescriptor> m_agents;
    Services m_services;
    std::optional<AgentID> m_agentId;
    std::optional<QString> m_selectedSpaceId;
    std::optional<QString> m_selectedNodeId;
    Reads m_reads;
    bool m_haveReads = false;
    LatestOnlyWork m_work;

    QComboBox* m_spacePicker = nullptr;
    SegmentedPicker* m_agentPicker = nullptr;
    SkillGraphCanvas* m_canvas = nullptr;
    QWidget* m_inspector = nullptr;
    QVBoxLayout* m_inspectorColumn = nullptr;
    QPushButton* m_convert = nullptr;
    QStringList m_inspectorTexts;
};

} // namespace orlo
