/*
 * Translates end causes to and from their stored text, and derives a cause from a panel's exit.
 * Reading compares against the text that writing produces, so the strings stand in one place.
 */
#include "SessionEndCause.h"

#include <array>

namespace orlo {

namespace {

// A cause left out here could still be written but would not be recognised when read back.
constexpr std::array allCauses{
    SessionEndCause::cleanExit, SessionEndCause::failed, SessionEndCause::panelClosed, SessionEndCause::closedUnanswered,
    SessionEndCause::closedUnasked, SessionEndCause::stopped, SessionEndCause::appQuit, SessionEndCause::orphaned,
};

} // namespace

QString rawValue(SessionEndCause cause)
{
    switch (cause) {
    case SessionEndCause::cleanExit:
        return QStringLiteral("clean_exit");
    case SessionEndCause::failed:
        return QStringLiteral("failed");
    case SessionEndCause::panelClosed:
        return QStringLiteral("panel_closed");
    case SessionEndCause::closedUnanswered:
        return QStringLiteral("closed_unanswered");
    case SessionEndCause::closedUnasked:
        return QStringLiteral("closed_unasked");
    case SessionEndCause::stopped:
        return QStringLiteral("stopped");
    case SessionEndCause::appQuit:
        return QStringLiteral("app_quit");
    case SessionEndCause::orphaned:
        return QStringLiteral("orphaned");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::optional<SessionEndCause> sessionEndCauseFromRawValue(const QString& raw)
{
    for (SessionEndCause cause : allCauses) {
        // The match is exact and case-sensitive: "app_quit" gives appQuit, "App_Quit" gives no
        // value.
        if (rawValue(cause) == raw)
            return cause;
    }
    return std::nullopt;
}

SessionEndCause sessionEndCauseFrom(const PanelExit& exit)
{
    return exit.disposition() == PanelExitDisposition::close ? SessionEndCause::cleanExit : SessionEndCause::failed;
}

} // namespace orlo
