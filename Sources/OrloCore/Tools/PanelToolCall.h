/*
 * Defines the typed form of a tool call and of its result. The router fills one of the structs
 * from the JSON arguments and returns it inside the PanelToolCall variant, so code that runs a
 * tool works on typed fields and never on JSON. The value rules noted here are kept by the router,
 * not by the structs, which can be built with any content.
 */
#pragma once

#include "OrloCore/Tools/PanelToolTable.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace orlo {

// What a tool gives back to the agent: a text, and whether it is a refusal or
// failure (a result, never a protocol error).
struct PanelToolResult {
    QString text;
    bool isError = false;

    // Takes the text by value and moves it on, so a temporary is not copied.
    static PanelToolResult ok(QString text) { return {std::move(text), false}; }
    static PanelToolResult failed(QString text) { return {std::move(text), true}; }
    bool operator==(const PanelToolResult&) const = default;
};

// One parsed tool call, one case per tool (memory_capture with "nothing" set
// is the decline case). Texts are as the agent sent them unless a case says.
namespace PanelToolCalls {

// From the router, url is http or https with a host. The purpose is always one the agent named;
// the default here serves only code that builds the struct itself.
struct OpenBrowser {
    QUrl url;
    BrowserPurpose purpose = BrowserPurpose::display;
    bool operator==(const OpenBrowser&) const = default;
};
struct OpenShell {
    // None when missing or not a string; an empty string is kept.
    std::optional<QString> command;
    bool operator==(const OpenShell&) const = default;
};
struct OpenAgent {
    QString brief;
    // The router refuses a call without a placement, so this default never stands in for a missing
    // one.
    ForkPlacement placement = ForkPlacement::checkout;
    std::optional<QString> agent;
    // Not blank when set, but otherwise unchecked: whether such a project exists is not tested in
    // parsing.
    std::optional<QString> targetProject;
    bool operator==(const OpenAgent&) const = default;
};
struct AddNext {
    QString title;
    std::optional<QString> content;
    bool operator==(const AddNext&) const = default;
};
struct RemoveNext {
    QString id;
    bool operator==(const RemoveNext&) const = default;
};
struct SearchMemory {
    QString query;
    std::optional<int> limit; // beyond int's range: its nearest end
    std::optional<QString> repo;
    bool operator==(const SearchMemory&) const = default;
};
struct ReadMemory {
    QString sessionId;
    bool operator==(const ReadMemory&) const = default;
};
struct SearchNotes {
    std::optional<QString> query; // trimmed; none when blank
    std::optional<int> limit;
    bool operator==(const SearchNotes&) const = default;
};
struct ReadNote {
    QString handle;
    bool operator==(const ReadNote&) const = default;
};
struct SaveProjectContext {
    QString content;
    bool operator==(const SaveProjectContext&) const = default;
};
struct PanelContext {
    QString cwd;
    std::optional<QString> title;
    bool operator==(const PanelContext&) const = default;
};
// From the router, the title is not blank and at least one of the other fields has text. The rest
// may be none or blank.
struct CaptureMemory {
    QString title;
    std::optional<QString> objective;
    std::optional<QString> status;
    std::optional<QString> next;
    std::optional<QString> decisions;
    std::optional<QString> gotchas;
    std::optional<QString> touched;
    bool operator==(const CaptureMemory&) const = default;
};
struct SendMessage {
    QString to;
    QString body;
    std::optional<QString> inReplyTo;
    bool operator==(const SendMessage&) const = default;
};
// Tools without arguments still get a type each, since the type alone tells the variant's cases
// apart.
struct List {
    bool operator==(const List&) const = default;
};
struct ListNext {
    bool operator==(const ListNext&) const = default;
};
struct ReadProjectContext {
    bool operator==(const ReadProjectContext&) const = default;
};
struct DeclineMemory {
    bool operator==(const DeclineMemory&) const = default;
};
struct ReadInbox {
    bool operator==(const ReadInbox&) const = default;
};

} // namespace PanelToolCalls

using PanelToolCall = std::variant<PanelToolCalls::OpenBrowser, PanelToolCalls::OpenShell, PanelToolCalls::OpenAgent,
                                   PanelToolCalls::AddNext, PanelToolCalls::RemoveNext, PanelToolCalls::SearchMemory,
                                   PanelToolCalls::ReadMemory, PanelToolCalls::SearchNotes, PanelToolCalls::ReadNote,
                                   PanelToolCalls::SaveProjectContext, PanelToolCalls::PanelContext,
                                   PanelToolCalls::CaptureMemory, PanelToolCalls::SendMessage, PanelToolCalls::List,
                                   PanelToolCalls::ListNext, PanelToolCalls::ReadProjectContext,
                                   PanelToolCalls::DeclineMemory, PanelToolCalls::ReadInbox>;

} // namespace orlo
