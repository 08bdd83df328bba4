/*
 * Picks a session's list title from the shape of its id: "agent-1234567890" without a description
 * becomes "subagent 123456", and an id shorter than that simply gives fewer characters.
 */
#include "OrloCore/Indexing/SessionDisplayTitle.h"

#include "OrloCore/Indexing/SessionTitle.h"

namespace orlo::SessionDisplayTitle {

QString make(const QString& sessionId, const QStringList& candidates, const std::optional<QString>& subagentDescription)
{
    static const QString subagentPrefix = QStringLiteral("agent-");
    if (sessionId.startsWith(subagentPrefix)) {
        // A description that is present but empty is still returned as it is.
        if (subagentDescription)
            return *subagentDescription;
        return QStringLiteral("subagent ") + sessionId.mid(subagentPrefix.size(), 6);
    }
    return SessionTitle::make(candidates).value_or(QStringLiteral("Untitled session"));
}

} // namespace orlo::SessionDisplayTitle
