/*
 * Works out a transcript's session from its path alone, without opening the file, and hands each
 * line to TranscriptLineParser. What context() finds in the path comes back through sessionId(),
 * where it decides whether the file or the line names the session.
 */
#include "ClaudeTranscriptReader.h"

#include "OrloCore/Indexing/TranscriptLineParser.h"

namespace orlo {

namespace {

QString fileName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    // For "/a.jsonl" left(0) would give an empty text, the answer for a path with no folder at
    // all.
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

} // namespace

bool ClaudeTranscriptReader::canRead(const QString& path) const
{
    const QString name = fileName(path);
    return name.endsWith(u".jsonl") && !name.startsWith(u"rollout-");
}

TranscriptFileContext ClaudeTranscriptReader::context(const QString& path) const
{
    const QString folder = folderOf(path);
    QString sessionId = fileName(path);
    sessionId.remove(QStringLiteral(".jsonl"));

    TranscriptFileContext context;
    context.sessionId = sessionId;
    context.projectPath = folder;
    if (fileName(folder) == u"subagents") {
        // For "/p/S1/subagents/c.jsonl" the folder's parent is "/p/S1", so the parent session is
        // "S1" and the session itself "c".
        context.parentSessionId = fileName(folderOf(folder));
        context.childKind = SessionChildKind::subagent;
    }
    return context;
}

std::optional<ParsedEvent> ClaudeTranscriptReader::parse(QByteArrayView utf8Line) const
{
    return TranscriptLineParser::parse(utf8Line);
}

std::optional<QString> ClaudeTranscriptReader::sessionId(const ParsedEvent& event,
                                                          const TranscriptFileContext& context) const
{
    // Tested before the line's own id, which would otherwise win over the sub-agent's.
    if (context.parentSessionId)
        return context.sessionId;
    if (event.sessionId)
        return event.sessionId;
    return context.sessionId;
}

} // namespace orlo
