/*
 * Decodes the release list, orders versions and decides which notes belong to an upgrade. Decoding
 * is all or nothing: a bad item fails its category, the category its note, and the note the whole
 * list, so the other functions work on complete notes. Versions are looked up by exact text but
 * ordered by their numbers, through ordinal and isOlder. versionToAnnounce yields a previous and a
 * current version in the form spanning takes.
 */
#include "OrloCore/Releases/ReleaseNote.h"

#include "OrloCore/Foundation/SettingsFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>

namespace orlo {

namespace {

std::optional<ReleaseNote::Category> decodeCategory(const QJsonValue& value)
{
    // A value that is not an object converts to an empty one, so the lookups below find nothing
    // and the type checks can be made together.
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value(QStringLiteral("name")), items = object.value(QStringLiteral("items"));
    if (!value.isObject() || !name.isString() || !items.isArray())
        return std::nullopt;
    ReleaseNote::Category category{name.toString(), {}};
    for (const QJsonValue& item : items.toArray()) {
        if (!item.isString())
            return std::nullopt;
        category.items.append(item.toString());
    }
    return category;
}

std::optional<ReleaseNote> decodeNote(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue version = object.value(QStringLiteral("version")), build = object.value(QStringLiteral("build")),
                     date = object.value(QStringLiteral("date")), categories = object.value(QStringLiteral("categories"));
    if (!value.isObject() || !version.isString() || !build.isDouble() || !date.isString() || !categories.isArray())
        return std::nullopt;
    const double number = build.toDouble();
    // Refuses a build number with a fraction: 12.5 is cut to 12, which no longer equals it.
    if (number != double(qint64(number)))
        return std::nullopt;
    ReleaseNote note{version.toString(), qint64(number), date.toString(), {}};
    for (const QJsonValue& item : categories.toArray()) {
        const std::optional<ReleaseNote::Category> category = decodeCategory(item);
        if (!category)
            return std::nullopt;
        note.categories.append(*category);
    }
    return note;
}

// Accepts an optional sign followed by ASCII digits. The characters are checked first because
// toLongLong alone would also take surrounding white space; after that check, it fails only on a
// number too large for 64 bits.
std::optional<qint64> parseInteger(QStringView piece)
{
    qsizetype at = 0;
    if (!piece.isEmpty() && (piece[0] == QLatin1Char('+') || piece[0] == QLatin1Char('-')))
        at = 1;
    if (at == piece.size())
        return std::nullopt;
    for (qsizetype i = at; i < piece.size(); ++i) {
        if (piece[i] < QLatin1Char('0') || piece[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

QList<ReleaseNote> ReleaseNote::decodeList(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray())
        return {};
    QList<ReleaseNote> notes;
    for (const QJsonValue& value : document.array()) {
        const std::optional<ReleaseNote> note = decodeNote(value);
        if (!note)
            return {};
        notes.append(*note);
    }
    return notes;
}

std::optional<QList<qint64>> ReleaseNote::ordinal(const QString& version)
{
    QStringView text(version);
    // One leading v is dropped, so v1.4.2 gives 1, 4, 2. A version such as 1.4-beta has no
    // ordinal, because its second piece is not a number.
    if (text.startsWith(QLatin1Char('v')))
        text = text.mid(1);
    QList<qint64> components;
    for (const QStringView piece : text.split(QLatin1Char('.'))) {
        const std::optional<qint64> value = parseInteger(piece);
        if (!value)
            return std::nullopt;
        components.append(*value);
    }
    return components;
}

bool ReleaseNote::isOlder(const QList<qint64>& a, const QList<qint64>& b)
{
    // The first differing component decides: 1.9 is older than 1.10 because 9 is less than 10 as a
    // number. With missing parts read as 0, neither of 2 and 2.0 is older.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 left = a.value(i, 0), right = b.value(i, 0);
        if (left != right)
            return left < right;
    }
    return false;
}

std::optional<ReleaseNote> ReleaseNote::matching(const QString& version, const QList<ReleaseNote>& notes)
{
    for (const ReleaseNote& note : notes) {
        if (note.version == version)
            return note;
    }
    return std::nullopt;
}

QList<ReleaseNote> ReleaseNote::spanning(const std::optional<QString>& previous, const QString& current,
                                         const QList<ReleaseNote>& notes)
{
    // Without a note for the running version nothing is shown, even if the list has notes for
    // versions in between.
    const std::optional<ReleaseNote> currentNote = matching(current, notes);
    if (!currentNote)
        return {};
    const std::optional<QList<qint64>> from = previous ? ordinal(*previous) : std::nullopt;
    const std::optional<QList<qint64>> to = ordinal(current);
    // Covers a first start, a version without an ordinal, the same version again and a step back
    // to an older one: none of these gives a range to collect.
    if (!from || !to || !isOlder(*from, *to))
        return {*currentNote};
    QList<std::pair<QList<qint64>, ReleaseNote>> kept;
    for (const ReleaseNote& note : notes) {
        const std::optional<QList<qint64>> at = ordinal(note.version);
        // The range leaves out previous and includes current: from 1.2 to 1.4, notes for 1.2, 1.3,
        // 1.4 and 1.5 leave 1.3 and 1.4. Notes whose version has no ordinal are skipped.
        if (at && isOlder(*from, *at) && !isOlder(*to, *at))
            kept.append({*at, note});
    }
    // The arguments are swapped to put the newest first. The stable sort keeps equal versions,
    // such as 2.0 and v2.0, in the order of the list.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return isOlder(b.first, a.first); });
    QList<ReleaseNote> result;
    for (const auto& entry : kept)
        result.append(entry.second);
    return result;
}

std::optional<ReleaseNotesStore::Announcement> ReleaseNotesStore::versionToAnnounce(const QString& currentVersion)
{
    // The old value has to be read before the next line replaces it. As the new one is stored at
    // once, a second call with the same version announces nothing.
    const QVariant stored = m_settings->value(lastSeenVersionKey);
    m_settings->setValue(lastSeenVersionKey, currentVersion);
    SettingsFile::syncLogged(*m_settings, QStringLiteral("save the last seen version"));
    // On a first start nothing is stored, so the variant holds no string and nothing is announced.
    // The texts are compared, not their order, so a step back to an older version is announced
    // too.
    if (stored.typeId() == QMetaType::QString && stored.toString() != currentVersion)
        return Announcement{stored.toString(), currentVersion};
    return std::nullopt;
}

} // namespace orlo
