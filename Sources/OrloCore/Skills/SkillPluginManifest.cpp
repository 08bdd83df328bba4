/*
 * Reads an agent's plug-in manifest and collects the install paths it names into a set. Parsing is
 * all or nothing: the first part of the wrong shape ends it without a result, so a caller never
 * gets half a list.
 */
#include "OrloCore/Skills/SkillPluginManifest.h"

#include "OrloCore/Skills/SkillFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace orlo {

std::optional<QSet<QString>> SkillPluginManifest::installPaths(const QString& pluginRoot)
{
    // A manifest is a few kilobytes; anything past 16 MiB is not one.
    const std::optional<QByteArray> data
        = SkillFiles::readRegularFilePrefix(pluginRoot + QStringLiteral("/installed_plugins.json"), 16 * 1024 * 1024);
    if (!data)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // A missing "plugins" key gives an undefined value, which fails the object test and ends like
    // a wrong type. An empty object passes and yields an empty set, which is distinct from no
    // result.
    const QJsonValue plugins = document.object().value(QStringLiteral("plugins"));
    if (!plugins.isObject())
        return std::nullopt;
    QSet<QString> paths;
    const QJsonObject all = plugins.toObject();
    for (auto plugin = all.begin(); plugin != all.end(); ++plugin) {
        if (!plugin->isArray())
            return std::nullopt;
        for (const QJsonValue& entry : plugin->toArray()) {
            if (!entry.isObject())
                return std::nullopt;
            const QJsonObject object = entry.toObject();
            if (!object.contains(QStringLiteral("installPath")))
                continue;
            // An absent or null path skips just this entry, while a number or a list here rejects
            // the manifest.
            const QJsonValue path = object.value(QStringLiteral("installPath"));
            if (path.isNull())
                continue;
            if (!path.isString())
                return std::nullopt;
            paths.insert(path.toString());
        }
    }
    return paths;
}

} // namespace orlo
