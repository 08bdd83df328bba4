/*
 * Builds custom agents from drafts and keeps their list as one JSON array under a single settings
 * key. A draft is checked and trimmed into an agent, which the store puts into its list and writes
 * out whole. The constructor reads that value back, and whatever it can't decode is set aside
 * before the readable rest is written over it. Changes go to the list in memory first and are
 * undone if the write fails, so listeners hear only of changes that were written.
 */
#include "CustomAgent.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/SettingsFile.h"
#include "OrloCore/Foundation/Text.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace orlo {

// These strings are what the stored JSON holds. Changing one makes agents saved with the old
// string fail to decode.
QString customAgentRuntimeRawValue(CustomAgentRuntime runtime)
{
    switch (runtime) {
    case CustomAgentRuntime::automatic:
        return QStringLiteral("automatic");
    case CustomAgentRuntime::claude:
        return QStringLiteral("claude-code");
    case CustomAgentRuntime::openAICodex:
        return QStringLiteral("codex");
    }
    return {};
}

std::optional<CustomAgentRuntime> customAgentRuntimeFromRawValue(const QString& raw)
{
    // Searching through the forward mapping keeps both directions in agreement. A new runtime has
    // to be added to this list too, or its stored string reads as unknown.
    for (CustomAgentRuntime runtime :
         {CustomAgentRuntime::automatic, CustomAgentRuntime::claude, CustomAgentRuntime::openAICodex}) {
        if (customAgentRuntimeRawValue(runtime) == raw)
            return runtime;
    }
    return std::nullopt;
}

std::optional<AgentID> customAgentRuntimeAgentId(CustomAgentRuntime runtime)
{
    switch (runtime) {
    case CustomAgentRuntime::claude:
        return AgentID::claudeCode;
    case CustomAgentRuntime::openAICodex:
        return AgentID::codex;
    // Automatic names no particular agent, so the caller gets no id.
    case CustomAgentRuntime::automatic:
        break;
    }
    return std::nullopt;
}

// Lower-cases the name and joins its runs of letters, numbers and marks with single hyphens: "Code
// Review!" becomes "code-review". Everything else only separates, so leading, trailing and
// repeated separators leave no hyphens.
QString CustomAgent::slug() const
{
    const QString lowered = text::lowered(name);
    QStringList pieces;
    QString piece;
    for (qsizetype i = 0; i < lowered.size();) {
        const char32_t c = lowered.at(i).isHighSurrogate() && i + 1 < lowered.size()
                               ? QChar::surrogateToUcs4(lowered.at(i), lowered.at(i + 1))
                               : lowered.at(i).unicode();
        // A code point above 0xFFFF takes two UTF-16 units, and both have to be copied or skipped
        // together.
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        // Marks count as part of a word, so an "e" followed by a combining accent does not split
        // it.
        if (QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Number_Letter
            || QChar::category(c) == QChar::Number_Other || QChar::isMark(c)) {
            piece += lowered.mid(i, width);
        } else if (!piece.isEmpty()) {
            pieces.append(piece);
            piece.clear();
        }
        i += width;
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    const QString joined = pieces.join(QLatin1Char('-'));
    // A name of only punctuation, such as "!!!", leaves no pieces. The id then stands in, so the
    // slug is never empty.
    if (joined.isEmpty())
        return QStringLiteral("orlo-agent-") + id.toString(QUuid::WithoutBraces).toLower();
    return text::graphemePrefix(joined, 64);
}

// Reports only the first field that is blank after trimming, in the order name, description,
// instructions. No value means the draft can become an agent.
std::optional<QString> CustomAgentDraft::validationMessage() const
{
    if (text::trimmedWhitespaceAndNewlines(name).isEmpty())
        return QStringLiteral("Give this agent a name.");
    if (text::trimmedWhitespaceAndNewlines(description).isEmpty())
        return QStringLiteral("Describe when to use this agent.");
    if (text::trimmedWhitespaceAndNewlines(instructions).isEmpty())
        return QStringLiteral("Write the agent's instructions.");
    return std::nullopt;
}

std::optional<CustomAgent> CustomAgentDraft::makeAgent() const
{
    if (validationMessage())
        return std::nullopt;
    CustomAgent agent;
    // A draft that carries an id keeps it, so saving the result replaces the stored agent. Without
    // one, a fresh id makes it a new entry.
    agent.id = id.value_or(QUuid::createUuid());
    agent.name = text::trimmedWhitespaceAndNewlines(name);
    agent.description = text::trimmedWhitespaceAndNewlines(description);
    agent.instructions = text::trimmedWhitespaceAndNewlines(instructions);
    agent.preferredRuntime = preferredRuntime;
    const QString trimmedModel = text::trimmedWhitespaceAndNewlines(model);
    // A blank model is left unset rather than stored as empty text, which also keeps the key out
    // of the JSON.
    if (!trimmedModel.isEmpty())
        agent.model = trimmedModel;
    return agent;
}

CustomAgentsStore::CustomAgentsStore(QSettings* defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    const QString key = QLatin1String(preferenceKey);
    // With nothing stored yet, the list stays empty and the settings are not touched.
    if (!m_defaults->contains(key))
        return;
    const QVariant stored = m_defaults->value(key);
    Decoded decoded;
    if (stored.typeId() == QMetaType::QByteArray)
        decoded = decode(stored.toByteArray());
    else
        decoded.problems.append(QStringLiteral("the stored value is not data"));
    // The elements that did decode are kept even when others had problems.
    m_agents = std::move(decoded.agents);
    if (decoded.problems.isEmpty())
        return;
    // Kept whole beside the list before anything is written over it.
    const QString aside = key + files::corruptSuffix(QDateTime::currentDateTimeUtc());
    m_defaults->setValue(aside, stored);
    log::failure(log::category("agents"), QStringLiteral("custom agents decode"),
                 decoded.problems.join(QStringLiteral("; ")) + QStringLiteral(" (kept as ") + aside
                     + QStringLiteral(")"));
    // Replaces the stored value with the readable agents alone, so the next start does not report
    // the same problems again.
    write();
}

// Replaces the agent with the same id in its place, or appends it when the id is new.
Status CustomAgentsStore::save(const CustomAgent& agent)
{
    const QList<CustomAgent> before = m_agents;
    bool replaced = false;
    for (CustomAgent& stored : m_agents) {
        if (stored.id == agent.id) {
            stored = agent;
            replaced = true;
        }
    }
    if (!replaced)
        m_agents.append(agent);
    // Memory has to match the settings, so a failed write brings back the earlier list and no
    // signal is sent.
    if (Status written = write(); !written) {
        m_agents = before;
        return written;
    }
    emit agentsChanged();
    return Status::success();
}

// An id that is not in the list still causes a write and can succeed, but sends no signal because
// nothing changed.
Status CustomAgentsStore::remove(const QUuid& id)
{
    const QList<CustomAgent> before = m_agents;
    const qsizetype removed = m_agents.removeIf([&](const CustomAgent& agent) { return agent.id == id; });
    if (Status written = write(); !written) {
        m_agents = before;
        return written;
    }
    if (removed > 0)
        emit agentsChanged();
    return Status::success();
}

void CustomAgentsStore::setCreationRequested(bool requested)
{
    if (m_creationRequested == requested)
        return;
    m_creationRequested = requested;
    emit creationRequestedChanged();
}

Status CustomAgentsStore::write()
{
    const QString key = QLatin1String(preferenceKey);
    // An absent key is told apart from a stored value, so that undoing the write can remove the
    // key instead of leaving an empty value behind.
    const std::optional<QVariant> before = m_defaults->contains(key) ? std::optional(m_defaults->value(key)) : std::nullopt;
    m_defaults->setValue(key, encode(m_agents));
    Status synced = SettingsFile::syncLogged(*m_defaults, QStringLiteral("save custom agents"));
    if (!synced) {
        // Taken back in the settings object too: it keeps what it holds, and
        // the next write of any key would store the refused list.
        if (before)
            m_defaults->setValue(key, *before);
        else
            m_defaults->remove(key);
    }
    return synced;
}

QByteArray CustomAgentsStore::encode(const QList<CustomAgent>& agents)
{
    QJsonArray array;
    for (const CustomAgent& agent : agents) {
        // The id is written in upper case without braces, and QUuid::fromString reads that form
        // back in decodeAgent.
        QJsonObject object{{QStringLiteral("id"), agent.id.toString(QUuid::WithoutBraces).toUpper()},
                           {QStringLiteral("name"), agent.name},
                           {QStringLiteral("description"), agent.description},
                           {QStringLiteral("instructions"), agent.instructions},
                           {QStringLiteral("preferredRuntime"), customAgentRuntimeRawValue(agent.preferredRuntime)}};
        if (agent.model)
            object.insert(QStringLiteral("model"), *agent.model);
        array.append(object);
    }
    return json::encodeCompact(array);
}

// Text that is not an array yields no agents and one problem. Otherwise a bad element is skipped
// on its own: of three with the middle one bad, two agents remain and the problem names element 1,
// counted from zero.
CustomAgentsStore::Decoded CustomAgentsStore::decode(const QByteArray& data)
{
    Decoded decoded;
    Result<QJsonArray> array = json::parseArray(data);
    if (!array) {
        decoded.problems.append(QStringLiteral("the list does not decode: ") + array.reason());
        return decoded;
    }
    for (qsizetype i = 0; i < array->size(); ++i) {
        if (std::optional<CustomAgent> agent = decodeAgent(array->at(i)))
            decoded.agents.append(std::move(*agent));
        else
            decoded.problems.append(QStringLiteral("element %1 does not decode").arg(i));
    }
    return decoded;
}

std::optional<CustomAgent> CustomAgentsStore::decodeAgent(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // A missing key and a value of another type both come back as no value, so neither is mistaken
    // for empty text.
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QJsonValue field = object.value(QLatin1String(key));
        return field.isString() ? std::optional<QString>(field.toString()) : std::nullopt;
    };
    const std::optional<QString> id = text("id");
    const std::optional<QString> name = text("name");
    const std::optional<QString> description = text("description");
    const std::optional<QString> instructions = text("instructions");
    const std::optional<QString> runtime = text("preferredRuntime");
    // Only presence and type are checked here. Blank text passes, since the rule against it
    // belongs to the draft.
    if (!id || !name || !description || !instructions || !runtime)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(*id);
    const std::optional<CustomAgentRuntime> preferred = customAgentRuntimeFromRawValue(*runtime);
    // QUuid::fromString gives a null id for text it can't parse, so malformed ids are refused here
    // along with unknown runtimes.
    if (uuid.isNull() || !preferred)
        return std::nullopt;
    const QJsonValue model = object.value(QStringLiteral("model"));
    // The model may be absent, but if the key is there it must hold a string. A JSON null
    // therefore rejects the whole agent.
    if (!model.isUndefined() && !model.isString())
        return std::nullopt;
    return CustomAgent{uuid, *name, *description, *instructions, *preferred,
                       model.isString() ? std::optional<QString>(model.toString()) : std::nullopt};
}

} // namespace orlo
