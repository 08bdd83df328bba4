#include "PanelExit.h"

namespace orlo {

PanelExitDisposition PanelExit::decide(std::optional<qint32> exitCode, double ranFor)
{
    // A NaN fails the comparison and keeps the panel.
    if (exitCode && *exitCode == 0 && ranFor >= minimumIntentionalRun)
        return PanelExitDisposition::close;
    return PanelExitDisposition::keep;
}

bool ExitAnnouncement::shouldAnnounce(PanelExitDisposition disposition, bool intentional)
{
    return disposition == PanelExitDisposition::keep && !intentional;
}

} // namespace orlo
