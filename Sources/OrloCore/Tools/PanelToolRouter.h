#pragma once

#include "OrloCore/Tools/PanelToolCall.h"

#include <QByteArray>

#include <optional>
#include <variant>

namespace orlo {

// The panel-tools server's protocol: JSON-RPC 2.0 as the Model Context
// Protocol uses it, with the methods initialize, tools/list and tools/call;
// notifications are accepted and ignored. Pure functions.
namespace PanelToolRouter {

inline constexpr char protocolVersion[] = "2025-06-18";
inline constexpr char serverName[] = "orlo-panels";

// A finished answer; empty bytes mean nothing is to be answered.
struct Answered {
    QByteArray bytes;
    bool operator==(const Answered&) const = default;
};
// A tool call to perform. `requestId` is the request's "id" as its JSON
// text, exactly as it arrived; none when the request had no id.
struct Call {
    std::optional<QByteArray> requestId;
    PanelToolCall call;
    bool operator==(const Call&) const = default;
};
// A finished JSON-RPC error answer.
struct Rejected {
    QByteArray bytes;
    bool operator==(const Rejected&) const = default;
};
using Parsed = std::variant<Answered, Call, Rejected>;

// What one request body asks for.
Parsed parse(const QByteArray& body);
// The answer to a performed call.
QByteArray encode(const PanelToolResult& result, const std::optional<QByteArray>& requestId);

// The answer used when an answer cannot be encoded.
inline constexpr char encodingFailure[] = R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"could not encode the answer"}})";

} // namespace PanelToolRouter

} // namespace orlo
