/*
 * Answers the sign-in question purely by handing the text and pattern groups to
 * AgentSignalMap::screenShows.
 */
#include "AuthFailureScreen.h"

#include "OrloCore/Agents/AgentSignalMap.h"

namespace orlo::AuthFailureScreen {

bool isShowing(const QString& screen, const QList<QStringList>& patterns)
{
    return AgentSignalMap::screenShows(screen, patterns);
}

} // namespace orlo::AuthFailureScreen
