#include "Orlo/UI/NewPanel/NewPanelTray.h"

#include "OrloCore/Agents/AgentRegistry.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

QList<AgentTrayRow> AgentTrayRow::rows(const QHash<AgentID, bool>& availability)
{
    QList<AgentTrayRow> rows;
    for (AgentID id : allAgentIDs()) {
        const AgentDescriptor& agent = AgentRegistry::descriptor(id);
        const bool installed = availability.value(id, false);
        rows.append({id, agent.displayName,
                     installed ? QStringLiteral("Start %1 in this pane").arg(agent.displayName)
                               : QStringLiteral("%1 isn't installed").arg(agent.displayName),
                     installed});
    }
    return rows;
}

NewPanelTray::NewPanelTray(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    rebuild();
}

void NewPanelTray::setAgents(const QList<AgentTrayRow>& agents)
{
    if (agents == m_agents)
        return;
    m_agents = agents;
    rebuild();
}

void NewPanelTray::setPage(Page page)
{
    if (page == m_page)
        return;
    m_page = page;
    rebuild();
    emit pageChanged(page);
}

void NewPanelTray::setShowsPageSwitch(bool shows)
{
    m_showsPageSwitch = shows;
    rebuild();
}

QStringList NewPanelTray::rowTitles() const
{
    QStringList titles;
    for (auto* button : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        titles << button->text();
    return titles;
}

void NewPanelTray::pick(int row)
{
    if (row < 0 || row >= m_requests.size())
        return;
    if (const auto& request = m_requests[row])
        emit requested(*request);
    else
        setPage(m_page == Page::agents ? Page::panels : Page::agents);
}

void NewPanelTray::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key >= Qt::Key_1 && key <= Qt::Key_9 && !(event->modifiers() & ~Qt::KeypadModifier)) {
        pick(key - Qt::Key_1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void NewPanelTray::rebuild()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_requests.clear();
    const auto addRow = [&](const QString& title, const QString& help, std::optional<NewPanelTrayRequest> request,
                            bool enabled) {
        auto* button = new QPushButton(QStringLiteral("%1  %2").arg(m_requests.size() + 1).arg(title), this);
        button->setFlat(true);
        button->setToolTip(help);
        button->setEnabled(enabled);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 3px 8px;"));
        const int row = int(m_requests.size());
        connect(button, &QPushButton::clicked, this, [this, row] { pick(row); });
        m_rows->addWidget(button);
        m_requests.append(std::move(request));
    };
    if (m_page == Page::panels) {
        addRow(tr("Shell"), tr("Open a shell in this pane"), NewPanelTrayRequest{NewPanelTrayRequest::Shell{}}, true);
        addRow(tr("Browser"), tr("Open a browser in this pane"), NewPanelTrayRequest{NewPanelTrayRequest::Browser{}}, true);
        if (m_showsPageSwitch)
            addRow(tr("Agents…"), tr("Show the agents"), std::nullopt, true);
    } else {
        for (const AgentTrayRow& agent : m_agents)
            addRow(agent.title, agent.help, NewPanelTrayRequest{NewPanelTrayRequest::Agent{agent.agentId}}, agent.isInstalled);
        if (m_showsPageSwitch)
            addRow(tr("Shell, browser…"), tr("Show the other panels"), std::nullopt, true);
    }
}

} // namespace orlo
