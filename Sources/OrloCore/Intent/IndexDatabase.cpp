#include "IndexDatabase.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/Sqlite.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sqlite3.h>

#include <limits>

namespace orlo {

namespace {

const QLoggingCategory& logCategory()
{
    return log::category("intent");
}

QString damageMarker(const QString& path)
{
    return path + QStringLiteral(".damaged");
}

quint32 bigEndian32(const QByteArray& bytes, int offset)
{
    return (quint32(quint8(bytes[offset])) << 24) | (quint32(quint8(bytes[offset + 1])) << 16)
           | (quint32(quint8(bytes[offset + 2])) << 8) | quint32(quint8(bytes[offset + 3]));
}

// A file shorter than its header says (a full disk, an interrupted copy).
// Only the header is read.
bool isTruncated(const QString& path)
{
    QFile file;
    if (!files::openRegularFile(file, path, files::Links::follow))
        return false;
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith("SQLite format 3"))
        return false; // SQLite itself says what is wrong
    quint32 pageSize = (quint32(quint8(header[16])) << 8) | quint32(quint8(header[17]));
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = bigEndian32(header, 28);
    // The page count is only valid when the change counter matches the
    // number it was written for.
    if (pages == 0 || bigEndian32(header, 24) != bigEndian32(header, 92))
        return false;
    return file.size() < qint64(pages) * pageSize;
}

// An existing file is damaged when an earlier run found damage in it, when
// it is cut short, or when the user's tables do not read whole; checked
// without changing the file (a read-only connection neither recovers nor
// checkpoints its log). Damage in the session index's own tables is found as
// they are read.
bool fileDamaged(const QString& path)
{
    if (QFileInfo::exists(damageMarker(path)) || isTruncated(path))
        return true;
    sqlite::StoreError error;
    auto db = sqlite::Database::openReadOnly(path, IntentStore::busyTimeoutMs, error);
    if (!db)
        return false; // the index's own opening tells what is wrong
    return TableSalvaging::hasDamage(*db, IndexDatabase::userTables());
}

// The schema version of an existing file (0 for a new file, or one written
// before versions were kept); none when it cannot be read.
std::optional<int> fileSchemaVersion(const QString& path)
{
    if (!QFileInfo::exists(path))
        return 0;
    sqlite::StoreError error;
    auto db = sqlite::Database::openReadOnly(path, IntentStore::busyTimeoutMs, error);
    if (!db)
        return std::nullopt;
    sqlite::Statement version(*db, "PRAGMA user_version;");
    if (version.step() != SQLITE_ROW)
        return std::nullopt;
    return int(version.integer(0));
}

void recordSchemaVersion(const QString& path)
{
    sqlite::StoreError error;
    auto db = sqlite::Database::open(path, IntentStore::busyTimeoutMs, error);
    if (!db) {
        log::failure(logCategory(), QStringLiteral("Recording the schema version"), error.message);
        return;
    }
    const QByteArray sql = "PRAGMA user_version = " + QByteArray::number(IndexDatabase::schemaVersion) + ";";
    if (const Status recorded = db->execute(sql.constData()); !recorded)
        log::failure(logCategory(), QStringLiteral("Recording the schema version"), recorded.reason());
}

void salvage(const QString& copy, const QString& path, IndexDatabaseOpening& opening)
{
    sqlite::StoreError error;
    auto source = sqlite::Database::openReadOnly(copy, IntentStore::busyTimeoutMs, error);
    auto target = sqlite::Database::open(path, IntentStore::busyTimeoutMs, error);
    if (!source || !target) {
        opening.salvageFailure = error.message;
        return;
    }
    // Without it SQLite refuses the schema of a file cut short (its tables'
    // root pages lie past the end) and nothing could be read.
    (void)source->execute("PRAGMA writable_schema=ON;");
    auto copied = TableSalvaging::copy(*source, *target, IndexDatabase::userTables());
    if (!copied) {
        opening.salvageFailure = copied.reason();
        return;
    }
    opening.salvaged = *copied;
    for (const TableSalvage& table : std::as_const(opening.salvaged)) {
        if (table.failure)
            log::failure(logCategory(), QStringLiteral("Copying %1 out of the damaged database").arg(table.table),
                         *table.failure);
    }
}

// A file of a newer Orlo is read, never changed: its layout may differ in
// ways this version does not know. Sessions come from the transcripts into
// memory for this run.
void openNewer(const QString& path, int version, IndexDatabaseOpening& opening)
{
    opening.newerSchema = version;
    SessionIndexError indexError;
    opening.sessionIndex = SessionIndex::open(QStringLiteral(":memory:"), indexError);
    IntentStore::Opening intent = IntentStore::openOrEmpty(path, IntentStore::Access::readOnly);
    opening.intentStore = intent.store;
    opening.intentInMemory = intent.fellBackToEmpty;
    opening.intentFailure = intent.failure;
    PanelMessageStoreError messageError;
    opening.messageStore = PanelMessageStore::open(path, messageError, true);
    if (!opening.messageStore)
        opening.messageFailure = messageError;
    log::info(logCategory(), QStringLiteral("%1 has schema version %2, newer than %3: opened read-only")
                                 .arg(path)
                                 .arg(version)
                                 .arg(IndexDatabase::schemaVersion));
}

const QStringList& companionSuffixes()
{
    static const QStringList suffixes{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    return suffixes;
}

// SQLite opens the file and its companions as they come: a FIFO under one of
// the names holds it for good, a folder or device fails it. What is not a
// regular file holds nothing of the user's and is moved aside, the
// companions with a file that is not one (they belong to no database then).
// True when the names are clear.
bool setAsideNotRegular(const QString& path, const QDateTime& now, IndexDatabaseOpening& opening)
{
    constexpr qint64 anySize = std::numeric_limits<qint64>::max();
    const std::optional<QString> fileReason = files::notRegularReason(path, anySize, files::Links::follow);
    for (const QString& suffix : QStringList{QString()} + companionSuffixes()) {
        const QString name = path + suffix;
        std::optional<QString> reason = files::notRegularReason(name, anySize, files::Links::follow);
        if (!reason && fileReason && (QFileInfo::exists(name) || files::isSymbolicLink(name)))
            reason = QStringLiteral("%1 belongs to %2").arg(name, *fileReason);
        if (!reason)
            continue;
        const Result<QString> moved = files::moveAsideCorrupt(name, now);
        if (!moved) {
            opening.notRegular = *reason + QStringLiteral("; ") + moved.reason();
            log::failure(logCategory(), QStringLiteral("Setting aside what is not a database"), *opening.notRegular);
            return false;
        }
        opening.setAside.append({name, *moved, *reason});
        log::failure(logCategory(), QStringLiteral("Opening the database"),
                     QStringLiteral("%1; moved to %2").arg(*reason, *moved));
    }
    return true;
}

// Nothing on disk can be opened safely: the three stores live in memory.
void openInMemory(IndexDatabaseOpening& opening)
{
    const QString memory = QStringLiteral(":memory:");
    SessionIndexError indexError;
    opening.sessionIndex = SessionIndex::open(memory, indexError);
    IntentStore::Opening intent = IntentStore::openOrEmpty(memory);
    opening.intentStore = intent.store;
    opening.intentInMemory = true;
    PanelMessageStoreError messageError;
    opening.messageStore = PanelMessageStore::open(memory, messageError);
    if (!opening.messageStore)
        opening.messageFailure = messageError;
}

} // namespace

const QStringList& IndexDatabase::userTables()
{
    static const QStringList tables = IntentStore::tableNames() + QStringList{PanelMessageStore::tableName};
    return tables;
}

IndexDatabaseOpening IndexDatabase::open(const QString& path, const QDateTime& now)
{
    IndexDatabaseOpening opening;
    opening.path = path;
    if (!setAsideNotRegular(path, now, opening)) {
        openInMemory(opening);
        return opening;
    }
    const std::optional<int> version = fileSchemaVersion(path);
    if (version && *version > schemaVersion) {
        openNewer(path, *version, opening);
        return opening;
    }
    SessionIndex::Opening index = SessionIndex::openOrRebuild(path, fileDamaged);
    opening.sessionIndex = index.index;
    opening.indexRecovery = index.recovery;

    // The stores make their tables in the file first, so the copy has them to
    // fill, but nothing reads them before the copy is done.
    IntentStore::Opening intent = IntentStore::openOrEmpty(path);
    opening.intentStore = intent.store;
    opening.intentInMemory = intent.fellBackToEmpty;
    opening.intentFailure = intent.failure;
    PanelMessageStoreError messageError;
    opening.messageStore = PanelMessageStore::open(path, messageError);
    if (!opening.messageStore) {
        opening.messageFailure = messageError;
        log::failure(logCategory(), QStringLiteral("Opening the panel message store"), messageError.message);
    }

    if (index.recovery && index.recovery->quarantinedAt && !opening.intentInMemory) {
        opening.damagedCopy = index.recovery->quarantinedAt;
        QFile::remove(damageMarker(path));
        salvage(*opening.damagedCopy, path, opening);
        if (opening.salvageFailure)
            log::failure(logCategory(), QStringLiteral("Reading the damaged database"), *opening.salvageFailure);
        else
            log::info(logCategory(), QStringLiteral("Copied %1 rows out of the damaged database; %2 could not be read")
                                         .arg(opening.keptRows())
                                         .arg(opening.lostRows()));
    }
    if (!opening.intentInMemory && !opening.sessionIndex->isInMemory() && version != schemaVersion)
        recordSchemaVersion(path);
    return opening;
}

void IndexDatabase::markDamaged(const QString& path)
{
    QFile marker(damageMarker(path));
    if (!marker.open(QIODevice::WriteOnly) || marker.write("damaged\n") < 0)
        log::failure(logCategory(), QStringLiteral("Marking the database as damaged"), marker.errorString());
}

qint64 IndexDatabaseOpening::keptRows() const
{
    qint64 kept = 0;
    for (const TableSalvage& table : salvaged)
        kept += table.kept;
    return kept;
}

qint64 IndexDatabaseOpening::lostRows() const
{
    qint64 lost = 0;
    for (const TableSalvage& table : salvaged)
        lost += table.lost;
    return lost;
}

QStringList IndexDatabaseOpening::notices() const
{
    QStringList notices;
    const QLocale locale;
    if (newerSchema) {
        notices << QStringLiteral("Orlo's database \"%1\" was written by a newer version of Orlo. This version reads "
                                  "it without changing it: next steps, reviews, memory cards and messages cannot be "
                                  "changed in this run, and sessions are read from the agents' transcripts into "
                                  "memory.")
                       .arg(path);
    } else if (damagedCopy) {
        QString text = QStringLiteral("Orlo's database was damaged and has been moved to \"%1\". A new one was "
                                      "started; sessions are read again from the agents' transcripts.")
                           .arg(*damagedCopy);
        if (salvageFailure) {
            text += QStringLiteral(" Next steps, reviews, memory cards and messages could not be read out of the "
                                   "damaged copy (%1); they remain in it.")
                        .arg(*salvageFailure);
        } else {
            bool inexact = false;
            bool tail = false;
            QStringList unreadable;
            for (const TableSalvage& table : salvaged) {
                inexact = inexact || !table.lostIsExact;
                tail = tail || table.lostTail;
                if (table.failure)
                    unreadable << table.table;
            }
            text += QStringLiteral(" Next steps, reviews, memory cards and messages were copied into it: %1 kept")
                        .arg(locale.toString(keptRows()));
            if (lostRows() > 0 || tail)
                text += QStringLiteral(", %1%2 could not be read%3")
                            .arg(inexact ? QStringLiteral("up to ") : QString(), locale.toString(lostRows()),
                                 tail ? QStringLiteral(" (and more at the end of a table)") : QString());
            text += u'.';
            if (!unreadable.isEmpty())
                text += QStringLiteral(" Nothing could be copied from: %1.").arg(unreadable.join(QStringLiteral(", ")));
            if (lostRows() > 0 || tail || !unreadable.isEmpty())
                text += QStringLiteral(" The damaged copy is kept.");
        }
        notices << text;
    } else if (indexRecovery) {
        notices << indexRecovery->notice;
    }
    for (const SetAside& aside : setAside)
        notices << QStringLiteral("Orlo's database file \"%1\" was not a regular file (%2). It was moved to \"%3\".%4")
                       .arg(aside.path, aside.reason, aside.movedTo,
                            aside.path == path ? QStringLiteral(" A new database was started; sessions are read again "
                                                                "from the agents' transcripts.")
                                               : QString());
    if (notRegular)
        notices << QStringLiteral("Orlo's database \"%1\" cannot be used: %2. This run keeps its sessions, next steps, "
                                  "reviews, memory cards and messages in memory only; they are lost when Orlo quits, "
                                  "and the file was left as it is.")
                       .arg(path, *notRegular);
    if (intentInMemory && intentFailure && !notRegular) {
        notices << QStringLiteral("Orlo could not open its database \"%1\" (%2). Next steps, reviews and memory cards "
                                  "recorded in this run are kept in memory only and are lost when Orlo quits; the "
                                  "file was left as it is.")
                       .arg(path, intentFailure->message);
    }
    if (messageFailure)
        notices << QStringLiteral("Panel messages are not available in this run (%1).").arg(messageFailure->message);
    return notices;
}

} // namespace orlo
