/*
 * Keeps each memory card in two places, a file under the root folder and a row in the intent
 * store. Filing and deletion touch the file before the row and stop if the file step fails, so a
 * failed write adds no row and a failed unlink keeps the old one. An empty table is refilled from
 * the files, with the reading done on the calling thread or in the background; both routes end in
 * replaceRows. The functions at the end are plain tests on a transcript's first message and on a
 * card's content.
 */
#include "MemoryCards.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Memory/MemoryCardFiles.h"
#include "OrloCore/Memory/MemoryCardMarkdown.h"

#include <QFile>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orlo {

namespace {

const QLoggingCategory& category() { return log::category("memory"); }

// Leaves the id at its default: rowsOfFiles assigns a new one afterwards, while capture passes the
// record to the store as it is.
MemoryCardRecord recordOf(const MemoryCard& card, const QString& path)
{
    MemoryCardRecord record;
    record.sessionId = card.sessionId;
    record.repoPath = card.repoPath;
    record.branch = card.branch;
    record.agent = card.agent;
    record.author = card.author;
    record.model = card.model;
    record.objective = card.objective;
    record.status = card.status;
    record.next = card.next;
    record.filePath = path;
    record.createdAt = card.createdAt;
    record.title = card.title;
    return record;
}

bool hasText(const std::optional<QString>& value)
{
    return value && !text::trimmedWhitespaceAndNewlines(*value).isEmpty();
}

} // namespace

MemoryCards::MemoryCards(std::shared_ptr<IntentStore> store, QString root, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_root(std::move(root))
{
}

Result<MemoryCardRecord> MemoryCards::capture(const MemoryCard& card)
{
    const auto path = MemoryCardFiles::write(card, m_root);
    if (!path) {
        log::failure(category(), QStringLiteral("Filing a memory card"), path.reason());
        return Failure{path.reason()};
    }
    auto record = m_store->recordCard(recordOf(card, *path), card.createdAt);
    if (!record) {
        log::failure(category(), QStringLiteral("Indexing the memory card %1").arg(*path), record.reason());
        return record;
    }
    emit cardsChanged();
    return record;
}

Status MemoryCards::remove(const MemoryCardRecord& card)
{
    const QByteArray path = QFile::encodeName(card.filePath);
    // A file that is already gone (ENOENT) counts as removed, so a card whose file was deleted by
    // hand can still lose its row. Any other error returns with the row kept, which leaves the
    // path on record for another try.
    if (!card.filePath.isEmpty() && ::unlink(path.constData()) != 0 && errno != ENOENT) {
        const QString reason = QStringLiteral("cannot remove %1: %2").arg(card.filePath, QString::fromLocal8Bit(std::strerror(errno)));
        log::failure(category(), QStringLiteral("Deleting a memory card"), reason);
        return Status::failure(reason);
    }
    const Status deleted = m_store->deleteCard(card.id);
    if (!deleted)
        log::failure(category(), QStringLiteral("Deleting a memory card row"), deleted.reason());
    // Sent even when the row could not be deleted, because the card's file, if it had one, is gone
    // by now and cardMarkdown has nothing left to read.
    emit cardsChanged();
    return deleted;
}

namespace {

QList<MemoryCardRecord> rowsOfFiles(const QString& root)
{
    QList<MemoryCardRecord> rows;
    for (const MemoryCardFiles::Entry& entry : MemoryCardFiles::readAll(root)) {
        MemoryCardRecord row = recordOf(entry.card, entry.path);
        row.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace

Status MemoryCards::rebuildIfEmpty()
{
    // A failed count is passed on and not taken for an empty table, which would let the rebuild
    // replace rows that exist.
    const auto count = m_store->cardCount();
    if (!count)
        return Failure{count.reason()};
    if (*count != 0)
        return Status::success();
    return replaceRows(rowsOfFiles(m_root));
}

void MemoryCards::rebuildIfEmptyInBackground(std::function<void(Status)> done)
{
    // Calling an empty std::function throws, so the default done is tested here once for all
    // exits.
    const auto finish = [done](const Status& status) {
        if (done)
            done(status);
    };
    // The early exits below call done before this function returns; after a background read it is
    // called later.
    const auto count = m_store->cardCount();
    if (!count)
        return finish(Failure{count.reason()});
    if (*count != 0)
        return finish(Status::success());
    // The worker gets its own copy of the root and touches no member; the store is used in the
    // second function.
    runInBackground(this, [root = m_root] { return rowsOfFiles(root); },
                    [this, finish](const QList<MemoryCardRecord>& rows) {
                        // The table is counted again because capture may have run since the first
                        // count: with 0 rows then and 1 now, replacing the rows would drop the one
                        // just filed.
                        const auto now = m_store->cardCount();
                        if (!now)
                            return finish(Failure{now.reason()});
                        if (*now != 0) {
                            log::info(category(), QStringLiteral("Cards were filed while the rows were rebuilt; the "
                                                                 "rebuild is left out"));
                            return finish(Status::success());
                        }
                        finish(replaceRows(rows));
                    });
}

Status MemoryCards::replaceRows(const QList<MemoryCardRecord>& rows)
{
    if (rows.isEmpty())
        return Status::success();
    const Status replaced = m_store->replaceAllCards(rows);
    if (!replaced) {
        log::failure(category(), QStringLiteral("Rebuilding the memory card rows"), replaced.reason());
        return replaced;
    }
    emit cardsChanged();
    return replaced;
}

Result<QList<MemoryCardRecord>> MemoryCards::latestCards() { return m_store->latestCards(); }

Result<QList<MemoryCardRecord>> MemoryCards::latestCardsOfEachAgent() { return m_store->latestCardsOfEachAgent(); }

Result<std::optional<MemoryCardRecord>> MemoryCards::latestCard(const QString& sessionId)
{
    return m_store->latestCard(sessionId);
}

std::optional<QString> MemoryCards::cardMarkdown(const MemoryCardRecord& card) const
{
    if (card.filePath.isEmpty())
        return std::nullopt;
    const Result<QString> text = MemoryCardFiles::readText(card.filePath);
    if (!text)
        return std::nullopt;
    const std::optional<MemoryCard> parsed = MemoryCardMarkdown::parse(*text);
    if (!parsed)
        return std::nullopt;
    return MemoryCardMarkdown::render(*parsed);
}

std::optional<QString> MemoryCards::cardMarkdown(const QString& sessionId)
{
    const auto card = latestCard(sessionId);
    // Two layers are opened here: the Result may be a failure, and a successful one may hold no
    // card. Both give nullopt.
    if (!card || !card->has_value())
        return std::nullopt;
    return cardMarkdown(**card);
}

bool CompanionTranscript::isCompanion(const std::optional<QString>& firstUserMessage, int userTurns, const QStringList& signatures)
{
    if (userTurns != 1 || !firstUserMessage)
        return false;
    const QString message = text::trimmedWhitespaceAndNewlines(*firstUserMessage);
    // Every string starts with the empty string, so an empty signature would otherwise match any
    // message.
    return std::any_of(signatures.begin(), signatures.end(),
                       [&](const QString& signature) { return !signature.isEmpty() && message.startsWith(signature); });
}

bool HandoffSubstance::carriesKnowledge(const MemoryCard& card)
{
    return hasText(card.next) || hasText(card.decisions) || hasText(card.gotchas)
        || std::any_of(card.touchedFiles.begin(), card.touchedFiles.end(),
                       [](const QString& file) { return !text::trimmedWhitespaceAndNewlines(file).isEmpty(); });
}

// recordOf copies no decisions, gotchas or touched files, so a card with gotchas alone passes the
// test above while its row fails this one.
bool HandoffSubstance::carriesKnowledge(const MemoryCardRecord& card) { return hasText(card.next); }

} // namespace orlo
