#pragma once

#include "OrloCore/Agents/AgentID.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>

namespace orlo {

// Which agents a "Run with" chooser offers: every agent not known to be
// missing, in the agents' order; Claude Code alone when every one is.
namespace AgentChoices {
QList<AgentID> available(const QHash<AgentID, bool>& availability);
} // namespace AgentChoices

// One agent in the chooser's popover: its symbol, tint and name, lit while
// the pointer is over it.
class AgentChoiceRow : public QAbstractButton {
    Q_OBJECT

public:
    AgentChoiceRow(AgentID agent, QWidget* parent = nullptr);
    AgentID agent() const { return m_agent; }
    bool isHovering() const { return m_hovering; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    AgentID m_agent;
    bool m_hovering = false;
};

// The small button that hands a piece of work to an agent: with one
// candidate it runs that agent at once; with several it opens a "Run with"
// popover to pick one. run is called once per accepted click or pick.
class AgentRunButton : public QAbstractButton {
    Q_OBJECT

public:
    AgentRunButton(const QString& title, QList<AgentID> agents, QColor accent, std::function<void(AgentID)> run,
                   QWidget* parent = nullptr);

    void setAgents(QList<AgentID> agents);
    const QList<AgentID>& agents() const { return m_agents; }
    // The open popover; none while it is closed.
    QFrame* popover() const { return m_popover; }
    bool isChoosing() const { return m_popover && m_popover->isVisible(); }
    QList<AgentChoiceRow*> choiceRows() const;
    bool showsChevron() const { return m_agents.size() >= 2; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clicked_();
    void pick(AgentID agent);

    QList<AgentID> m_agents;
    QColor m_accent;
    std::function<void(AgentID)> m_run;
    QPointer<QFrame> m_popover;
};

} // namespace orlo
