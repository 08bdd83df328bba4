#pragma once

#include "OrloCore/Messages/MessagePeer.h"

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// Who may message whom, and which bodies may be sent. Pure functions.
namespace PanelMessageAddressing {

// The address that means the caller's own parent panel.
inline constexpr char16_t parentAlias[] = u"parent";
// The largest body, in bytes of UTF-8.
inline constexpr qsizetype bodyLimit = 32768;
inline constexpr char16_t refusal[] =
    u"No live agent panel you can message has that address. Call panel_list for the panels you can reach.";

// What panel a is to panel b.
PanelRelation relation(const MessagePeer& a, const MessagePeer& b);
// A live agent panel other than the caller, in the caller's project, or its
// parent or child in another project.
bool isReachable(const MessagePeer& target, const MessagePeer& caller);
// The peer an address names (a panel id, or "parent" with white space around
// it allowed) when the caller may message it.
std::optional<MessagePeer> recipient(const QString& address, const MessagePeer& caller,
                                     const QList<MessagePeer>& peers);
// The refusal for an empty body or one over the limit; none when it may be sent.
std::optional<QString> bodyProblem(const QString& body);

} // namespace PanelMessageAddressing

} // namespace orlo
