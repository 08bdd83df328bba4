/*
 * Assigns each port to the project or elsewhere by comparing its process's working directory with
 * the project path, then sorts both lists by port number.
 */
#include "OrloShell/Probes/PortGrouping.h"

#include "OrloCore/Foundation/PathComponents.h"

#include <algorithm>

namespace orlo::PortGrouping {

PortGroups group(const QList<DetectedPort>& ports, const QString& projectPath)
{
    const QString root = PathComponents::withoutTrailingSlash(projectPath);
    PortGroups groups;
    for (const DetectedPort& port : ports) {
        // An unknown directory cannot show that the process belongs to the project.
        if (!port.cwd) {
            groups.elsewhere.append(port);
            continue;
        }
        const QString cwd = PathComponents::withoutTrailingSlash(*port.cwd);
        // The added slash keeps siblings out: for root "/w/app", "/w/app/web" is inside but
        // "/w/app2" is not.
        const bool inside = cwd == root || cwd.startsWith(root + u'/');
        (inside ? groups.inProject : groups.elsewhere).append(port);
    }
    const auto byPort = [](const DetectedPort& a, const DetectedPort& b) { return a.port < b.port; };
    std::stable_sort(groups.inProject.begin(), groups.inProject.end(), byPort);
    std::stable_sort(groups.elsewhere.begin(), groups.elsewhere.end(), byPort);
    return groups;
}

} // namespace orlo::PortGrouping
