/*
 * Spreads Codex transcript files over one ingestor per configuration directory. reset() builds the
 * list of directory and ingestor pairs, and route() picks from it by path for both forms of
 * ingest(). backfill() lists the files on disk and feeds them through that same routing, while
 * seedLatestUsage() asks each entry's ingestor directly. The mutex guards only the list: slow work
 * runs on copies of its shared pointers, so a reset() in the middle leaves ingestors already in
 * use alive.
 */
#include "CodexIngestionHub.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Indexing/CodexTranscriptReader.h"

#include <QDirIterator>

#include <algorithm>
#include <cstdio>

namespace orlo {

namespace {

// Every ".jsonl" file below folder, sorted; nothing when it cannot be listed.
QStringList transcriptsBelow(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".jsonl")))
            paths.append(path);
    }
    // QDirIterator promises no order, so sorting makes batches and callbacks repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void reportUnparseable(const UnparseableRolloutReport& report)
{
    const QByteArray line = CodexIngestionHub::unparseableReportLine(report).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

CodexIngestionHub::CodexIngestionHub(std::shared_ptr<SessionIndex> index, const QStringList& configDirs,
                                     SessionIngestor::EventHandler onEvent)
    : m_index(std::move(index)), m_onEvent(std::move(onEvent))
{
    reset(configDirs);
}

// The new list is built before the lock is taken, so other threads see either the old set or the
// whole new one.
void CodexIngestionHub::reset(const QStringList& configDirs)
{
    QStringList sorted = configDirs;
    std::sort(sorted.begin(), sorted.end());
    std::vector<Entry> entries;
    for (const QString& dir : std::as_const(sorted)) {
        auto reader = std::make_shared<CodexTranscriptReader>(dir);
        entries.push_back(Entry{PathComponents::withoutTrailingSlashes(dir),
                                std::make_shared<SessionIngestor>(m_index, std::move(reader), m_onEvent,
                                                                  reportUnparseable)});
    }
    std::lock_guard queue(m_queue);
    m_ingestors = std::move(entries);
}

std::vector<CodexIngestionHub::Entry> CodexIngestionHub::entries() const
{
    std::lock_guard queue(m_queue);
    return m_ingestors;
}

QStringList CodexIngestionHub::sessionRoots() const
{
    QStringList roots;
    for (const Entry& entry : entries())
        roots.append(entry.root + QStringLiteral("/sessions"));
    return roots;
}

// The longest matching root wins: with "/h/.codex" and "/h/.codex/work", the path
// "/h/.codex/work/sessions/a.jsonl" matches both and goes to the second. The slash added to the
// prefix keeps "/h/.codex2/a.jsonl" out of "/h/.codex". The chosen pointer is valid only under the
// lock, so a shared pointer is returned.
std::shared_ptr<SessionIngestor> CodexIngestionHub::route(const QString& path) const
{
    std::lock_guard queue(m_queue);
    const Entry* chosen = nullptr;
    for (const Entry& entry : m_ingestors) {
        const QString prefix = PathComponents::withTrailingSlash(entry.root);
        if (path.startsWith(prefix) && (!chosen || entry.root.size() > chosen->root.size()))
            chosen = &entry;
    }
    return chosen ? chosen->ingestor : nullptr;
}

void CodexIngestionHub::ingest(const QString& path, IngestPass pass)
{
    // The ingest runs outside the hub's lock, on the ingestor's own.
    if (std::shared_ptr<SessionIngestor> ingestor = route(path))
        (void)ingestor->ingest(path, pass);
}

void CodexIngestionHub::ingest(const QStringList& paths, IngestPass pass)
{
    std::vector<std::pair<std::shared_ptr<SessionIngestor>, QStringList>> groups;
    for (const QString& path : paths) {
        std::shared_ptr<SessionIngestor> ingestor = route(path);
        if (!ingestor)
            continue;
        // Paths keep their order within an ingestor but not across ingestors: a1, b1, a2 become
        // [a1, a2] and [b1].
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == ingestor; });
        if (group == groups.end())
            groups.emplace_back(ingestor, QStringList{path});
        else
            group->second.append(path);
    }
    for (const auto& [ingestor, group] : groups)
        (void)ingestor->ingest(group, pass);
}

void CodexIngestionHub::backfill()
{
    for (const QString& root : sessionRoots()) {
        const QStringList paths = transcriptsBelow(root);
        // mid() stops at the end of the list, so the last batch may be shorter. Each batch is
        // routed afresh and follows a reset() made meanwhile.
        for (qsizetype from = 0; from < paths.size(); from += SessionIngestor::filesPerWrite)
            ingest(paths.mid(from, SessionIngestor::filesPerWrite), IngestPass::history);
    }
}

void CodexIngestionHub::seedLatestUsage(const std::function<void(const ParsedEvent&)>& callback)
{
    // Works on a snapshot, so the callback runs without the hub's lock and may call back into the
    // hub. Files that yield no usage event are skipped.
    for (const Entry& entry : entries()) {
        for (const QString& path : transcriptsBelow(entry.root + QStringLiteral("/sessions"))) {
            if (std::optional<ParsedEvent> event = entry.ingestor->latestUsageEvent(path, 524288))
                callback(*event);
        }
    }
}

// With no unrecognised types the text reads "Unrecognised types: . File: " and then the path.
QString CodexIngestionHub::unparseableReportLine(const UnparseableRolloutReport& report)
{
    return QStringLiteral("[orlo] Codex rollout parsed ") + QString::number(report.eventCount)
        + QStringLiteral(" events but no conversation turns — this codex-cli version's schema may be unsupported. "
                         "Unrecognised types: ")
        + report.unrecognisedTypes.join(QStringLiteral(", ")) + QStringLiteral(". File: ") + report.path
        + QLatin1Char('\n');
}

} // namespace orlo
