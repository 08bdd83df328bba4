#pragma once

#include <QString>

namespace orlo {

// The workstream an agent panel starts in: its name, its parent project's name
// and the path of its brief under the default root.
struct WorkstreamLaunch {
    QString name{};
    QString parentName{};
    QString briefPath{};

    bool operator==(const WorkstreamLaunch&) const = default;
};

} // namespace orlo
