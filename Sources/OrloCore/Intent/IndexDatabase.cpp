#include "IndexDatabase.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/Sqlite.h"

#include <QLocale>

namespace orlo {

namespace {

const QLoggingCategory& logCategory()
{
    return log::category("intent");
}

// The user's tables of an existing file, checked without changing the file
// (a read-only connection neither recovers nor checkpoints its log).
bool userTablesDamaged(const QString& path)
{
    sqlite::StoreError error;
    auto db = sqlite::Database::openReadOnly(path, IntentStore::busyTimeoutMs, error);
    if (!db)
        return false; // the index's own opening tells what is wrong
    return TableSalvaging::hasDamage(*db, IndexDatabase::userTables());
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

} // namespace

const QStringList& IndexDatabase::userTables()
{
    static const QStringList tables = IntentStore::tableNames() + QStringList{PanelMessageStore::tableName};
    return tables;
}

IndexDatabaseOpening IndexDatabase::open(const QString& path)
{
    IndexDatabaseOpening opening;
    opening.path = path;
    SessionIndex::Opening index = SessionIndex::openOrRebuild(path, userTablesDamaged);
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
        salvage(*opening.damagedCopy, path, opening);
        if (opening.salvageFailure)
            log::failure(logCategory(), QStringLiteral("Reading the damaged database"), *opening.salvageFailure);
        else
            log::info(logCategory(), QStringLiteral("Copied %1 rows out of the damaged database; %2 could not be read")
                                         .arg(opening.keptRows())
                                         .arg(opening.lostRows()));
    }
    return opening;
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
    if (damagedCopy) {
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
    if (intentInMemory && intentFailure) {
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
