#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// One message between panels, as stored. Its identity is its id.
struct PanelMessage {
    // Who sent it: an agent panel through the message tool, or the application
    // itself (then none of the four sender fields is set).
    enum class Kind { agent, orlo };

    // A random UUID in upper-case text form, given by the store.
    QString id;
    Kind kind = Kind::agent;
    std::optional<QString> senderPanelId;
    std::optional<QString> senderSessionId;
    std::optional<QString> senderAgent;
    // The sending panel's title when it sent the message.
    std::optional<QString> senderTitle;
    QString recipientPanelId;
    // The message this one answers.
    std::optional<QString> inReplyTo;
    QString body;
    QDateTime sentAt;
    // When the recipient fetched it through its inbox.
    std::optional<QDateTime> readAt;
    // When the recipient's terminal was told that it waits.
    std::optional<QDateTime> notifiedAt;

    // "agent" or "orlo".
    static QString kindText(Kind kind);
    // "agent" gives agent; any other text gives orlo.
    static Kind kindFromText(const QString& text);

    bool operator==(const PanelMessage&) const = default;
};

// A message before it is posted.
struct PanelMessageDraft {
    PanelMessage::Kind kind = PanelMessage::Kind::agent;
    std::optional<QString> senderPanelId;
    std::optional<QString> senderSessionId;
    std::optional<QString> senderAgent;
    std::optional<QString> senderTitle;
    QString recipientPanelId;
    std::optional<QString> inReplyTo;
    QString body;

    bool operator==(const PanelMessageDraft&) const = default;
};

} // namespace orlo
