#pragma once

#include <QPointer>
#include <QStringList>

#include <memory>

namespace orlo {

class CodexIngestionHub;
class SessionContextStore;
class SessionIndex;
class SessionIngestor;

// Ingests, as a history pass, every ".jsonl" below the roots (a root that
// cannot be listed is skipped), each from its stored offset, and hands the
// latest token usage of each file's last 512 KiB to the context store.
void backfillHistory(SessionIngestor& ingestor, SessionContextStore* contextStore, const QStringList& rootPaths);

// What the agents wrote before the watchers started, brought into the index:
// on the first job of a run the index's two one-time repairs, then the Claude
// Code transcripts, their file edits, the Codex rollouts and the context
// meters' seeds; when that wrote many messages, the search index optimised. Runs on the caller's thread (the environment's serial
// backfill queue) and holds what it was handed, not the environment.
struct HistoryBackfillJob {
    std::shared_ptr<SessionIndex> index;
    std::shared_ptr<SessionIngestor> ingestor;
    QPointer<SessionContextStore> contextStore;
    QStringList rootPaths;
    std::shared_ptr<CodexIngestionHub> codexHub;
    bool withRepairs = true;

    void run() const;
};

} // namespace orlo
