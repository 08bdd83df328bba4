/*
 * Converts the notification preferences to and from compact JSON and keeps the current value in
 * step with the settings. Decoding is all or nothing: a missing or null key keeps its default, but
 * one value of the wrong type rejects the whole document, and load() then returns the defaults.
 * The setters normalize the screen name and the nudges, and decode() goes through them so that
 * stored values obey the same limits. The store loads once when constructed; after that,
 * setPrefs() replaces, saves and announces the value, in that order.
 */
#include "NotificationPrefs.h"

#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/SettingsFile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>

namespace orlo {

namespace {

// Reads a flat array that alternates kind name and boolean, so four elements make two pairs. An
// odd length, an unknown name or a non-boolean rejects the whole map. A repeated kind takes its
// last value, and an empty array gives an empty map, which counts as everything on.
std::optional<QHash<InboxRow::Kind, bool>> decodeKindMap(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.size() % 2 != 0)
        return std::nullopt;
    QHash<InboxRow::Kind, bool> map;
    for (qsizetype i = 0; i < array.size(); i += 2) {
        const auto kind = array[i].isString() ? InboxRow::kindFromName(array[i].toString()) : std::nullopt;
        if (!kind || !array[i + 1].isBool())
            return std::nullopt;
        map.insert(*kind, array[i + 1].toBool());
    }
    return map;
}

// Walks allKinds() instead of the hash, whose iteration order is not fixed, so equal maps encode
// to the same bytes. A kind missing from the map is left out and is missing again after decoding.
QJsonArray encodeKindMap(const QHash<InboxRow::Kind, bool>& map)
{
    QJsonArray array;
    for (InboxRow::Kind kind : InboxRow::allKinds()) {
        if (const auto it = map.constFind(kind); it != map.constEnd()) {
            array.append(InboxRow::kindName(kind));
            array.append(*it);
        }
    }
    return array;
}

// A name of nothing but spaces becomes none, so it is never stored as a screen to look for.
std::optional<QString> trimmedName(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    const QString trimmed = name->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

} // namespace

QString notchDetailName(NotchDetail detail)
{
    return detail == NotchDetail::clean ? QStringLiteral("clean") : QStringLiteral("detailed");
}

QHash<InboxRow::Kind, bool> NotificationPrefs::allOn()
{
    QHash<InboxRow::Kind, bool> map;
    for (InboxRow::Kind kind : InboxRow::allKinds())
        map.insert(kind, true);
    return map;
}

void NotificationPrefs::setNotchScreenName(const std::optional<QString>& name)
{
    storedScreenName = trimmedName(name);
}

void NotificationPrefs::setNotchWidthNudge(double points)
{
    // Values outside the range move to the nearest end: 100 becomes 80 and -50 becomes -40.
    storedWidthNudge = std::clamp(points, -40.0, 80.0);
}

void NotificationPrefs::setNotchHeightNudge(double points)
{
    storedHeightNudge = std::clamp(points, -8.0, 12.0);
}

std::optional<NotificationPrefs> NotificationPrefs::decode(const QByteArray& data)
{
    const Result<QJsonObject> parsed = json::parseObject(data);
    if (!parsed.ok())
        return std::nullopt;
    const QJsonObject object = parsed.value();
    NotificationPrefs prefs;
    // The readers below clear this flag instead of returning early; it is checked once at the end,
    // so a partly filled value never leaves the function.
    bool ok = true;
    const auto present = [&](const char* key) {
        return object.contains(QLatin1String(key)) && !object.value(QLatin1String(key)).isNull();
    };
    const auto readBool = [&](const char* key, bool& field) {
        if (!present(key))
            return;
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isBool())
            field = value.toBool();
        else
            ok = false;
    };
    // Returns 0 for a missing key, which equals the default nudge, so the setters can be called
    // without checking for the key first.
    const auto readNumber = [&](const char* key) -> double {
        if (!present(key))
            return 0;
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isDouble()) {
            ok = false;
            return 0;
        }
        return value.toDouble();
    };
    readBool("attentionEnabled", prefs.attentionEnabled);
    readBool("muted", prefs.muted);
    readBool("turnFinishedSound", prefs.turnFinishedSound);
    readBool("agentReadySound", prefs.agentReadySound);
    readBool("agentExitedSound", prefs.agentExitedSound);
    if (present("notchDetail")) {
        const QJsonValue value = object.value(QLatin1String("notchDetail"));
        if (value == QLatin1String("clean"))
            prefs.notchDetail = NotchDetail::clean;
        else if (value == QLatin1String("detailed"))
            prefs.notchDetail = NotchDetail::detailed;
        else
            ok = false;
    }
    // Each pair points at a field of prefs, so a decoded map is written straight into it. An
    // absent key leaves that field all on.
    for (const auto& [key, field] : {std::pair{"notify", &prefs.notify}, std::pair{"sound", &prefs.sound}}) {
        if (!present(key))
            continue;
        if (auto map = decodeKindMap(object.value(QLatin1String(key))))
            *field = *map;
        else
            ok = false;
    }
    if (present("notchScreenName")) {
        const QJsonValue value = object.value(QLatin1String("notchScreenName"));
        if (value.isString())
            prefs.setNotchScreenName(value.toString());
        else
            ok = false;
    }
    // A number out of range is clamped, not rejected: a stored width nudge of 200 is read as 80.
    prefs.setNotchWidthNudge(readNumber("notchWidthNudge"));
    prefs.setNotchHeightNudge(readNumber("notchHeightNudge"));
    if (!ok)
        return std::nullopt;
    return prefs;
}

QByteArray NotificationPrefs::encode() const
{
    QJsonObject object{{"attentionEnabled", attentionEnabled},
                       {"muted", muted},
                       {"notify", encodeKindMap(notify)},
                       {"sound", encodeKindMap(sound)},
                       {"turnFinishedSound", turnFinishedSound},
                       {"agentReadySound", agentReadySound},
                       {"agentExitedSound", agentExitedSound},
                       {"notchDetail", notchDetailName(notchDetail)},
                       {"notchWidthNudge", storedWidthNudge},
                       {"notchHeightNudge", storedHeightNudge}};
    // The key is left out when no screen is chosen, which decode() reads back as none.
    if (storedScreenName)
        object.insert(QStringLiteral("notchScreenName"), *storedScreenName);
    return json::encodeCompact(object);
}

NotificationPrefs NotificationPrefs::load(const QSettings& settings)
{
    const QVariant stored = settings.value(QLatin1String(settingsKey));
    // A missing entry has neither of these types and so gives the defaults. Text is accepted as
    // well as bytes, since toByteArray() converts it to UTF-8.
    if (stored.typeId() != QMetaType::QByteArray && stored.typeId() != QMetaType::QString)
        return {};
    return decode(stored.toByteArray()).value_or(NotificationPrefs{});
}

Status NotificationPrefs::save(QSettings& settings) const
{
    settings.setValue(QLatin1String(settingsKey), encode());
    return SettingsFile::syncLogged(settings, QStringLiteral("save the notification settings"));
}

// The settings are dereferenced during initialization, so the pointer must not be null.
NotificationPrefsStore::NotificationPrefsStore(QSettings* settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_prefs(NotificationPrefs::load(*settings))
{
}

Status NotificationPrefsStore::setPrefs(const NotificationPrefs& prefs)
{
    if (prefs == m_prefs)
        return Status::success();
    // The new value is in place before the signal, so a handler that calls prefs() sees it. It
    // stays in effect even when saving fails; the returned status is the only sign of that here.
    m_prefs = prefs;
    Status saved = m_prefs.save(*m_settings);
    emit prefsChanged();
    return saved;
}

} // namespace orlo
