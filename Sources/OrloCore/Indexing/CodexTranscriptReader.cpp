/*
 * Turns rollout files into a file context and parsed events. context() opens the file and searches
 * the lines near its start for the header record, while parse() works on one line at a time and
 * keeps nothing between calls. Both walk a JSON object key by key, gather what they may need and
 * judge the record type only after the walk, because keys come in any order. Lines carry no
 * session, so sessionId() answers from the context, which has to be made first.
 */
#include "CodexTranscriptReader.h"

#include "OrloCore/Indexing/JsonLine.h"
#include "OrloCore/Indexing/ProjectPathResolver.h"
#include "OrloCore/Indexing/TranscriptTimestamp.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo {

namespace {

using namespace orlo::jsonline;

// Complete lines that begin within this many bytes are searched for the header.
constexpr qint64 headerWindow = 64 * 1024;
// The longest header line read; a longer one is given up (a bound on memory).
constexpr qint64 longestHeaderLine = 64 * 1024 * 1024;

QString fileName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// The item kinds whose id parse() reports as a tool use; other completed items give only an event
// type.
bool isWorkItemType(std::string_view type)
{
    return type == "CommandExecution" || type == "FileChange" || type == "Extension" || type == "McpToolCall"
        || type == "SubAgentActivity";
}

// Owns its texts as QString, so it outlives the line and the parser it was read with.
struct Header {
    std::optional<QString> id;
    std::optional<QString> cwd;
    std::optional<QString> parentThreadId;
    bool hasParentKey = false;
    std::optional<SessionChildKind> sourceKind;
};

enum class LineKind { skipped, header, headerWithoutPayload };

// Reads the header facts of one record (only meaningful when it is the header).
bool readHeaderPayload(od::object payload, Header& header)
{
    return forEachField(payload, [&](std::string_view key, od::value value) {
        if (key == "id") {
            header.id = optionalText(value);
        } else if (key == "cwd") {
            header.cwd = optionalText(value);
        } else if (key == "parent_thread_id") {
            // Presence is kept apart from the value: context() sets the child kind when the key is
            // there, even if its value gave no text.
            header.hasParentKey = true;
            header.parentThreadId = optionalText(value);
        } else if (key == "source") {
            // With a repeated key the last one counts, so an earlier kind must not survive. A
            // source that is not an object, or has no object under "subagent", leaves the kind
            // absent.
            header.sourceKind.reset();
            return forEachFieldIfObject(value, [&](std::string_view skey, od::value svalue) {
                if (skey != "subagent")
                    return true;
                header.sourceKind.reset();
                od::object subagent;
                if (!isType(svalue, od::json_type::object))
                    return true;
                if (svalue.get_object().get(subagent))
                    return false;
                // Only the presence of "other" matters, not its value: {"other":"x"} gives
                // machinery, while an object without that key, even an empty one, gives subagent.
                bool hasOther = false;
                if (!forEachField(subagent, [&](std::string_view akey, od::value) {
                        if (akey == "other")
                            hasOther = true;
                        return true;
                    }))
                    return false;
                header.sourceKind = hasOther ? SessionChildKind::machinery : SessionChildKind::subagent;
                return true;
            });
        }
        return true;
    });
}

LineKind readHeaderLine(QByteArrayView line, Header& header)
{
    // iterate() returns an error code, so a true condition here means failure. A line that cannot
    // be read is skipped, not fatal, and the search goes on with the next one.
    od::document document;
    if (iterate(line, document))
        return LineKind::skipped;
    od::object top;
    od::json_type topType;
    if (document.type().get(topType) || topType != od::json_type::object || document.get_object().get(top))
        return LineKind::skipped;
    std::optional<std::string_view> type;
    bool payloadIsObject = false;
    // Filled aside, since "payload" may come before "type" and the line may prove to be another
    // record. The caller's header is written only when the result is LineKind::header.
    Header read;
    const bool ok = forEachField(top, [&](std::string_view key, od::value value) {
        if (key == "type") {
            type = string(value);
        } else if (key == "payload") {
            payloadIsObject = false;
            // A second "payload" starts afresh, so facts of two payloads never mix.
            read = Header();
            od::object payload;
            if (!isType(value, od::json_type::object))
                return true;
            if (value.get_object().get(payload))
                return false;
            payloadIsObject = true;
            return readHeaderPayload(payload, read);
        }
        return true;
    });
    if (!ok || !atEnd(document) || !type || *type != "session_meta")
        return LineKind::skipped;
    // Unlike a skipped line this ends the search in sessionMeta(): the header was found but holds
    // no facts.
    if (!payloadIsObject)
        return LineKind::headerWithoutPayload;
    header = std::move(read);
    return LineKind::header;
}

// Reads from the file into data past its end, a piece at least as large as
// what data holds; false at the end of the file or on an error.
bool readMore(int fd, QByteArray& data)
{
    // The size of data doubles as the file offset, so data must hold the file from byte 0 without
    // gaps. With full reads it grows to 64 KiB, 128 KiB, 256 KiB and so on, which keeps the number
    // of reads small for a long line.
    const qsizetype before = data.size();
    data.resize(before + std::max<qsizetype>(headerWindow, before));
    for (;;) {
        // pread takes its offset as an argument and may return fewer bytes than asked for; a call
        // interrupted by a signal is simply repeated.
        const ssize_t count = ::pread(fd, data.data() + before, size_t(data.size() - before), off_t(before));
        if (count < 0 && errno == EINTR)
            continue;
        // Cuts off the part the read did not fill. After an error (-1) or at the end (0) data is
        // back at its former size, so unfilled bytes are never searched for a line feed.
        data.truncate(before + std::max<qsizetype>(0, count));
        return count > 0;
    }
}

std::optional<Header> sessionMeta(const QString& path)
{
    // Not blocking: a named pipe under a rollout's name gives nothing, and
    // neither does a folder.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor on each of the returns below.
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // The file is read in pieces as far as the lines looked at reach.
    QByteArray data;
    qsizetype lineStart = 0;
    // The window limits where a line begins, not where it ends: one starting at byte 65535 is
    // still read whole, one starting at 65536 is not looked at.
    while (lineStart < headerWindow) {
        qsizetype lineEnd = data.indexOf('\n', lineStart);
        while (lineEnd < 0) {
            if (data.size() - lineStart >= longestHeaderLine)
                return std::nullopt; // too long
            // The bytes before this point are known to hold no line feed, so after each read only
            // the new piece is searched. Starting again at lineStart would scan a long line over
            // and over.
            const qsizetype searched = data.size();
            if (!readMore(fd, data))
                return std::nullopt; // end of file or a line still being written
            lineEnd = data.indexOf('\n', searched);
        }
        // The view points into data, which readMore() may move when it grows, so it is made only
        // once the whole line is there.
        const QByteArrayView line(data.constData() + lineStart, lineEnd - lineStart);
        // Moved on before the line is judged, because the continue statements below would
        // otherwise meet the same line again.
        lineStart = lineEnd + 1;
        if (line.isEmpty())
            continue;
        // A new Header for each line, so nothing carries over from one that was skipped.
        Header header;
        switch (readHeaderLine(line, header)) {
        case LineKind::skipped:
            continue;
        case LineKind::headerWithoutPayload:
            return std::nullopt;
        case LineKind::header:
            return header;
        }
    }
    return std::nullopt;
}

} // namespace

CodexTranscriptReader::CodexTranscriptReader(const QString& configDir) : m_configDir(configDir)
{
    // Lets context() append "/sessions/" without doubling the slash: "/c/" and "/c" both become
    // "/c".
    if (m_configDir.endsWith(u'/'))
        m_configDir.chop(1);
}

bool CodexTranscriptReader::canRead(const QString& path) const
{
    const QString name = fileName(path);
    return name.startsWith(u"rollout-") && name.endsWith(u".jsonl");
}

TranscriptFileContext CodexTranscriptReader::context(const QString& path) const
{
    // Opens and reads the file on each call, so the result is worth keeping for all lines of one
    // file.
    const std::optional<Header> header = sessionMeta(path);
    // Both facts or none: a header lacking its id or its working folder gives the same default
    // context as a file without a header.
    if (!header || !header->id || !header->cwd)
        return {};
    TranscriptFileContext context;
    context.sessionId = header->id;
    context.parentSessionId = header->parentThreadId;
    // Built from the header's working folder, not from where the file lies, so rollouts of one
    // project share a project path wherever they are stored below the configuration folder.
    context.projectPath = m_configDir + QStringLiteral("/sessions/") + ProjectPathResolver::encode(*header->cwd);
    // Without the parent key a kind found under "source" is left out, and the session is not
    // marked as a child.
    if (header->hasParentKey)
        context.childKind = header->sourceKind;
    return context;
}

std::optional<ParsedEvent> CodexTranscriptReader::parse(QByteArrayView utf8Line) const
{
    od::document document;
    if (iterate(utf8Line, document))
        return std::nullopt;
    od::object top;
    od::json_type topType;
    if (document.type().get(topType) || topType != od::json_type::object || document.get_object().get(top))
        return std::nullopt;

    // The payload is read whole before the record type is known, since keys
    // may come in any order; only what the type needs is used afterwards.
    struct Payload {
        std::optional<QString> type, cwd, approvalPolicy, model, message, callId;
        bool argumentsEscalate = false;
        bool hasItem = false;
        // These are views that own no text, like recordType and timestamp below. They must be used
        // up before parse() returns, since the next iterate() on this thread reuses the parser's
        // memory.
        std::optional<std::string_view> itemType, itemPhase;
        std::optional<QString> itemId;
        QString itemText;
        std::optional<qint64> modelContextWindow;
        std::optional<TokenUsage> totalUsage;
    };
    std::optional<std::string_view> recordType;
    std::optional<std::string_view> timestamp;
    std::optional<Payload> payload;

    const bool ok = forEachField(top, [&](std::string_view key, od::value value) {
        if (key == "type") {
            recordType = string(value);
        } else if (key == "timestamp") {
            timestamp = string(value);
        } else if (key == "payload") {
            // The last "payload" counts. If that one is not an object, the payload stays absent
            // and the line yields no event.
            payload.reset();
            od::object object;
            if (!isType(value, od::json_type::object))
                return true;
            if (value.get_object().get(object))
                return false;
            Payload p;
            const bool payloadOk = forEachField(object, [&](std::string_view pkey, od::value pvalue) {
                if (pkey == "type") {
                    p.type = optionalText(pvalue);
                } else if (pkey == "cwd") {
                    p.cwd = optionalText(pvalue);
                } else if (pkey == "approval_policy") {
                    p.approvalPolicy = optionalText(pvalue);
                } else if (pkey == "model") {
                    p.model = optionalText(pvalue);
                } else if (pkey == "message") {
                    p.message = optionalText(pvalue);
                } else if (pkey == "call_id") {
                    p.callId = optionalText(pvalue);
                } else if (pkey == "arguments") {
                    auto s = string(pvalue);
                    // The arguments are searched as plain text and not parsed as JSON, so the word
                    // counts wherever it stands in them. A value that is not a string leaves the
                    // flag false.
                    p.argumentsEscalate = s && s->find("require_escalated") != std::string_view::npos;
                } else if (pkey == "model_context_window") {
                    p.modelContextWindow = truncatedInteger(pvalue);
                } else if (pkey == "info") {
                    // Cleared first, so an "info" that is null or lacks totals leaves no usage,
                    // even after an earlier "info" that had them.
                    p.totalUsage.reset();
                    return forEachFieldIfObject(pvalue, [&](std::string_view ikey, od::value ivalue) {
                        if (ikey != "total_token_usage")
                            return true;
                        p.totalUsage.reset();
                        od::object total;
                        if (!isType(ivalue, od::json_type::object))
                            return true;
                        if (ivalue.get_object().get(total))
                            return false;
                        std::optional<qint64> input, output;
                        if (!forEachField(total, [&](std::string_view tkey, od::value tvalue) {
                                if (tkey == "input_tokens")
                                    input = truncatedInteger(tvalue);
                                else if (tkey == "output_tokens")
                                    output = truncatedInteger(tvalue);
                                return true;
                            }))
                            return false;
                        // Needs both counts: input 100 and output 20 give {100, 20, 0, 0}, while
                        // one of them alone gives no usage rather than a half-true one.
                        if (input && output)
                            p.totalUsage = TokenUsage{*input, *output, 0, 0};
                        return true;
                    });
                } else if (pkey == "item") {
                    // Clears every item field before the type check, so a repeated "item" cannot
                    // combine with values of the one before it.
                    p.hasItem = false;
                    p.itemType.reset();
                    p.itemPhase.reset();
                    p.itemId.reset();
                    p.itemText.clear();
                    od::object item;
                    if (!isType(pvalue, od::json_type::object))
                        return true;
                    if (pvalue.get_object().get(item))
                        return false;
                    p.hasItem = true;
                    return forEachField(item, [&](std::string_view ikey, od::value ivalue) {
                        if (ikey == "type") {
                            p.itemType = string(ivalue);
                        } else if (ikey == "phase") {
                            p.itemPhase = string(ivalue);
                        } else if (ikey == "id") {
                            p.itemId = optionalText(ivalue);
                        } else if (ikey == "content") {
                            p.itemText.clear();
                            od::array content;
                            if (!isType(ivalue, od::json_type::array))
                                return true;
                            if (ivalue.get_array().get(content))
                                return false;
                            QString text;
                            // The text is used only if every element is an object:
                            // [{"text":"a"},{"text":"b"}] gives "ab", but [{"text":"a"},"b"] gives
                            // an empty text. Objects without a text add nothing and do no harm.
                            bool allObjects = true;
                            for (auto elementResult : content) {
                                od::value element;
                                if (elementResult.get(element))
                                    return false;
                                od::object elementObject;
                                if (!isType(element, od::json_type::object)) {
                                    allObjects = false;
                                    // Goes on instead of leaving the loop, so the rest of the
                                    // array is still walked before the next key of the item.
                                    continue;
                                }
                                if (element.get_object().get(elementObject))
                                    return false;
                                std::optional<QString> piece;
                                if (!forEachField(elementObject, [&](std::string_view ckey, od::value cvalue) {
                                        if (ckey == "text")
                                            piece = optionalText(cvalue);
                                        return true;
                                    }))
                                    return false;
                                if (piece)
                                    text += *piece;
                            }
                            if (allObjects)
                                p.itemText = text;
                        }
                        return true;
                    });
                }
                return true;
            });
            if (!payloadOk)
                return false;
            // Stored only after the whole payload was read, so a payload that breaks off never
            // reaches the code below.
            payload = std::move(p);
        }
        return true;
    });
    // A line counts only when it was read to its end and has both a record type and an object as
    // payload.
    if (!ok || !atEnd(document) || !recordType || !payload)
        return std::nullopt;

    const Payload& p = *payload;
    ParsedEvent event;
    // The payload's own type and folder are the default for every record, also for kinds not named
    // below. The branches replace the type where the record says more.
    event.type = p.type;
    event.cwd = p.cwd;
    const std::string_view t = *recordType;
    if (t == "session_meta") {
        event.type = QStringLiteral("session_meta");
    } else if (t == "turn_context") {
        // A policy of "never" becomes the type "approval-policy:never"; without a policy the
        // payload's own type stays.
        if (p.approvalPolicy)
            event.type = QStringLiteral("approval-policy:") + *p.approvalPolicy;
        event.model = p.model;
    } else if (t == "event_msg" && p.type) {
        const QString& pt = *p.type;
        if (pt == u"user_message") {
            event.role = QStringLiteral("user");
            event.textContent = p.message.value_or(QString());
        } else if (pt == u"agent_message") {
            event.role = QStringLiteral("assistant");
            event.textContent = p.message.value_or(QString());
        } else if (pt == u"item_completed") {
            // An item that is missing or has no type is named "?" and ends up as
            // "item_completed:?" in the last branch.
            const std::string_view itemType = p.hasItem && p.itemType ? *p.itemType : std::string_view("?");
            if (itemType == "UserMessage") {
                event.role = QStringLiteral("user");
                event.textContent = p.hasItem ? p.itemText : QString();
            } else if (itemType == "AgentMessage") {
                // Commentary gets neither role nor text, so it does not count as an assistant
                // reply. Any other phase, or none, does.
                if (p.itemPhase && *p.itemPhase == "commentary") {
                    event.type = QStringLiteral("agent_commentary");
                } else {
                    event.role = QStringLiteral("assistant");
                    event.textContent = p.itemText;
                }
            } else {
                event.type = QStringLiteral("item_completed:") + toQString(itemType);
                // The type is set for every other item, the id only for work items, so a kind
                // outside that list leaves no tool use behind.
                if (isWorkItemType(itemType) && p.itemId)
                    event.toolUseIds = QStringList{*p.itemId};
            }
        } else if (pt == u"task_started") {
            event.contextWindow = p.modelContextWindow;
        } else if (pt == u"token_count") {
            event.usage = p.totalUsage;
        }
    } else if (t == "response_item" && p.type) {
        const QString& pt = *p.type;
        if (pt == u"function_call" || pt == u"custom_tool_call") {
            // The same call_id is given as a tool use here and as a tool result in the output
            // branch below, which lets a call be matched with its result.
            if (p.callId)
                event.toolUseIds = QStringList{*p.callId};
            // Replaces only the type; the tool use id set above stays, so the event still names
            // the call that asks for escalation.
            if (p.argumentsEscalate)
                event.type = QStringLiteral("escalation_requested");
        } else if (pt == u"function_call_output" || pt == u"custom_tool_call_output") {
            if (p.callId)
                event.toolResultIds = QStringList{*p.callId};
        }
    }
    if (timestamp)
        event.timestamp = TranscriptTimestamp::parse(*timestamp);
    return event;
}

std::optional<QString> CodexTranscriptReader::sessionId(const ParsedEvent&, const TranscriptFileContext& context) const
{
    return context.sessionId;
}

} // namespace orlo
