#pragma once

#include "OrloCore/Watching/SessionIngestor.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orlo {

class SessionIndex;

// One session ingestor per Codex configuration directory (one per identity):
// routes each changed rollout to the ingestor whose directory holds it, ingests
// every existing rollout on request, hands out the latest usage of every
// rollout, and replaces its directories when the identities change.
class CodexIngestionHub {
public:
    CodexIngestionHub(std::shared_ptr<SessionIndex> index, const QStringList& configDirs,
                      SessionIngestor::EventHandler onEvent = {});

    // Fresh ingestors for the directories (their offsets come from the index
    // again, so no file is read twice).
    void reset(const QStringList& configDirs);
    // "<dir>/sessions" for every directory, in directory order.
    QStringList sessionRoots() const;
    // Ingests one rollout with the ingestor of the innermost directory that
    // holds it; a path below no directory is ignored. Errors are dropped.
    void ingest(const QString& path, IngestPass pass = IngestPass::live);
    // Several rollouts at once: those of one ingestor in one write.
    void ingest(const QStringList& paths, IngestPass pass = IngestPass::live);
    // Ingests every rollout below the session roots, on the caller's thread, as
    // a history pass, a few dozen files per write.
    void backfill();
    // Calls callback with the latest usage event of every rollout, on the
    // caller's thread and only during the call.
    void seedLatestUsage(const std::function<void(const ParsedEvent&)>& callback);

    // The diagnostic line written to standard error for a rollout that parsed
    // into events but no conversation.
    static QString unparseableReportLine(const UnparseableRolloutReport& report);

private:
    struct Entry {
        QString root;
        std::shared_ptr<SessionIngestor> ingestor;
    };

    std::vector<Entry> entries() const;
    std::shared_ptr<SessionIngestor> route(const QString& path) const;

    std::shared_ptr<SessionIndex> m_index;
    SessionIngestor::EventHandler m_onEvent;
    mutable std::mutex m_queue;
    std::vector<Entry> m_ingestors;
};

} // namespace orlo
