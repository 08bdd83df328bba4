/*
 * Brings transcripts already on disk into the index, with run() fixing the order: optional
 * repairs, Claude transcripts, file edits, Codex rollouts, and last the search merge if enough was
 * written. backfillHistory() walks the roots and works in groups, reading token usage only after a
 * group is ingested. Failures of the repairs and of the merge go to stderr and do not stop the
 * job.
 */
#include "HistoryBackfill.h"

#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/FileEditBackfill.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/State/SessionContextStore.h"
#include "OrloCore/Watching/CodexIngestionHub.h"
#include "OrloCore/Watching/SessionIngestor.h"

#include <QDirIterator>

#include <cstdio>

namespace orlo {

namespace {

void consoleLine(const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void backfillHistory(SessionIngestor& ingestor, SessionContextStore* contextStore, const QStringList& rootPaths)
{
    // The guarded pointer turns null when the store is destroyed, and from then on usage is
    // dropped while ingestion goes on.
    QPointer<SessionContextStore> context(contextStore);
    QStringList group;
    const auto ingestGroup = [&] {
        (void)ingestor.ingest(group, IngestPass::history);
        for (const QString& path : std::as_const(group)) {
            if (std::optional<ParsedEvent> usage = ingestor.latestUsageEvent(path, 524288); usage && context)
                context->record(*usage);
        }
        group.clear();
    };
    for (const QString& root : rootPaths) {
        // Hidden lets the walk enter dot directories; linked subdirectories are not followed.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.endsWith(QLatin1String(".jsonl")))
                continue;
            group.append(path);
            // Groups run across roots: if filesPerWrite were 10, 23 files would make two full
            // groups here and one of 3 after the loop.
            if (group.size() == SessionIngestor::filesPerWrite)
                ingestGroup();
        }
    }
    if (!group.isEmpty())
        ingestGroup();
}

void HistoryBackfillJob::run() const
{
    if (withRepairs) {
        Result<int> rewound = index->repairUnreadTranscriptsIfNeeded();
        if (!rewound)
            consoleLine(QStringLiteral("transcript rewind failed, history stays as indexed: ") + rewound.reason());
        else if (*rewound > 0)
            consoleLine(QStringLiteral("rewound %1 transcript(s) a previous reader could not parse").arg(*rewound));
        if (Status meta = index->backfillMessageMetaIfNeeded(); !meta)
            consoleLine(QStringLiteral("message_meta backfill failed, reads stay on the scanning path: ")
                        + meta.reason());
    }
    // Read after the repairs, so whatever they add to the counter stays out of the difference
    // tested at the end.
    const qint64 writtenBefore = index->messagesWritten();
    backfillHistory(*ingestor, contextStore.data(), rootPaths);
    FileEditBackfill::run(*index, ClaudeTranscriptReader(), rootPaths);
    if (codexHub) {
        codexHub->backfill();
        // A local copy lets the callback capture the guarded pointer itself rather than this job.
        QPointer<SessionContextStore> context = contextStore;
        codexHub->seedLatestUsage([context](const ParsedEvent& event) {
            if (context)
                context->record(event);
        });
    }
    // Many batches leave the full-text index in many segments, each looked up
    // by every search: merged into one, the first search of a run reads fewer
    // pages.
    if (index->messagesWritten() - writtenBefore >= SessionIndex::messagesWorthOptimizing) {
        if (Status optimized = index->optimizeSearch(); !optimized)
            consoleLine(QStringLiteral("search index optimize failed, searches read every segment: ")
                        + optimized.reason());
    }
}

} // namespace orlo
