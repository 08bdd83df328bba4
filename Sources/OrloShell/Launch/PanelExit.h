#pragma once

#include <QtGlobal>

#include <optional>

namespace orlo {

// Whether a panel goes away by itself when its process ends.
enum class PanelExitDisposition {
    close,
    keep,
};

// How a panel's process ended.
struct PanelExit {
    std::optional<qint32> code; // absent when none was reported
    double ranFor = 0; // seconds from start to end

    bool operator==(const PanelExit&) const = default;

    // A run shorter than this never closes its panel by itself.
    static constexpr double minimumIntentionalRun = 2.0;

    // close exactly for code 0 after at least minimumIntentionalRun seconds.
    static PanelExitDisposition decide(std::optional<qint32> exitCode, double ranFor);
    PanelExitDisposition disposition() const { return decide(code, ranFor); }
};

namespace ExitAnnouncement {

// An end is announced when the panel stays and the application did not end it.
bool shouldAnnounce(PanelExitDisposition disposition, bool intentional);

} // namespace ExitAnnouncement

} // namespace orlo
