/*
 * Works out which panel a message address means and whether the caller may write to it. An address
 * is resolved to a panel id, looked up among the peers and then checked for reachability, which
 * depends on the project and on the fork relation between the two panels. The body check stands
 * apart from addressing.
 */
#include "PanelMessageAddressing.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Messages/PanelMessage.h"

namespace orlo {

QString PanelMessage::kindText(Kind kind)
{
    return kind == Kind::agent ? QStringLiteral("agent") : QStringLiteral("orlo");
}

PanelMessage::Kind PanelMessage::kindFromText(const QString& text)
{
    return text == u"agent" ? Kind::agent : Kind::orlo;
}

QString panelRelationText(PanelRelation relation)
{
    // Without a default label, compilers can warn when a new relation is not handled here.
    switch (relation) {
    case PanelRelation::parent:
        return QStringLiteral("parent");
    case PanelRelation::child:
        return QStringLiteral("child");
    case PanelRelation::sibling:
        return QStringLiteral("sibling");
    case PanelRelation::none:
        break;
    }
    return QStringLiteral("none");
}

namespace PanelMessageAddressing {

// Tells what a is to b, so the order of the arguments matters: if b was forked from a, the answer
// is parent, and with the two swapped it is child.
PanelRelation relation(const MessagePeer& a, const MessagePeer& b)
{
    if (a.id == b.id)
        return PanelRelation::none;
    if (b.parentPanelId && *b.parentPanelId == a.id)
        return PanelRelation::parent;
    if (!a.parentPanelId)
        return PanelRelation::none;
    if (*a.parentPanelId == b.id)
        return PanelRelation::child;
    if (b.parentPanelId && *b.parentPanelId == *a.parentPanelId)
        return PanelRelation::sibling;
    return PanelRelation::none;
}

bool isReachable(const MessagePeer& target, const MessagePeer& caller)
{
    if (!target.isAgent || !target.isLive || target.id == caller.id)
        return false;
    if (target.projectId == caller.projectId)
        return true;
    // Across projects a fork's direct parent or child can still be reached, but a sibling cannot.
    const PanelRelation r = relation(target, caller);
    return r == PanelRelation::parent || r == PanelRelation::child;
}

std::optional<MessagePeer> recipient(const QString& address, const MessagePeer& caller,
                                     const QList<MessagePeer>& peers)
{
    QString id = text::trimmedWhitespaceAndNewlines(address);
    if (id == QStringView(parentAlias)) {
        if (!caller.parentPanelId)
            return std::nullopt;
        // The alias becomes an ordinary id, so a parent that no longer runs is turned down by the
        // same check as other panels.
        id = *caller.parentPanelId;
    }
    for (const MessagePeer& peer : peers) {
        // The first peer with the id settles the answer; an unreachable panel and an unknown id
        // both give an absent result.
        if (peer.id == id)
            return isReachable(peer, caller) ? std::optional<MessagePeer>(peer) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> bodyProblem(const QString& body)
{
    if (text::trimmedWhitespaceAndNewlines(body).isEmpty())
        return QStringLiteral("The message body is empty.");
    // Counts UTF-8 bytes, not characters, and includes surrounding whitespace: é takes two bytes.
    // A body exactly at the limit passes.
    if (body.toUtf8().size() > bodyLimit)
        return QStringLiteral("The message body is over the 32 KB limit.");
    return std::nullopt;
}

} // namespace PanelMessageAddressing

} // namespace orlo
