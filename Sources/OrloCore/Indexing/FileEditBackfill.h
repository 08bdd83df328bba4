#pragma once

#include "OrloCore/Foundation/Clock.h"

#include <QString>
#include <QStringList>

namespace orlo {

class SessionIndex;
class TranscriptReader;

// Records the file edits of transcripts ingested before edits were indexed,
// once per transcript root.
namespace FileEditBackfill {

// The tools whose uses count as file edits: "Edit", "Write", "NotebookEdit".
bool isMutatingTool(const QString& name);

// Scans every ".jsonl" file below each root not yet marked as back-filled and
// marks the root afterwards. Blocks until done; failures are skipped. Edits
// without a time stamp get the clock's time.
void run(SessionIndex& index, const TranscriptReader& reader, const QStringList& rootPaths,
         const Clock& clock = Clock());

} // namespace FileEditBackfill
} // namespace orlo
