#pragma once

#include "OrloCore/Messages/MessagePeer.h"
#include "OrloCore/Messages/PanelMessage.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// Every text the application puts in front of an agent about panel messages and
// forked panels. Reproduced to the letter; pure functions.
namespace PanelMessageText {

// Removes control characters (below U+0020, U+007F, U+0080 to U+009F) from a
// text about to be typed into a terminal.
QString clean(const QString& text);

// The notice typed into a terminal when messages wait, for example
// "[Orlo] 2 messages from panel 1A2B3C4D (reviewer) — read them with panel_inbox";
// empty for no messages. Ids and titles in it are cleaned.
QString notice(const QList<PanelMessage>& messages);

// The inbox tool's answer: a preamble, then for each message a header giving
// its sender, relation, time and byte length, and its body as sent.
QString inbox(const QList<PanelMessage>& messages, const QHash<QString, PanelRelation>& relations);

QString forkStarted(const QString& panelId, const QString& agent, const QString& project, const QString& placement,
                    const std::optional<QString>& branch);
QString forkDeclined(const QString& brief);
QString forkFailed(const QString& reason);
QString forkClosed(const QString& childPanelId, const QString& title, const std::optional<QString>& objective,
                   const std::optional<QString>& status, const std::optional<QString>& decisions,
                   const std::optional<QString>& gotchas, const std::optional<QString>& touched);
QString forkClosedEmpty(const QString& childPanelId);
QString forkExitedWithoutReport(const QString& childPanelId);
QString peerExited(const QString& panelId, const QString& messageId);

} // namespace PanelMessageText

} // namespace orlo
