/*
 * Loads and saves the ledger of login failures and reads the time of Codex's last credential
 * refresh. Reads share one bounded helper and turn a failure into an empty ledger or no value, so
 * callers get no reason; only saving reports one.
 */
#include "LoginFailureFile.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orlo::LoginFailureFile {

namespace {

// The ledger and the agent's credentials: regular files (through a link),
// never waited on, bounded.
std::optional<QByteArray> readFile(const QString& path)
{
    Result<QByteArray> data = files::readRegularFile(path, json::maxFileBytes, files::Links::follow);
    if (!data)
        return std::nullopt;
    return std::move(*data);
}

} // namespace

LoginFailureLedger load(const QString& path)
{
    const auto data = readFile(path);
    if (!data)
        return {};
    auto ledger = LoginFailureLedger::decodeDocument(*data);
    // Content that cannot be decoded counts the same as a missing file, so a later save of this
    // ledger replaces it.
    return ledger ? *ledger : LoginFailureLedger{};
}

Status save(const LoginFailureLedger& ledger, const QString& path)
{
    // A relative path is resolved against the current directory before its folder is checked.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        return Status::failure(QStringLiteral("the folder %1 does not exist").arg(folder));
    return files::writeAtomically(path, ledger.encodeDocument());
}

std::optional<QDateTime> codexLastRefresh(const std::optional<QString>& configDir)
{
    const QString folder = configDir.value_or(QDir::homePath() + QStringLiteral("/.codex"));
    const auto data = readFile(folder + QStringLiteral("/auth.json"));
    if (!data)
        return std::nullopt;
    const auto object = json::parseObject(*data);
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(QStringLiteral("last_refresh"));
    // A number, null or missing key yields no value; only text goes on to the date parser.
    if (!value.isString())
        return std::nullopt;
    return text::parseIso8601(value.toString());
}

} // namespace orlo::LoginFailureFile
