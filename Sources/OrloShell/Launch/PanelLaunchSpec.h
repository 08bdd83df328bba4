#pragma once

#include "OrloShell/Launch/PanelLaunchError.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// The complete description of the one process a terminal panel runs: the
// terminal panel controller starts it exactly as given.
struct PanelLaunchSpec {
    QString executable; // absolute path of the program
    QStringList args; // arguments after the program name
    QStringList environment; // "NAME=value" entries, sorted; nothing else is inherited
    QString currentDirectory;

    bool operator==(const PanelLaunchSpec&) const = default;

    // The login shell's search path first, then the inherited entries it lacks;
    // no value when the login path has no entries.
    static std::optional<QString> seededPath(const std::optional<QString>& loginShellPath, const std::optional<QString>& inherited);
    // The entries of a search path: split at ":", blanks and tabs trimmed, empty
    // pieces dropped, order kept.
    static QStringList pathEntries(const QString& path);
    // "NAME=value" for every entry, sorted in ascending byte order.
    static QStringList renderEnvironment(const QMap<QString, QString>& environment);
};

} // namespace orlo
