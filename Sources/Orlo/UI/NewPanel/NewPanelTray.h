#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Models/OllamaModelLocation.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <variant>

class QVBoxLayout;

namespace orlo {

// One agent row of the tray.
struct AgentTrayRow {
    AgentID agentId = AgentID::claudeCode;
    QString title{};
    QString help{};
    bool isInstalled = false;

    bool operator==(const AgentTrayRow&) const = default;

    // One row per agent, in the order of the agents, installed as the map says.
    static QList<AgentTrayRow> rows(const QHash<AgentID, bool>& availability);
};

// What the user picked in the new-panel tray.
struct NewPanelTrayRequest {
    struct Shell {
        bool operator==(const Shell&) const = default;
    };
    struct Agent {
        AgentID agent = AgentID::claudeCode;
        bool operator==(const Agent&) const = default;
    };
    // A custom agent role, by its slug, run by an agent.
    struct CustomAgent {
        QString slug;
        AgentID runtime = AgentID::claudeCode;
        bool operator==(const CustomAgent&) const = default;
    };
    struct CreateAgent {
        bool operator==(const CreateAgent&) const = default;
    };
    struct Browser {
        std::optional<QUrl> url;
        bool operator==(const Browser&) const = default;
    };
    struct OllamaSignIn {
        QUrl url;
        bool operator==(const OllamaSignIn&) const = default;
    };
    struct LocalModel {
        QString model;
        OllamaModelLocation location = OllamaModelLocation::local;
        bool launchAnyway = false;
        bool operator==(const LocalModel&) const = default;
    };

    std::variant<Shell, Agent, CustomAgent, CreateAgent, Browser, OllamaSignIn, LocalModel> value = Shell{};

    bool operator==(const NewPanelTrayRequest&) const = default;
};

// The new-panel tray: agents, a shell and a browser to start in one click or
// with a digit key. This is the plain form the pane and sidebar use until the
// full tray (custom agents, local models, installing agents) exists; both
// speak NewPanelTrayRequest.
class NewPanelTray : public QWidget {
    Q_OBJECT

public:
    enum class Page { agents, panels, customAgents, reviewer, localModel, customAgent, install };

    explicit NewPanelTray(QWidget* parent = nullptr);

    void setAgents(const QList<AgentTrayRow>& agents);
    void setPage(Page page);
    Page page() const { return m_page; }
    void setShowsPageSwitch(bool shows);
    // The rows in order, as their buttons show them.
    QStringList rowTitles() const;
    // Picks the row at a position (from 0), as a click or a digit key does.
    void pick(int row);

signals:
    void requested(const orlo::NewPanelTrayRequest& request);
    void pageChanged(orlo::NewPanelTray::Page page);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();

    QList<AgentTrayRow> m_agents;
    Page m_page = Page::agents;
    bool m_showsPageSwitch = true;
    QVBoxLayout* m_rows = nullptr;
    QList<std::optional<NewPanelTrayRequest>> m_requests; // none: switches page
};

} // namespace orlo
