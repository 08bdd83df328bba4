#pragma once

#include <QString>
#include <QStringList>

namespace orlo {

// An agent's executable with its own argument list, before any wrapping.
struct AgentProgram {
    QString executable; // absolute path, as resolved by the workspace controller
    QStringList args;

    bool operator==(const AgentProgram&) const = default;
};

} // namespace orlo
