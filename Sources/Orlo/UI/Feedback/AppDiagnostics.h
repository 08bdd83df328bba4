#pragma once

#include "OrloCore/Diagnostics/DiagnosticReport.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

struct Workspace;

// The application's facts for the diagnostic report: version and build, the
// system line, the theme's name, the attention switches and the window count.
class AppDiagnostics : public DiagnosticContributor {
public:
    std::optional<QString> version;
    std::optional<QString> build;
    QString osVersion;
    QString themeName;
    bool attentionEnabled = true;
    bool muted = false;
    int windowCount = 0;

    QString section() const override { return QStringLiteral("App"); }
    Result<QMap<QString, QString>> redactedFacts() const override;
};

// The application's contributors, built anew for every report: the app, the
// workspace's counts, and the core (without counts).
namespace DiagnosticContributors {
DiagnosticContributorList all(const Workspace& workspace, const QString& themeName, bool attentionEnabled, bool muted,
                              int windowCount, const std::optional<QString>& version,
                              const std::optional<QString>& build, const QString& osVersion);
} // namespace DiagnosticContributors

// Writing a report to the user's Downloads folder.
namespace DiagnosticExport {
// The desktop's downloads folder, else "Downloads" in the home folder.
QString downloadsDirectory();
// "orlo-diagnostic-<yyyy-MM-dd-HHmmss>.txt" in UTC.
QString filename(const QDateTime& now);
// Writes the text atomically under the first free name ("-2", "-3" ... before
// the extension); answers the file's path.
Result<QString> write(const QString& text, const QString& folder, const QDateTime& now);
inline const QString failureText = QStringLiteral("Couldn't write the report to your Downloads folder.");
} // namespace DiagnosticExport

} // namespace orlo
