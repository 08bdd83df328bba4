/*
 * Tracks the single capture run by panel and token: begin issues a token, and finish accepts it
 * only while that run is current.
 */
#include "NoteCaptureFlow.h"

namespace orlo {

std::optional<QUuid> NoteCaptureFlow::begin(const QString& panelId)
{
    if (m_run)
        return std::nullopt;
    m_run = Run{panelId, QUuid::createUuid()};
    return m_run->token;
}

bool NoteCaptureFlow::finish(const QUuid& token)
{
    // After a cancel and a new begin, the old run's late token no longer matches, so it can't end
    // the new run.
    if (!m_run || m_run->token != token)
        return false;
    m_run.reset();
    return true;
}

void NoteCaptureFlow::cancel(const QString& panelId)
{
    if (m_run && m_run->panelId == panelId)
        m_run.reset();
}

NoteCaptureFlow::ButtonState NoteCaptureFlow::button(const QString& panelId, bool hasSelection) const
{
    if (m_run && m_run->panelId == panelId)
        return ButtonState::organizing;
    if (!hasSelection)
        return ButtonState::hidden;
    return m_run ? ButtonState::busyElsewhere : ButtonState::ready;
}

} // namespace orlo
