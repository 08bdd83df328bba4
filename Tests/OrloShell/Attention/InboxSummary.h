#pragma once

#include "OrloCore/Attention/InboxRow.h"

#include <QStringList>

// "kind:session" per row, or "kind:branch" for rows without a session, in order.
inline QStringList inboxSummary(const QList<orlo::InboxRow>& rows)
{
    QStringList out;
    for (const orlo::InboxRow& row : rows)
        out.append(orlo::InboxRow::kindName(row.kind) + QLatin1Char(':') +
                   row.sessionId.value_or(row.branch.value_or(QStringLiteral("-"))));
    return out;
}
