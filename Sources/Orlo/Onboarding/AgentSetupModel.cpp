/*
 * Mirrors the environment's agent paths for the agent step and emits changed just when the copy
 * really differs, so a pass that finds nothing new stays silent.
 */
#include "AgentSetupModel.h"

#include "Orlo/Environment/AppEnvironment.h"

namespace orlo {

AgentSetupModel::AgentSetupModel(AppEnvironment* environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
{
    if (environment) {
        m_paths = environment->agentPaths();
        connect(environment, &AppEnvironment::agentPathsChanged, this, &AgentSetupModel::follow);
    }
}

void AgentSetupModel::follow()
{
    if (!m_environment || m_environment->agentPaths() == m_paths)
        return;
    m_paths = m_environment->agentPaths();
    emit changed();
}

AgentRowState AgentSetupModel::rowState(AgentID id) const
{
    const auto it = m_paths.constFind(id);
    if (it == m_paths.cend())
        return {};
    return it.value() ? AgentRowState::found(*it.value()) : AgentRowState{AgentRowState::Kind::missing, {}};
}

bool AgentSetupModel::foundNoAgents() const
{
    // One agent not looked up yet is enough for false, so the answer cannot be true while a first
    // lookup is still open.
    for (AgentID id : agents()) {
        const auto it = m_paths.constFind(id);
        if (it == m_paths.cend() || it.value())
            return false;
    }
    return true;
}

void AgentSetupModel::recheck(std::function<void()> done)
{
    if (!m_environment) {
        if (done)
            done();
        return;
    }
    QPointer<AgentSetupModel> self = this;
    // The pass may outlive this model, hence the guarded pointer. follow comes first so that done
    // sees the new paths, and done runs even when the model is gone.
    m_environment->recheckAgents([self, done = std::move(done)] {
        if (self)
            self->follow();
        if (done)
            done();
    });
}

} // namespace orlo
