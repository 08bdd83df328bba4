/*
 * Gives the panel tools a workspace controller that lives in memory. A test fills the public
 * fields, directly or through addSpace and grant; the tools call the overridden methods; the test
 * then reads the fields to see what changed. Opening a panel changes the same workspace that the
 * lookups search, so the new panel can be found at once. Which agents and browsers are live is
 * kept in sets apart from the workspace, so a test that adds panels by hand must fill these
 * itself.
 */
#pragma once

#include "OrloShell/PanelTools/PanelToolController.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUrl>

namespace orlo::test {

// A small workspace held in memory behind the panel tools' view of the
// workspace controller: panels and projects in spaces, tokens, live browsers,
// drivers and pins, and the hooks as plain fields. Records what the tools did.
class InMemoryPanelTools : public PanelToolController {
public:
    Workspace state;
    PanelToolHooks hookSet;
    QHash<QString, QString> panelByToken;
    QSet<QString> livePanels; // agent panels whose process runs
    QSet<QString> liveBrowsers; // browser panels with a live browser
    QHash<QString, QString> drivers; // browser panel -> agent panel
    QSet<QString> pins; // browser panels pinned to loopback
    // Keeps one panel per project, the latest recorded, while agentOpened collects them all.
    QHash<QString, QString> displayPanels; // project -> browser panel an agent opened
    QSet<QString> agentOpened;
    bool pendingBrief = false;
    // When set, both open methods fail before they change anything or use up a panel number.
    bool failOpening = false;
    QList<std::pair<QString, QUrl>> loads; // browser panel, address
    QStringList prefills; // commands typed into new shell panels

    // Adds a space with projects (each project holding its panels).
    void addSpace(const QList<Project>& projects)
    {
        Space space;
        space.id = QStringLiteral("S%1").arg(state.spaces.size() + 1);
        space.projects = projects;
        state.spaces.append(space);
    }
    void grant(const QString& token, const QString& panelId) { panelByToken.insert(token, panelId); }

    const PanelToolHooks& hooks() const override { return hookSet; }
    std::optional<QString> agentPanelId(const QString& token) const override
    {
        const auto it = panelByToken.constFind(token);
        return it == panelByToken.constEnd() ? std::nullopt : std::optional(*it);
    }
    std::optional<QString> projectId(const QString& panelId) const override
    {
        const auto place = locatePanel(panelId);
        return place ? std::optional(state.spaces[place->spaceIndex].projects[place->projectIndex].id) : std::nullopt;
    }
    std::optional<Panel> panel(const QString& panelId) const override
    {
        if (const Panel* found = findPanel(panelId))
            return *found;
        return std::nullopt;
    }
    std::optional<Project> project(const QString& id) const override
    {
        for (const Space& space : state.spaces)
            for (const Project& project : space.projects)
                if (project.id == id)
                    return project;
        return std::nullopt;
    }
    std::optional<Project> parent(const QString& id) const override
    {
        // The answer is empty for an unknown project, for one without a parent and for a parent id
        // that is not in the workspace.
        const std::optional<Project> child = project(id);
        return child && child->parentProjectId ? project(*child->parentProjectId) : std::nullopt;
    }
    QList<Panel> panels(const QString& panelId) const override
    {
        const auto place = locatePanel(panelId);
        return place ? state.spaces[place->spaceIndex].projects[place->projectIndex].panels : QList<Panel>();
    }
    QList<MessagePeer> messagePeers() const override
    {
        // Lists the agent panels of all spaces without filtering, so exited ones are included too.
        // The third value is fixed at true; the fourth comes from livePanels.
        QList<MessagePeer> peers;
        for (const Space& space : state.spaces)
            for (const Project& project : space.projects)
                for (const Panel& panel : project.panels)
                    if (panel.kind == PanelKind::agent)
                        peers.append({panel.id, project.id, true, livePanels.contains(panel.id), panel.parentPanelId,
                                      rawValue(panel.agentId)});
        return peers;
    }
    std::optional<PanelPlace> locatePanel(const QString& panelId) const override
    {
        // The result holds positions in state, not ids, so use it before spaces or projects are
        // inserted or removed.
        for (qsizetype s = 0; s < state.spaces.size(); ++s)
            for (qsizetype p = 0; p < state.spaces[s].projects.size(); ++p)
                for (const Panel& panel : state.spaces[s].projects[p].panels)
                    if (panel.id == panelId)
                        return PanelPlace{s, p};
        return std::nullopt;
    }
    const Workspace& workspace() const override { return state; }
    std::optional<QString> agentDisplayPanel(const QString& projectId) const override
    {
        const auto it = displayPanels.constFind(projectId);
        // A recorded panel is given out only while its browser is live and it is not pinned to
        // loopback.
        if (it == displayPanels.constEnd() || !liveBrowsers.contains(*it) || pins.contains(*it))
            return std::nullopt;
        return *it;
    }
    bool loadInLiveBrowser(const QString& panelId, const QUrl& url) override
    {
        // A refused load is not recorded, so a test can tell from loads that the address went
        // nowhere.
        if (!liveBrowsers.contains(panelId))
            return false;
        loads.append({panelId, url});
        return true;
    }
    Result<Panel> openBrowserPanel(const QString& projectId, const QUrl& url, bool, const std::optional<PanelPin>& pin) override
    {
        if (failOpening)
            return Result<Panel>::failure(QStringLiteral("no browser"));
        // Browser and shell panels share one counter, raised before use: the first panel opened is
        // B2, and a shell opened next is T3. An unknown project still uses up a number.
        Panel panel{QStringLiteral("B%1").arg(++m_opened), PanelKind::browser, url.host()};
        panel.url = url.toString();
        if (!addPanel(projectId, panel))
            return Result<Panel>::failure(QStringLiteral("no such project"));
        // The pin, the live mark and the load are recorded only once the panel is in its project,
        // so a failed opening leaves no trace in them.
        if (pin)
            pins.insert(panel.id);
        liveBrowsers.insert(panel.id);
        loads.append({panel.id, url});
        return panel;
    }
    void recordAgentOpenedBrowser(const QString& projectId, const QString& panelId) override
    {
        agentOpened.insert(panelId);
        displayPanels.insert(projectId, panelId);
    }
    Result<Panel> openShellPanel(const QString& projectId, bool, const std::optional<QString>& prefill) override
    {
        if (failOpening)
            return Result<Panel>::failure(QStringLiteral("no shell"));
        Panel panel{QStringLiteral("T%1").arg(++m_opened), PanelKind::shell, QStringLiteral("zsh")};
        if (!addPanel(projectId, panel))
            return Result<Panel>::failure(QStringLiteral("no such project"));
        // A missing prefill is stored as an empty string, so the list has one entry for each shell
        // panel opened.
        prefills.append(prefill.value_or(QString()));
        return panel;
    }
    void setAgentTitle(const QString& title, const QString& panelId) override
    {
        if (Panel* found = findPanel(panelId))
            found->agentTitle = title;
    }
    std::optional<QString> browserDriver(const QString& panelId) const override
    {
        const auto it = drivers.constFind(panelId);
        return it == drivers.constEnd() ? std::nullopt : std::optional(*it);
    }
    bool isPinnedToLoopback(const QString& panelId) const override { return pins.contains(panelId); }
    bool hasPendingBriefProposal() const override { return pendingBrief; }

    // Returns a writable pointer into state although the method is const, so panel() can read
    // through it and setAgentTitle can write in place. The non-const loops detach Qt's shared
    // lists first, so copies handed out earlier keep their content. Use the pointer at once,
    // because adding a panel can move the storage.
    Panel* findPanel(const QString& panelId) const
    {
        for (Space& space : const_cast<Workspace&>(state).spaces)
            for (Project& project : space.projects)
                for (Panel& panel : project.panels)
                    if (panel.id == panelId)
                        return &panel;
        return nullptr;
    }

private:
    // Appends to the first project with this id. It returns false if there is none, which the open
    // methods turn into a failure.
    bool addPanel(const QString& projectId, const Panel& panel)
    {
        for (Space& space : state.spaces)
            for (Project& project : space.projects)
                if (project.id == projectId) {
                    project.panels.append(panel);
                    return true;
                }
        return false;
    }
    int m_opened = 1; // the fixtures name their own panels 1
};

} // namespace orlo::test
