#pragma once

#include "OrloCore/Agents/AgentID.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orlo::test {

// A scripted stand-in for the model services the real agents talk to, on a
// loopback port of its own (127.0.0.1, chosen by the system):
//
// - Anthropic's Messages API for Claude Code: "POST /v1/messages" streamed
//   (server-sent events) or not, and "POST /v1/messages/count_tokens";
// - OpenAI's Responses API for Codex: "POST /v1/responses", streamed or not.
//
// A test scripts the replies the agent's conversation gets, in order: text,
// tool calls (Bash, Edit, Write, AskUserQuestion, exec_command, an MCP tool:
// any tool by name with its input), HTTP errors (401, 429, 500 ...), a dropped
// connection, each after an optional delay; a streamed answer may stop after
// its tool calls until the test lets it end. The agents' side requests (naming
// the session) offer no tools and ask for a reply in a JSON schema; they get
// the side reply without using up the script. Once the script has run out the fallback answers.
// replyToEverything() overrides all of it, for a service that refuses the key
// or is down.
//
// Every request is recorded, so a test can check what the agent sent: the
// tools it offered (MCP tools included), the user's text, the tool results.
//
// The server runs on a thread of its own, so a test may block its main thread
// (a headless run, a model query) while the agent talks to it. Every member
// may be called from any thread.
class ModelApiStandIn {
public:
    // One scripted answer.
    struct Reply {
        enum class Kind { message, httpError, dropConnection };
        struct ToolCall {
            QString name;
            QJsonObject input;
            // OpenAI: the namespace of a tool offered inside one (Codex
            // offers each MCP server's tools in "mcp__<server>"); empty for
            // others.
            QString toolNamespace;
        };

        Kind kind = Kind::message;
        // message: the text the model writes before its tool calls (none when empty).
        QString text;
        // message: the tool calls it makes, in order; none ends the turn.
        QList<ToolCall> toolCalls;
        // httpError: the status and the error's message (empty: the service's usual one).
        int status = 200;
        QString errorMessage;
        // Extra response headers ("retry-after", "x-should-retry" ...).
        QList<std::pair<QByteArray, QByteArray>> headers;
        // How long the stand-in waits before it answers (or drops the connection).
        int delayMilliseconds = 0;
        // Responses API, streamed: the text goes out a word at a time, one
        // event every this many milliseconds, as a model writes it (0: all
        // at once).
        int wordMilliseconds = 0;
        // Messages API, streamed: the answer stops after its tool calls, the
        // connection open, until releaseHeldAnswers(); then this text follows
        // as a block of its own and the answer ends (as a model goes on
        // writing after a call the agent has already begun on).
        bool holdsAfterToolCalls = false;
        QString textAfterHold;
        // The whole answer waits until releaseHeldAnswers(), the request
        // taken and its connection open (a model that has not begun to write).
        bool heldWhole = false;

        static Reply message(const QString& text);
        // A turn that calls one tool, after optional text.
        static Reply toolCall(const QString& name, const QJsonObject& input, const QString& text = {});
        // A turn that calls one tool of an MCP server as the agent offers it:
        // Claude Code names it "mcp__<server>__<tool>"; Codex offers it by its
        // own name inside the server's namespace, "mcp__<server>" with each
        // '-' as '_'.
        static Reply mcpToolCall(AgentID agent, const QString& server, const QString& tool, const QJsonObject& input);
        // An error status with the API's own error body (type from the status).
        static Reply error(int status, const QString& message = {});
        // The connection is closed without an answer.
        static Reply dropConnection();

        Reply after(int milliseconds) const;
        Reply wordByWord(int milliseconds) const;
        Reply heldAfterToolCalls(const QString& laterText) const;
        Reply heldUntilReleased() const;
        Reply withHeader(const QByteArray& name, const QByteArray& value) const;
    };

    enum class Api { messages, countTokens, responses, other };

    // One request as the stand-in received it.
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QJsonObject json; // the body, when it is a JSON object
        Api api = Api::other;
        bool streaming = false;
        // The tools offered to the model: Anthropic's "tools"; OpenAI's "tools"
        // and those of "additional_tools" input items. Members of a namespace
        // are listed by their own names.
        QStringList toolNames;

        // The request asks for a reply in a JSON schema (Anthropic's
        // "output_config.format", OpenAI's "text.format").
        bool asksForStructuredReply() const;
        // Tools the agent names as deferred: Claude Code lists MCP tools (and
        // others it holds back) in a message "... available via ToolSearch
        // ..." and sends their schemas only once the model loaded them with
        // the ToolSearch tool ("select:<name>"). So a script calls an MCP tool
        // of Claude Code in two steps: ToolSearch with {"query":
        // "select:mcp__<server>__<tool>"}, then the tool itself.
        QStringList deferredToolNames() const;
        // toolNames and deferredToolNames together.
        bool offersTool(const QString& name) const { return toolNames.contains(name) || deferredToolNames().contains(name); }
        // A turn of the agent's conversation: a model request that offers tools
        // or asks for free text. A side request (naming the session ...) offers
        // no tools and asks for a structured reply.
        bool isConversation() const
        {
            return (api == Api::messages || api == Api::responses) && (!toolNames.isEmpty() || !asksForStructuredReply());
        }
        // The target without its query.
        QByteArray path() const;
        // The text blocks of the last user message, joined by line feeds.
        QString lastUserText() const;

        // A tool's result the agent sends back.
        struct ToolResult {
            QString callId;
            QString output;
            bool isError = false;
        };
        // Anthropic: the tool_result blocks of the last user message; OpenAI:
        // every function_call_output and custom_tool_call_output item.
        QList<ToolResult> toolResults() const;
        // The tools the model called in the conversation's last turn, in
        // order: Anthropic's tool_use blocks of the last assistant message;
        // OpenAI's function calls after the last user message.
        QStringList lastToolCalls() const;
    };

    ModelApiStandIn();
    ~ModelApiStandIn();
    ModelApiStandIn(const ModelApiStandIn&) = delete;
    ModelApiStandIn& operator=(const ModelApiStandIn&) = delete;

    // Starts listening; false when no loopback port could be had.
    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>", without a trailing slash.
    QString baseUrl() const;

    // Appends to the conversation's script.
    void reply(const Reply& reply);
    void reply(const QList<Reply>& replies);
    // The answer once the script has run out (default: the message "Done.").
    void setFallback(const Reply& reply);
    // The answer to side requests; by default a message that fills the JSON
    // schema the request asks for (strings become "Stand-in <name>"), or
    // "Stand-in" when it asks for none.
    void setSideReply(const std::optional<Reply>& reply);
    // Answers a turn of the conversation by what the request holds, ahead of
    // the script: for several agents at once, whose requests arrive in no
    // fixed order, each conversation then gets its own next step. Nothing
    // leaves the request to the script. Runs on the server's thread and
    // must not call the stand-in.
    void setResponder(std::function<std::optional<Reply>(const Request&)> responder);
    // When set, every request (side requests and token counts too) gets this
    // answer and the script waits.
    void replyToEverything(const std::optional<Reply>& reply);
    qsizetype scriptedRepliesLeft() const;
    // Answers held after their tool calls, or whole: how many are waiting, and their
    // ends sent.
    qsizetype heldAnswers() const;
    void releaseHeldAnswers();

    QList<Request> requests() const;
    QList<Request> conversationRequests() const;
    // Processes events until a request received so far matches, or the time
    // runs out.
    bool waitForRequest(const std::function<bool(const Request&)>& matches, int timeoutMilliseconds) const;
    // Processes events until the conversation has had at least count requests.
    bool waitForConversationRequests(qsizetype count, int timeoutMilliseconds) const;

private:
    class Server;
    std::unique_ptr<Server> m_server;
};

} // namespace orlo::test
