#pragma once

#include "Support/AgentHome.h"
#include "Support/GitFixture.h"
#include "Support/ModelApiStandIn.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

namespace orlo::test {

// A support folder for the real application whose workspace holds one project
// with Claude Code (or Codex) panels, listed to be woken at the next start
// (nothing arms that list on Linux, so the fixture writes it), and a private
// home where the pinned agent, found as the user's own install, answers to a
// model stand-in.
class AgentsListedForRestore {
public:
    explicit AgentsListedForRestore(const QString& projectName = QStringLiteral("project"));

    // Starts the stand-in and writes the workspace with `panels` panels of
    // the agent; false when the agent is not installed or something failed.
    bool prepare(int panels, AgentID agent = AgentID::claudeCode);
    // The next start wakes the first `count` panels: the workspace as written
    // by prepare(), no process records, the restore list.
    void listForRestore(int count);
    // The application's environment: this one's, the agent home's (HOME among
    // it), the support folder and /bin/sh as the shell.
    QProcessEnvironment environment() const;

    GitFixture git;
    const QString repo;
    const QString support;
    ModelApiStandIn model;
    std::unique_ptr<AgentHome> home;
    QStringList panelIds;

private:
    QByteArray m_workspaceJson;
};

} // namespace orlo::test
