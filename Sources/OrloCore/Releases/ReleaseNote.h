#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QSettings;

namespace orlo {

// One release of the application as releases.json lists it.
struct ReleaseNote {
    struct Category {
        QString name;
        QStringList items;
        bool operator==(const Category&) const = default;
    };

    QString version; // as shown, optionally with a leading "v"; also its identity
    qint64 build = 0;
    QString date; // as written, never parsed
    QList<Category> categories;

    // The whole file, or an empty list when any entry does not decode.
    static QList<ReleaseNote> decodeList(const QByteArray& json);
    // The numeric components of a version ("1.4.2", "v2.0"); none when a
    // piece is empty or not an integer.
    static std::optional<QList<qint64>> ordinal(const QString& version);
    // Component by component, a missing one counting as 0.
    static bool isOlder(const QList<qint64>& a, const QList<qint64>& b);
    // The first note whose version text is exactly this one.
    static std::optional<ReleaseNote> matching(const QString& version, const QList<ReleaseNote>& notes);
    // The notes after previous up to current, newest first; only the current
    // note without a usable previous version, none without a current note.
    static QList<ReleaseNote> spanning(const std::optional<QString>& previous, const QString& current,
                                       const QList<ReleaseNote>& notes);

    bool operator==(const ReleaseNote&) const = default;
};

// Decides once per start whether the user is told the version changed.
class ReleaseNotesStore {
public:
    static inline const QString lastSeenVersionKey = QStringLiteral("releaseNotes.lastSeenVersion");

    struct Announcement {
        QString previous;
        QString current;
        bool operator==(const Announcement&) const = default;
    };

    explicit ReleaseNotesStore(QSettings* settings) : m_settings(settings) {}
    // Records the running version; the pair when a different one ran before.
    std::optional<Announcement> versionToAnnounce(const QString& currentVersion);

private:
    QSettings* m_settings;
};

} // namespace orlo
