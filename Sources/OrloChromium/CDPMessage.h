#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orlo {

// What the bridge reads of a DevTools message from chromium without parsing
// it whole: chromium writes the routing fields in fixed places ("id" or
// "method" first, "sessionId" last), so large replies cost no parse.
namespace CDPMessage {

// The flattened session the message belongs to; empty for the browser's own.
QString sessionId(const QByteArray& message);
// The message without its trailing "sessionId" member.
QByteArray withoutSessionId(const QByteArray& message);
// The message with a "sessionId" member added (replacing none).
QByteArray withSessionId(const QByteArray& message, const QString& sessionId);
// Whether the message is the event named by method.
bool isEvent(const QByteArray& message, const char* method);
// The object of a message, parsed in full; none when it is not one.
std::optional<QJsonObject> parse(const QByteArray& message);
QByteArray write(const QJsonObject& object);

} // namespace CDPMessage

} // namespace orlo
