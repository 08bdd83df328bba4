#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Foundation/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orlo {

// One account identity of one agent program: the agent and the configuration
// directory it ran with (absent: the agent's default directory). Directories are
// compared as text, canonically equivalent Unicode forms being equal, without any
// path normalisation: a trailing slash, letter case, a tilde or a symbolic link
// make another key, and an absent directory differs from the empty one.
struct LoginKey {
    AgentID agentId = AgentID::claudeCode;
    std::optional<QString> configDir;

    bool operator==(const LoginKey& other) const;
};

size_t qHash(const LoginKey& key, size_t seed = 0) noexcept;

// One failed sign-in seen in an agent panel.
struct LoginFailure {
    QDateTime failedAt;
    QString panelId;

    bool operator==(const LoginFailure&) const = default;
};

// The most recent failed sign-in per key. Kept in "login-failures.json":
//   {"failures": [{"failure": {"failedAt": "2025-03-04T09:15:27Z", "panelId": "…"},
//                  "key": {"agentId": "codex", "configDir": "\/path"}}]}
// Entries are sorted by agent and directory; times are written in UTC to the
// whole second.
class LoginFailureLedger {
public:
    // The coding form of one element of the map.
    struct Entry {
        LoginKey key;
        LoginFailure failure;
        bool operator==(const Entry&) const = default;
    };

    LoginFailureLedger() = default;

    const QHash<LoginKey, LoginFailure>& failures() const { return m_failures; }

    // Stores the failure unless the key holds one at the same time or later.
    void record(const LoginKey& key, const QDateTime& at, const QString& panelId);
    // Removes the key's failure, if any.
    void clear(const LoginKey& key);
    // Removes the key's failure when lastRefresh is strictly later than it;
    // returns whether one was removed.
    bool clearIfRefreshed(const LoginKey& key, const std::optional<QDateTime>& lastRefresh);
    // Whether the key holds a failure, whatever its age.
    bool isExpired(const LoginKey& key) const;

    // The entries in the order they are written: by the agent's raw value, then
    // by the directory (absent counting as empty), in code point order of the
    // canonical forms.
    QList<Entry> sortedEntries() const;

    // The document as an object, and as the file's bytes: pretty-printed with
    // sorted keys and slashes written as "\/".
    QJsonObject toJson() const;
    QByteArray encodeDocument() const;
    // Any malformed member fails the whole document. Of entries with equal keys
    // the later time wins, the first on equal times.
    static Result<LoginFailureLedger> fromJson(const QJsonObject& document);
    static Result<LoginFailureLedger> decodeDocument(const QByteArray& data);

    bool operator==(const LoginFailureLedger&) const = default;

private:
    QHash<LoginKey, LoginFailure> m_failures;
};

} // namespace orlo
