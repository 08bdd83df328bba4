/*
 * Caches model lists per runtime and signals changed() when a fetch starts and when it ends. The
 * cache key is the runtime alone, so a different configDir needs force to replace a list already
 * fetched.
 */
#include "AgentModelsStore.h"

#include <QPointer>

namespace orlo {

AgentModelsStore::AgentModelsStore(List list, QObject* parent)
    : QObject(parent)
    , m_list(std::move(list))
{
    if (!m_list) {
        m_list = [](AgentID agent, const std::optional<QString>& configDir, QObject* owner,
                    std::function<void(AgentModelDiscoveryOutcome)> done) {
            AgentModelDiscovery::list(agent, configDir, owner, std::move(done));
        };
    }
}

void AgentModelsStore::refresh(CustomAgentRuntime runtime, const std::optional<QString>& configDir, bool force)
{
    const std::optional<AgentID> agent = customAgentRuntimeAgentId(runtime);
    // A runtime without an agent id has nothing to ask. Force skips the cache check but not the
    // check for a fetch in progress.
    if (!agent || m_loading.contains(runtime) || (!force && m_fetched.contains(runtime)))
        return;
    m_loading.insert(runtime);
    m_errors.remove(runtime);
    emit changed();
    QPointer<AgentModelsStore> self(this);
    m_list(*agent, configDir, this, [self, runtime](AgentModelDiscoveryOutcome outcome) {
        if (!self)
            return;
        if (const QList<AgentModelOption>* options = outcome.options()) {
            self->m_options.insert(runtime, *options);
            self->m_fetched.insert(runtime);
        } else {
            // The earlier options stay, and the runtime isn't marked as fetched by this outcome,
            // so after a failed first fetch a plain refresh tries again.
            self->m_errors.insert(runtime, outcome.error()->description());
        }
        self->m_loading.remove(runtime);
        emit self->changed();
    });
}

} // namespace orlo
