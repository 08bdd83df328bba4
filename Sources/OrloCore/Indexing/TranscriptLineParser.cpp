/*
 * Turns one transcript line into a ParsedEvent, or into nothing when the line is not a single
 * well-formed JSON object. parse walks the top-level keys once with simdjson's on-demand reader; a
 * content array goes to readContentArray, which passes a tool call's input through readToolInput
 * and on to makeToolUse for a short label. Keys may come in any order, so decisions that need
 * several of them, such as the final event type, wait until the walk is over. A callback returns
 * false to reject the whole line, while a value of an unexpected type is tolerated.
 */
#include "TranscriptLineParser.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Indexing/JsonLine.h"
#include "OrloCore/Indexing/TranscriptTimestamp.h"

#include <QUrl>

namespace orlo::TranscriptLineParser {

namespace {

using namespace orlo::jsonline;

constexpr qsizetype subjectLimit = 60;

// Trims, gives nothing when empty, else keeps the first 60 characters.
std::optional<QString> cap(const QString& value)
{
    QString trimmed = text::trimmedWhitespaceAndNewlines(value);
    if (trimmed.isEmpty())
        return std::nullopt;
    // size() counts UTF-16 units, of which there are at least as many as graphemes, so a text of
    // 60 units or fewer needs no cut.
    if (trimmed.size() > subjectLimit)
        trimmed = text::graphemePrefix(trimmed, subjectLimit);
    return trimmed;
}

// For these programs the name alone says little, so programAndSubcommand adds the word that
// follows.
bool isSubcommandCarrier(QStringView program)
{
    static const QStringList carriers{QStringLiteral("git"), QStringLiteral("swift"), QStringLiteral("npm"),
                                      QStringLiteral("cargo"), QStringLiteral("xcodebuild")};
    return carriers.contains(program);
}

// Reads the keys of a tool call's input that the label rules use.
bool readToolInput(od::object input, ToolInput& out)
{
    return forEachField(input, [&](std::string_view key, od::value value) {
        if (key == "file_path") {
            if (auto s = string(value))
                out.filePath = toQString(*s);
        } else if (key == "command") {
            if (auto s = string(value))
                out.command = toQString(*s);
        } else if (key == "pattern") {
            if (auto s = string(value))
                out.pattern = toQString(*s);
        } else if (key == "description") {
            if (auto s = string(value))
                out.description = toQString(*s);
        } else if (key == "url") {
            if (auto s = string(value))
                out.url = toQString(*s);
        } else if (key == "query") {
            if (auto s = string(value))
                out.query = toQString(*s);
        } else if (key == "questions") {
            // Cleared first, so that a repeated key or a value that is not an array leaves no
            // question from before.
            out.hasFirstQuestion = false;
            out.firstQuestion.reset();
            out.firstQuestionOptions.reset();
            od::array questions;
            if (!isType(value, od::json_type::array) || value.get_array().get(questions))
                return true;
            bool first = true;
            bool allObjects = true;
            // Held apart until the whole array has been walked, because a later element can still
            // void it.
            ToolInput firstOnly;
            for (auto element : questions) {
                od::value question;
                if (element.get(question))
                    return false;
                od::object object;
                if (!isType(question, od::json_type::object) || question.get_object().get(object)) {
                    allObjects = false;
                    continue;
                }
                // Later questions are not read, but the walk goes on to check that they are
                // objects.
                if (!first)
                    continue;
                first = false;
                firstOnly.hasFirstQuestion = true;
                const bool ok = forEachField(object, [&](std::string_view qkey, od::value qvalue) {
                    if (qkey == "question") {
                        if (auto s = string(qvalue))
                            firstOnly.firstQuestion = toQString(*s);
                        else
                            firstOnly.firstQuestion.reset();
                    } else if (qkey == "options") {
                        firstOnly.firstQuestionOptions.reset();
                        od::array options;
                        if (!isType(qvalue, od::json_type::array) || qvalue.get_array().get(options))
                            return true;
                        QStringList candidates;
                        for (auto optionResult : options) {
                            od::value option;
                            if (optionResult.get(option))
                                return false;
                            // An option is a plain string or an object with a string label; others
                            // are passed over. ["Yes", {"label": "No"}, 3] gives "Yes" and "No".
                            if (auto s = string(option)) {
                                candidates.append(toQString(*s));
                            } else if (isType(option, od::json_type::object)) {
                                od::object optionObject;
                                if (option.get_object().get(optionObject))
                                    return false;
                                std::optional<QString> label;
                                if (!forEachField(optionObject, [&](std::string_view okey, od::value ovalue) {
                                        if (okey == "label") {
                                            if (auto s = string(ovalue))
                                                label = toQString(*s);
                                            else
                                                label.reset();
                                        }
                                        return true;
                                    }))
                                    return false;
                                if (label)
                                    candidates.append(*label);
                            }
                        }
                        // An empty array gives an empty list here, while options that are missing
                        // or not an array give none at all.
                        firstOnly.firstQuestionOptions = candidates;
                    }
                    return true;
                });
                if (!ok)
                    return false;
            }
            // One element that is not an object discards the question: [{"question": "A"}, 5] sets
            // nothing in out.
            if (allObjects && firstOnly.hasFirstQuestion) {
                out.hasFirstQuestion = true;
                out.firstQuestion = firstOnly.firstQuestion;
                out.firstQuestionOptions = firstOnly.firstQuestionOptions;
            }
        }
        return true;
    });
}

// What the blocks of one content array add up to. parse copies it into the event only when every
// element was an object.
struct ContentResult {
    QStringList texts;
    QStringList toolUseIds;
    QStringList toolResultIds;
    // Holds the last named call of the array, whereas toolUseIds gathers the ids of all named
    // calls that have one.
    std::optional<ParsedEvent::ToolUse> toolUse;
};

// Walks a content array; ok is false for malformed JSON. Sets allObjects to
// false when an element is not an object (the array then contributes nothing).
bool readContentArray(od::array content, ContentResult& out, bool& allObjects)
{
    allObjects = true;
    for (auto element : content) {
        od::value blockValue;
        if (element.get(blockValue))
            return false;
        od::object block;
        if (!isType(blockValue, od::json_type::object)) {
            allObjects = false;
            continue; // keep walking so malformed JSON is still detected
        }
        if (blockValue.get_object().get(block))
            return false;
        std::optional<std::string_view> type;
        // Gathered for every kind of block, because "type" may come after the fields it gives
        // meaning to. They start empty for each block, so nothing carries over from the one
        // before.
        std::optional<QString> text, name, id, toolUseId;
        std::optional<ToolInput> input;
        const bool ok = forEachField(block, [&](std::string_view key, od::value value) {
            if (key == "type") {
                type = string(value);
            } else if (key == "text") {
                if (auto s = string(value))
                    text = toQString(*s);
                else
                    text.reset();
            } else if (key == "name") {
                if (auto s = string(value))
                    name = toQString(*s);
                else
                    name.reset();
            } else if (key == "id") {
                if (auto s = string(value))
                    id = toQString(*s);
                else
                    id.reset();
            } else if (key == "tool_use_id") {
                if (auto s = string(value))
                    toolUseId = toQString(*s);
                else
                    toolUseId.reset();
            } else if (key == "input") {
                // An input that is not an object counts as none; the tool call is then reported by
                // name only.
                input.reset();
                od::object object;
                if (isType(value, od::json_type::object)) {
                    if (value.get_object().get(object))
                        return false;
                    ToolInput read;
                    if (!readToolInput(object, read))
                        return false;
                    input = std::move(read);
                }
            }
            return true;
        });
        if (!ok)
            return false;
        // A block without a string type is skipped by itself, unlike an element that is not an
        // object, which voids the whole array.
        if (!type)
            continue;
        if (*type == "text") {
            if (text)
                out.texts.append(*text);
        } else if (*type == "tool_use") {
            // A call without a name is ignored altogether, its id included.
            if (name) {
                if (id)
                    out.toolUseIds.append(*id);
                out.toolUse = makeToolUse(*name, input);
            }
        } else if (*type == "tool_result") {
            if (toolUseId)
                out.toolResultIds.append(*toolUseId);
        }
    }
    return true;
}

} // namespace

// Shortens a command to a label: "git --no-pager log -5" gives "git log", "ls -la" gives "ls", and
// "npm --version" gives "npm" because no word without a dash follows. A command of nothing but
// spaces comes back unchanged, and cap then turns it into no subject.
QString programAndSubcommand(const QString& command)
{
    const QStringList pieces = command.split(u' ', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return command;
    const QString& program = pieces.first();
    if (!isSubcommandCarrier(program))
        return program;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        if (!pieces[i].startsWith(u'-'))
            return program + u' ' + pieces[i];
    }
    return program;
}

// Picks the one input field that best labels each known tool. An unknown tool, a missing input or
// a blank field still yields a use with its name, only without a subject.
ParsedEvent::ToolUse makeToolUse(const QString& name, const std::optional<ToolInput>& input)
{
    ParsedEvent::ToolUse use;
    use.name = name;
    if (!input)
        return use;
    if (name == u"Edit" || name == u"Write" || name == u"Read" || name == u"NotebookEdit") {
        if (input->filePath)
            use.subject = cap(PathComponents::last(*input->filePath));
        // Read gets a label but no path, so a filePath in the result marks a tool that writes to
        // the file.
        if (name != u"Read")
            use.filePath = input->filePath;
    } else if (name == u"Bash") {
        if (input->command)
            use.subject = cap(programAndSubcommand(*input->command));
    } else if (name == u"Grep" || name == u"Glob") {
        if (input->pattern)
            use.subject = cap(*input->pattern);
    } else if (name == u"Task") {
        if (input->description)
            use.subject = cap(*input->description);
    } else if (name == u"WebFetch") {
        if (input->url) {
            // Only the host becomes the label. Text that does not parse strictly, or has no host,
            // such as a bare path, gives no subject.
            const QUrl url(*input->url, QUrl::StrictMode);
            if (url.isValid() && !url.host().isEmpty())
                use.subject = cap(url.host());
        }
    } else if (name == u"WebSearch") {
        if (input->query)
            use.subject = cap(*input->query);
    } else if (name == u"AskUserQuestion") {
        if (input->hasFirstQuestion) {
            if (input->firstQuestion) {
                // The question is trimmed but kept at full length; the other subjects go through
                // cap and its limit of 60.
                const QString question = text::trimmedWhitespaceAndNewlines(*input->firstQuestion);
                if (!question.isEmpty())
                    use.subject = question;
            }
            if (input->firstQuestionOptions) {
                for (const QString& candidate : *input->firstQuestionOptions) {
                    QString option = text::trimmedWhitespaceAndNewlines(candidate);
                    // Blank options are dropped, so an index into use.options need not match the
                    // position in the input.
                    if (option.isEmpty())
                        continue;
                    if (option.size() > subjectLimit)
                        option = text::graphemePrefix(option, subjectLimit);
                    use.options.append(option);
                }
            }
        }
    }
    return use;
}

std::optional<ParsedEvent> parse(QByteArrayView utf8Line)
{
    od::document document;
    // iterate returns an error code, so a true value means failure.
    if (iterate(utf8Line, document))
        return std::nullopt;
    od::object top;
    od::json_type topType;
    // A line holding an array or a bare value is valid JSON but not an event.
    if (document.type().get(topType) || topType != od::json_type::object || document.get_object().get(top))
        return std::nullopt;

    ParsedEvent event;
    // These refine the event type, but "type" itself may come later in the line, so they are kept
    // until the walk has ended.
    std::optional<std::string_view> permissionMode;
    std::optional<std::string_view> subtype;
    bool hasError = false;
    bool endTurn = false;
    std::optional<std::string_view> timestamp;

    const bool ok = forEachField(top, [&](std::string_view key, od::value value) {
        if (key == "sessionId") {
            event.sessionId = optionalText(value);
        } else if (key == "type") {
            event.type = optionalText(value);
        } else if (key == "isSidechain") {
            // Missing, null or not a boolean all count as false.
            event.isSidechain = boolean(value).value_or(false);
        } else if (key == "parentUuid") {
            event.parentUuid = optionalText(value);
        } else if (key == "cwd") {
            event.cwd = optionalText(value);
        } else if (key == "timestamp") {
            timestamp = string(value);
        } else if (key == "permissionMode") {
            permissionMode = string(value);
        } else if (key == "subtype") {
            subtype = string(value);
        } else if (key == "error") {
            // Only a string marks an error; null or an object does not.
            hasError = string(value).has_value();
        } else if (key == "message") {
            // A later "message" replaces an earlier one entirely.
            event.role.reset();
            event.model.reset();
            event.usage.reset();
            event.toolUse.reset();
            event.toolUseIds.clear();
            event.toolResultIds.clear();
            event.textContent.clear();
            endTurn = false;
            ContentResult content;
            return forEachFieldIfObject(value, [&](std::string_view mkey, od::value mvalue) {
                if (mkey == "role") {
                    event.role = optionalText(mvalue);
                } else if (mkey == "model") {
                    event.model = optionalText(mvalue);
                } else if (mkey == "stop_reason") {
                    auto s = string(mvalue);
                    // Assigned rather than only set, so a repeated key with another value or null
                    // takes the mark away again.
                    endTurn = s && *s == "end_turn";
                } else if (mkey == "usage") {
                    event.usage.reset();
                    od::object usage;
                    if (!isType(mvalue, od::json_type::object))
                        return true;
                    if (mvalue.get_object().get(usage))
                        return false;
                    // Tells a usage object with at least one readable count from one with none;
                    // the second leaves event.usage empty instead of reporting zeros.
                    bool any = false;
                    TokenUsage counts;
                    const bool usageOk = forEachField(usage, [&](std::string_view ukey, od::value uvalue) {
                        qint64* slot = nullptr;
                        if (ukey == "input_tokens")
                            slot = &counts.inputTokens;
                        else if (ukey == "output_tokens")
                            slot = &counts.outputTokens;
                        else if (ukey == "cache_creation_input_tokens")
                            slot = &counts.cacheCreationInputTokens;
                        else if (ukey == "cache_read_input_tokens")
                            slot = &counts.cacheReadInputTokens;
                        // Keys other than the four counts leave slot null and are ignored. A count
                        // that is not an exact integer becomes 0 without making the line invalid.
                        if (slot) {
                            if (auto n = exactInteger(uvalue)) {
                                *slot = *n;
                                any = true;
                            } else {
                                *slot = 0;
                            }
                        }
                        return true;
                    });
                    if (!usageOk)
                        return false;
                    if (any)
                        event.usage = counts;
                } else if (mkey == "content") {
                    // Cleared before the type is known, so that a repeated "content" of any type
                    // leaves nothing of the earlier one.
                    event.toolUse.reset();
                    event.toolUseIds.clear();
                    event.toolResultIds.clear();
                    event.textContent.clear();
                    od::json_type type;
                    if (mvalue.type().get(type))
                        return false;
                    // Content is either one string or an array of blocks; another type leaves the
                    // fields empty and the line still counts.
                    if (type == od::json_type::string) {
                        std::string_view s;
                        if (mvalue.get_string().get(s))
                            return false;
                        event.textContent = toQString(s);
                    } else if (type == od::json_type::array) {
                        od::array array;
                        if (mvalue.get_array().get(array))
                            return false;
                        ContentResult blocks;
                        bool allObjects = true;
                        if (!readContentArray(array, blocks, allObjects))
                            return false;
                        // All or nothing: ["hi", {"type": "text", "text": "a"}] contributes no
                        // text, though the rest of the event is kept. Two text blocks "a" and "b"
                        // become "a b".
                        if (allObjects) {
                            event.textContent = blocks.texts.join(u' ');
                            event.toolUseIds = std::move(blocks.toolUseIds);
                            event.toolResultIds = std::move(blocks.toolResultIds);
                            event.toolUse = std::move(blocks.toolUse);
                        }
                    }
                }
                return true;
            });
        }
        return true;
    });
    // The on-demand reader checks only what it passes over, so text left after the closing brace
    // shows up only here. Such a line is refused although its fields were already read.
    if (!ok || !atEnd(document))
        return std::nullopt;

    // Only the conversation's own lines speak and call tools. Other lines may
    // carry a message too (an "api-request-blob" holds what was sent to the
    // model: the system prompt, system reminders, tool results again), which
    // is not the conversation.
    if (event.type != u"user" && event.type != u"assistant") {
        // A line with no type comes here too, as an empty optional equals neither name. Model and
        // usage are left in place.
        event.role.reset();
        event.textContent.clear();
        event.toolUse.reset();
        event.toolUseIds.clear();
        event.toolResultIds.clear();
    }
    // Must follow the check above, which compares the plain type: an "assistant:end_turn" set
    // earlier would lose its text there. The order of the branches matters as well, since an
    // assistant line with both an error and an end_turn becomes "assistant:error". A permission
    // mode of "plan" gives "permission-mode:plan".
    if (event.type) {
        if (*event.type == u"permission-mode" && permissionMode)
            event.type = QStringLiteral("permission-mode:") + toQString(*permissionMode);
        else if (*event.type == u"assistant" && hasError)
            event.type = QStringLiteral("assistant:error");
        else if (*event.type == u"assistant" && endTurn)
            event.type = QStringLiteral("assistant:end_turn");
        else if (*event.type == u"system" && subtype && (*subtype == "turn_duration" || *subtype == "stop_hook_summary"))
            event.type = QStringLiteral("system:") + toQString(*subtype);
    }
    // Without a string timestamp the event is still returned, with that field left as it was.
    if (timestamp)
        event.timestamp = TranscriptTimestamp::parse(*timestamp);
    return event;
}

} // namespace orlo::TranscriptLineParser
