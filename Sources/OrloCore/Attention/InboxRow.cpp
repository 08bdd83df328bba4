/*
 * Builds the stable text id of an inbox row and maps row kinds to names, back from names, and to
 * an urgency. kindFromName searches allKinds through kindName, so both directions share one set of
 * names.
 */
#include "InboxRow.h"

namespace orlo {

QString InboxRow::id() const
{
    QString text = kindName(kind) + keySeparator;
    // The session wins over the panel when a row carries both; the repository is used only when it
    // has neither.
    if (sessionId)
        return text + *sessionId;
    // The extra "panel" part keeps a panel id from reading as a session id with the same text.
    if (panelId)
        return text + QStringLiteral("panel") + keySeparator + *panelId;
    text += repoPath + keySeparator + branch.value_or(QString());
    if (workstreamId)
        text += keySeparator + *workstreamId;
    return text;
}

QList<InboxRow> InboxRow::live(const QList<InboxRow>& rows)
{
    QList<InboxRow> result;
    for (const InboxRow& row : rows) {
        if (row.kind == Kind::blocked || row.kind == Kind::errored)
            result.append(row);
    }
    return result;
}

QString InboxRow::kindName(Kind kind)
{
    switch (kind) {
    case Kind::blocked:
        return QStringLiteral("blocked");
    case Kind::errored:
        return QStringLiteral("errored");
    case Kind::checksFailed:
        return QStringLiteral("checksFailed");
    case Kind::awaitingReview:
        return QStringLiteral("awaitingReview");
    }
    return {};
}

std::optional<InboxRow::Kind> InboxRow::kindFromName(const QString& text)
{
    for (Kind kind : allKinds()) {
        if (kindName(kind) == text)
            return kind;
    }
    return std::nullopt;
}

const QList<InboxRow::Kind>& InboxRow::allKinds()
{
    // A kind left out of this list could not be found by kindFromName.
    static const QList<Kind> kinds{Kind::blocked, Kind::errored, Kind::checksFailed, Kind::awaitingReview};
    return kinds;
}

int InboxRow::urgency(Kind kind)
{
    switch (kind) {
    case Kind::blocked:
        return 0;
    case Kind::errored:
    case Kind::checksFailed:
        return 1;
    case Kind::awaitingReview:
        return 2;
    }
    return 2;
}

} // namespace orlo
