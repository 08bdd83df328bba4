#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// An opaque identifier of this machine for the usage counts: the SHA-256 of an
// application key and the system's machine id (/etc/machine-id, else
// /var/lib/dbus/machine-id), in hexadecimal, so the machine id itself never
// leaves the machine. None when neither file holds an id.
namespace MachineIdentity {
std::optional<QString> machineId(const QStringList& sources = {QStringLiteral("/etc/machine-id"),
                                                                QStringLiteral("/var/lib/dbus/machine-id")});
} // namespace MachineIdentity

} // namespace orlo
