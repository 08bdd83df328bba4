/*
 * Keeps the reviewer's agent and model in memory and mirrors each change to the settings object.
 * The constructor fills both fields from the settings; after that, getters read memory only. Each
 * setter returns early on an unchanged value, otherwise updates the field, writes or removes its
 * key, syncs, and then emits its signal. Without a settings object the same steps run in memory
 * and report success.
 */
#include "OrloShell/Review/ReviewerPrefsStore.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/SettingsFile.h"
#include "OrloCore/Foundation/Text.h"

#include <QSettings>

namespace orlo {

ReviewerPrefsStore::ReviewerPrefsStore(QSettings* defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    if (!m_defaults)
        return;
    const std::optional<AgentID> stored =
        agentIDFromRawValue(m_defaults->value(QString::fromLatin1(agentKey)).toString());
    if (stored && selectable().contains(*stored))
        m_agentId = stored; // already what is stored: nothing to write
    // An absent key gives an invalid QVariant and so no model, while a stored empty text is valid
    // and loads as an empty string.
    const QVariant model = m_defaults->value(QString::fromLatin1(modelKey));
    if (model.isValid())
        m_storedModel = model.toString();
}

const QList<AgentID>& ReviewerPrefsStore::selectable()
{
    static const QList<AgentID> agents = [] {
        QList<AgentID> out;
        for (const AgentDescriptor& agent : AgentRegistry::all()) {
            if (agent.capabilities.contains(AgentCapabilities::headlessRun))
                out.append(agent.id);
        }
        return out;
    }();
    return agents;
}

Status ReviewerPrefsStore::setAgentId(const std::optional<AgentID>& agent)
{
    if (agent == m_agentId)
        return Status::success();
    // Clearing the model first means modelIdChanged can fire while agentId() still returns the
    // previous agent. Choosing Automatic leaves the model alone.
    Status saved;
    if (agent && !AgentRegistry::descriptor(*agent).headlessModelFlag)
        saved = setModelId(std::nullopt);
    m_agentId = agent;
    if (m_defaults) {
        if (agent)
            m_defaults->setValue(QString::fromLatin1(agentKey), rawValue(*agent));
        else
            m_defaults->remove(QString::fromLatin1(agentKey));
        // Only a failure replaces the status, so an earlier failure to clear the model still
        // reaches the caller when this sync succeeds.
        if (Status written = SettingsFile::syncLogged(*m_defaults, QStringLiteral("save the reviewer")); !written)
            saved = std::move(written);
    }
    emit agentIdChanged();
    return saved;
}

Status ReviewerPrefsStore::setModelId(const std::optional<QString>& model)
{
    std::optional<QString> value;
    if (model) {
        const QString trimmed = text::trimmedWhitespaceAndNewlines(*model);
        if (!trimmed.isEmpty())
            value = trimmed;
    }
    // Compared after trimming: with "x" stored, " x " neither writes nor signals, and blank text
    // counts as none.
    if (value == m_storedModel)
        return Status::success();
    m_storedModel = value;
    Status saved;
    if (m_defaults) {
        if (value)
            m_defaults->setValue(QString::fromLatin1(modelKey), *value);
        else
            m_defaults->remove(QString::fromLatin1(modelKey));
        saved = SettingsFile::syncLogged(*m_defaults, QStringLiteral("save the reviewer"));
    }
    emit modelIdChanged();
    return saved;
}

AgentID ReviewerPrefsStore::effectiveAgent() const
{
    if (m_agentId)
        return *m_agentId;
    return selectable().isEmpty() ? AgentID::claudeCode : selectable().first();
}

} // namespace orlo
