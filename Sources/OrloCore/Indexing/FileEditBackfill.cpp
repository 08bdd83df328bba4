/*
 * Walks transcript folders and records in the index each use of a file-changing tool. run() picks
 * the roots still to be done and passes their files to scanFile(), which cuts them into lines;
 * scanLine() parses a line and records its edit. The reader decides which files and sessions
 * count. A root is marked only after its walk, so one cut short is scanned again from the start.
 */
#include "FileEditBackfill.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/TranscriptReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace orlo::FileEditBackfill {

namespace {

void scanLine(SessionIndex& index, const TranscriptReader& reader, const TranscriptFileContext& context,
              QByteArrayView line, const Clock& clock)
{
    if (line.isEmpty())
        return;
    const std::optional<ParsedEvent> event = reader.parse(line);
    // The cheap way out for most content: a line matters only if it parsed and names both a
    // mutating tool and a file.
    if (!event || !event->toolUse || !event->toolUse->filePath || !isMutatingTool(event->toolUse->name))
        return;
    if (const std::optional<QString> sessionId = reader.sessionId(*event, context))
        index.recordFileEdit(*event->toolUse->filePath, *sessionId, event->timestamp.value_or(clock.now()));
}

void scanFile(SessionIndex& index, const TranscriptReader& reader, const QString& path, const Clock& clock)
{
    if (!reader.canRead(path))
        return;
    QFile file;
    if (!files::openRegularFile(file, path, files::Links::follow))
        return;
    // Made once for each file and before its lines, since sessionId() needs it for every edit.
    const TranscriptFileContext context = reader.context(path);
    // Read in blocks, carrying a partial line to the next block: transcripts
    // reach hundreds of megabytes, and a file that changes while it is read
    // must not fault as a mapping would.
    constexpr qint64 blockSize = 1024 * 1024;
    QByteArray carry;
    QByteArray block(blockSize, Qt::Uninitialized);
    while (true) {
        const qint64 n = file.read(block.data(), blockSize);
        // An error (-1) ends the loop just as the end of the file (0) does; edits recorded up to
        // then stay.
        if (n <= 0)
            break;
        QByteArrayView data(block.constData(), n);
        qsizetype start = 0;
        while (true) {
            const qsizetype newline = data.indexOf('\n', start);
            if (newline < 0)
                break;
            // With blocks "ab" and "c\nd", "ab" is carried, "abc" is scanned and "d" is carried
            // on. Lines lying within one block are scanned in place without a copy.
            if (!carry.isEmpty()) {
                carry.append(data.sliced(start, newline - start));
                scanLine(index, reader, context, carry, clock);
                carry.clear();
            } else {
                scanLine(index, reader, context, data.sliced(start, newline - start), clock);
            }
            start = newline + 1;
        }
        // Has to copy, because the next read overwrites the block.
        carry.append(data.sliced(start));
    }
    scanLine(index, reader, context, carry, clock); // a last line without a line feed
}

} // namespace

bool isMutatingTool(const QString& name)
{
    return name == u"Edit" || name == u"Write" || name == u"NotebookEdit";
}

void run(SessionIndex& index, const TranscriptReader& reader, const QStringList& rootPaths, const Clock& clock)
{
    for (const QString& root : rootPaths) {
        const auto done = index.hasBackfilledFileEdits(root);
        // A failed lookup counts as not done, so the root is scanned rather than passed over.
        if (done.ok() && *done)
            continue;
        const QFileInfo rootInfo(root);
        if (!rootInfo.isDir() || !rootInfo.isReadable())
            continue; // tried again on a later run
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Only a first filter by name; scanFile() still asks the reader whether the file is
            // one of its own.
            if (path.endsWith(u".jsonl"))
                scanFile(index, reader, path, clock);
        }
        index.markFileEditsBackfilled(root);
    }
}

} // namespace orlo::FileEditBackfill
