/*
 * Keeps the latest failed sign-in per key and turns the map into a stable JSON document and back.
 * Equality, hashing and sorting of keys go through the same canonical form of the directory, so
 * they have to change together. record() is the one way in, for callers and for entries read from
 * a document alike, so its rule on times also settles duplicates. Writing runs from
 * sortedEntries() through toJson() to encodeDocument(); reading runs from decodeDocument() through
 * fromJson().
 */
#include "LoginFailureLedger.h"

#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/Text.h"

#include <QJsonArray>

#include <algorithm>

namespace orlo {

namespace {

// Composed form, so that "é" as one code point and as "e" plus a combining accent become the same
// text.
QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Absent and empty give the same text here; the sort tells them apart by a later test.
QString canonicalDirectory(const LoginKey& key)
{
    return key.configDir ? canonical(*key.configDir) : QString();
}

} // namespace

bool LoginKey::operator==(const LoginKey& other) const
{
    if (agentId != other.agentId || configDir.has_value() != other.configDir.has_value())
        return false;
    if (!configDir)
        return true;
    // The plain comparison comes first and spares two normalisations when the texts are identical.
    return *configDir == *other.configDir || canonical(*configDir) == canonical(*other.configDir);
}

// Must hash the canonical text, not the stored one: keys that compare equal need equal hashes, or
// a lookup would miss an entry stored under the other Unicode form.
size_t qHash(const LoginKey& key, size_t seed) noexcept
{
    seed = qHashMulti(seed, key.agentId, key.configDir.has_value());
    if (key.configDir)
        seed = ::qHash(canonical(*key.configDir), seed);
    return seed;
}

void LoginFailureLedger::record(const LoginKey& key, const QDateTime& at, const QString& panelId)
{
    // An equal time keeps the stored failure with its panel, and an older one arriving late cannot
    // replace a newer.
    const auto existing = m_failures.constFind(key);
    if (existing != m_failures.constEnd() && existing->failedAt >= at)
        return;
    m_failures.insert(key, LoginFailure{at, panelId});
}

void LoginFailureLedger::clear(const LoginKey& key)
{
    m_failures.remove(key);
}

bool LoginFailureLedger::clearIfRefreshed(const LoginKey& key, const std::optional<QDateTime>& lastRefresh)
{
    const auto existing = m_failures.constFind(key);
    // An absent or invalid refresh time proves nothing, so the failure stays.
    if (existing == m_failures.constEnd() || !lastRefresh || !lastRefresh->isValid())
        return false;
    if (!(*lastRefresh > existing->failedAt))
        return false;
    m_failures.remove(key);
    return true;
}

bool LoginFailureLedger::isExpired(const LoginKey& key) const
{
    return m_failures.contains(key);
}

QList<LoginFailureLedger::Entry> LoginFailureLedger::sortedEntries() const
{
    QList<Entry> entries;
    entries.reserve(m_failures.size());
    for (auto it = m_failures.cbegin(); it != m_failures.cend(); ++it)
        entries.append(Entry{it.key(), it.value()});
    // QHash gives no fixed iteration order, so the sort alone makes the output repeatable.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (const int byAgent = text::compareCodePoints(rawValue(a.key.agentId), rawValue(b.key.agentId)))
            return byAgent < 0;
        if (const int byDirectory = text::compareCodePoints(canonicalDirectory(a.key), canonicalDirectory(b.key)))
            return byDirectory < 0;
        // Absent before empty, so that equal ledgers always write the same bytes.
        return !a.key.configDir.has_value() && b.key.configDir.has_value();
    });
    return entries;
}

QJsonObject LoginFailureLedger::toJson() const
{
    QJsonArray array;
    for (const Entry& entry : sortedEntries()) {
        QJsonObject key{{QStringLiteral("agentId"), rawValue(entry.key.agentId)}};
        // Left out for an absent directory, so that it stays distinct from an empty one, which is
        // written as "".
        if (entry.key.configDir)
            key.insert(QStringLiteral("configDir"), *entry.key.configDir);
        const QJsonObject failure{
            {QStringLiteral("failedAt"), text::formatIso8601(entry.failure.failedAt)},
            {QStringLiteral("panelId"), entry.failure.panelId},
        };
        array.append(QJsonObject{{QStringLiteral("failure"), failure}, {QStringLiteral("key"), key}});
    }
    return QJsonObject{{QStringLiteral("failures"), array}};
}

QByteArray LoginFailureLedger::encodeDocument() const
{
    const QByteArray pretty = json::encodePretty(toJson());
    // Two spaces of indentation per level, and slashes escaped. A line's leading
    // blanks are always indentation and a "/" can only stand inside a string, so
    // both are safe to rewrite on the encoded text.
    QByteArray result;
    result.reserve(pretty.size() + pretty.size() / 8);
    bool atLineStart = true;
    int leading = 0;
    for (char c : pretty) {
        if (atLineStart && c == ' ') {
            ++leading;
            continue;
        }
        if (atLineStart) {
            // Halves the indentation: 4 blanks become 2, 8 become 4. It is written only once the
            // line's first other character arrives, since only then is the count complete.
            result.append(QByteArray((leading + 1) / 2, ' '));
            atLineStart = false;
            leading = 0;
        }
        if (c == '/')
            result.append("\\/");
        else
            result.append(c);
        if (c == '\n')
            atLineStart = true;
    }
    return result;
}

Result<LoginFailureLedger> LoginFailureLedger::fromJson(const QJsonObject& document)
{
    json::ObjectReader reader(document);
    LoginFailureLedger ledger;
    reader.forEach(QStringLiteral("failures"), true, [&](json::ObjectReader& element) {
        json::ObjectReader keyReader = element.child(element.requiredObject(QStringLiteral("key")), QStringLiteral("key"));
        json::ObjectReader failureReader = element.child(element.requiredObject(QStringLiteral("failure")), QStringLiteral("failure"));
        const QString agentRaw = keyReader.requiredString(QStringLiteral("agentId"));
        const std::optional<QString> configDir = keyReader.optionalString(QStringLiteral("configDir"));
        const QString failedAtText = failureReader.requiredString(QStringLiteral("failedAt"));
        const QString panelId = failureReader.requiredString(QStringLiteral("panelId"));
        // Stops before the texts are interpreted, so a malformed member is not reported a second
        // time as an unknown agent or a bad date.
        if (!element.ok())
            return;
        const std::optional<AgentID> agent = agentIDFromRawValue(agentRaw);
        if (!agent) {
            keyReader.fail(QStringLiteral("agentId"), QStringLiteral("names no known agent"));
            return;
        }
        const std::optional<QDateTime> failedAt = text::parseIso8601(failedAtText);
        if (!failedAt) {
            failureReader.fail(QStringLiteral("failedAt"), QStringLiteral("is not an ISO 8601 date-time"));
            return;
        }
        // Later wins; on equal times the entry read first stays.
        ledger.record(LoginKey{*agent, configDir}, *failedAt, panelId);
    });
    // One bad element rejects everything: the entries recorded so far are dropped with the local
    // ledger.
    if (!reader.ok())
        return Result<LoginFailureLedger>::failure(reader.error());
    return ledger;
}

Result<LoginFailureLedger> LoginFailureLedger::decodeDocument(const QByteArray& data)
{
    const Result<QJsonObject> document = json::parseObject(data);
    if (!document)
        return Result<LoginFailureLedger>::failure(document.reason());
    return fromJson(*document);
}

} // namespace orlo
