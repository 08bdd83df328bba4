#include "CDPMessage.h"

#include <QJsonDocument>

namespace orlo::CDPMessage {

namespace {

constexpr QByteArrayView sessionKey = ",\"sessionId\":\"";

// Where the trailing ,"sessionId":"…" member starts; -1 when there is none.
qsizetype sessionMemberStart(const QByteArray& message)
{
    if (!message.endsWith("\"}"))
        return -1;
    const qsizetype from = qMax<qsizetype>(0, message.size() - 200);
    const qsizetype at = message.lastIndexOf(sessionKey);
    if (at < from)
        return -1;
    // Nothing but the id between the key and the closing quote and brace.
    const qsizetype valueStart = at + sessionKey.size();
    const qsizetype valueEnd = message.size() - 2;
    for (qsizetype i = valueStart; i < valueEnd; ++i) {
        const char c = message.at(i);
        if (c == '"' || c == '\\')
            return -1;
    }
    return at;
}

} // namespace

QString sessionId(const QByteArray& message)
{
    const qsizetype at = sessionMemberStart(message);
    if (at < 0)
        return {};
    const qsizetype valueStart = at + sessionKey.size();
    return QString::fromLatin1(message.mid(valueStart, message.size() - 2 - valueStart));
}

QByteArray withoutSessionId(const QByteArray& message)
{
    const qsizetype at = sessionMemberStart(message);
    if (at < 0)
        return message;
    QByteArray out = message.left(at);
    out.append('}');
    return out;
}

QByteArray withSessionId(const QByteArray& message, const QString& session)
{
    const qsizetype brace = message.indexOf('{');
    if (brace < 0)
        return message;
    // Session ids are chromium's own hexadecimal names: nothing to escape.
    const QByteArray member = "\"sessionId\":\"" + session.toLatin1() + '"';
    // An empty object takes the member alone; any other gets a comma after it.
    qsizetype next = brace + 1;
    while (next < message.size() && (message.at(next) == ' ' || message.at(next) == '\n' || message.at(next) == '\t' || message.at(next) == '\r'))
        ++next;
    const bool empty = next < message.size() && message.at(next) == '}';
    QByteArray out = message;
    out.insert(brace + 1, empty ? member : member + ',');
    return out;
}

bool isEvent(const QByteArray& message, const char* method)
{
    const QByteArray prefix = QByteArray("{\"method\":\"") + method + '"';
    return message.startsWith(prefix);
}

std::optional<QJsonObject> parse(const QByteArray& message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray write(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace orlo::CDPMessage
