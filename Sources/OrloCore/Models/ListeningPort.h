#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// One listening TCP socket as lsof reports it.
struct ListeningPort {
    qint32 pid = 0;
    int port = 0;
    QString command;
    bool operator==(const ListeningPort&) const = default;
};

// A listening port with the working directory of the process behind it.
struct DetectedPort {
    int port = 0;
    qint32 pid = 0;
    QString command;
    std::optional<QString> cwd; // absent when lsof did not report one
    bool operator==(const DetectedPort&) const = default;
};

// The ports of one project and all the others, each ascending by port.
struct PortGroups {
    QList<DetectedPort> inProject;
    QList<DetectedPort> elsewhere;
    bool operator==(const PortGroups&) const = default;
};

} // namespace orlo
