/*
 * Finds the e-mail address of a signed-in account by digging through JSON that the agent keeps on
 * disk. The agent picks the route: one file holds the address as plain text two levels down, the
 * other holds a token whose middle piece has to be decoded first. Both routes share the same
 * two-level lookup, and each step that fails ends in an absent result, so a caller can't tell a
 * missing file from a malformed one.
 */
#include "OrloShell/Accounts/AccountIdentityReader.h"

#include "OrloCore/Foundation/Json.h"

#include <QDir>

namespace orlo::AccountIdentityReader {

namespace {

// The string at parent.key.field; none when either level is absent or when a
// listed key holds another type.
std::optional<QString> nestedString(const QJsonObject& root, const QString& key, const QString& field)
{
    json::ObjectReader reader(root);
    const auto object = reader.optionalObject(key);
    std::optional<QString> value;
    if (object) {
        json::ObjectReader child = reader.child(*object, key);
        value = child.optionalString(field);
    }
    // Checked once both levels have been read, because a wrong type in either one voids the
    // lookup.
    if (!reader.ok())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QString> email(AgentID agent, const std::optional<QString>& configDir)
{
    switch (agent) {
    case AgentID::claudeCode:
        return claudeEmail(configDir);
    case AgentID::codex:
        return codexEmail(configDir);
    }
    return std::nullopt;
}

std::optional<QString> claudeEmail(const std::optional<QString>& configDir)
{
    // The default here is the home folder itself, while a given configDir holds the file directly
    // inside it.
    const QString path = configDir.value_or(QDir::homePath()) + QStringLiteral("/.claude.json");
    const auto root = json::readObjectFile(path);
    if (!root)
        return std::nullopt;
    return nestedString(*root, QStringLiteral("oauthAccount"), QStringLiteral("emailAddress"));
}

std::optional<QString> codexEmail(const std::optional<QString>& configDir)
{
    const QString folder = configDir.value_or(QDir::homePath() + QStringLiteral("/.codex"));
    const auto root = json::readObjectFile(folder + QStringLiteral("/auth.json"));
    if (!root)
        return std::nullopt;
    const auto token = nestedString(*root, QStringLiteral("tokens"), QStringLiteral("id_token"));
    if (!token)
        return std::nullopt;
    return jwtEmailClaim(*token);
}

std::optional<QString> jwtEmailClaim(const QString& token)
{
    const QStringList pieces = token.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    // The payload is base64url without padding, while the decoder is called with the standard
    // alphabet, so the two differing characters are swapped back and the length is filled up to a
    // multiple of four: 10 characters get two "=" and become 12.
    QString payload = pieces[1];
    payload.replace(u'-', u'+').replace(u'_', u'/');
    while (payload.size() % 4 != 0)
        payload.append(u'=');
    const auto decoded =
        QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Characters outside Latin-1 become "?" above, which the strict decoder refuses.
    if (!decoded)
        return std::nullopt;
    const auto claims = json::parseObject(*decoded);
    if (!claims.ok())
        return std::nullopt;
    json::ObjectReader reader(*claims);
    const auto address = reader.optionalString(QStringLiteral("email"));
    if (!reader.ok())
        return std::nullopt;
    return address;
}

} // namespace orlo::AccountIdentityReader
