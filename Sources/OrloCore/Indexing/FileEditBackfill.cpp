#include "FileEditBackfill.h"

#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/TranscriptReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace orlo::FileEditBackfill {

namespace {

void scanFile(SessionIndex& index, const TranscriptReader& reader, const QString& path, const Clock& clock)
{
    if (!reader.canRead(path))
        return;
    const TranscriptFileContext context = reader.context(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const qint64 size = file.size();
    if (size <= 0)
        return;
    // Mapped rather than copied: transcripts reach hundreds of megabytes.
    const uchar* mapped = file.map(0, size);
    QByteArray copy;
    const char* data = reinterpret_cast<const char*>(mapped);
    if (!mapped) {
        copy = file.readAll();
        data = copy.constData();
    }
    const qint64 length = mapped ? size : copy.size();
    qint64 start = 0;
    while (start < length) {
        const char* newline = static_cast<const char*>(std::memchr(data + start, '\n', size_t(length - start)));
        const qint64 end = newline ? newline - data : length;
        if (end > start) {
            const std::optional<ParsedEvent> event = reader.parse(QByteArrayView(data + start, end - start));
            if (event && event->toolUse && event->toolUse->filePath && isMutatingTool(event->toolUse->name)) {
                if (const std::optional<QString> sessionId = reader.sessionId(*event, context))
                    index.recordFileEdit(*event->toolUse->filePath, *sessionId, event->timestamp.value_or(clock.now()));
            }
        }
        start = end + 1;
    }
    if (mapped)
        file.unmap(const_cast<uchar*>(mapped));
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
        if (done.ok() && *done)
            continue;
        const QFileInfo rootInfo(root);
        if (!rootInfo.isDir() || !rootInfo.isReadable())
            continue; // tried again on a later run
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(u".jsonl"))
                scanFile(index, reader, path, clock);
        }
        index.markFileEditsBackfilled(root);
    }
}

} // namespace orlo::FileEditBackfill
