#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orlo::SessionDisplayTitle {

// The title a session is listed under. A subagent session (its id begins with
// "agent-") takes its task description as given, else "subagent " and the
// first six characters after the prefix; any other session the title its
// candidates give, else "Untitled session".
QString make(const QString& sessionId, const QStringList& candidates, const std::optional<QString>& subagentDescription);

} // namespace orlo::SessionDisplayTitle
