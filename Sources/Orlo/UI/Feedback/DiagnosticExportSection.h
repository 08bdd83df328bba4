#pragma once

#include "OrloCore/Diagnostics/DiagnosticReport.h"
#include "OrloShell/Feedback/UsageSignalReporter.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace orlo {

class SaveFailureNotice;

// The settings' section on what leaves the machine: "Export Diagnostic
// Report…" with its failure line, and, when the build has a usage service,
// the "Share anonymous usage counts" switch.
class DiagnosticExportSection : public QWidget {
    Q_OBJECT

public:
    struct Services {
        std::function<DiagnosticContributorList()> contributors;
        // The folder reports land in; default: the Downloads folder.
        std::function<QString()> folder;
        std::function<QDateTime()> now;
        // Shows the written file selected in the file manager.
        std::function<void(const QString& path)> reveal;
        // None: no usage service, no switch.
        QPointer<UsageSignalReporter> usageReporter;
    };

    static inline const QString usageFooter =
        QStringLiteral("First launch and days used, with a hashed device ID and the app and system versions.");

    explicit DiagnosticExportSection(Services services, QWidget* parent = nullptr);

    // Writes the report under a free name and reveals it, or shows the failure.
    void exportReport();
    QString lastExport() const { return m_lastExport; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Services m_services;
    QLabel* m_failure = nullptr;
    QLabel* m_saved = nullptr;
    QCheckBox* m_usage = nullptr;
    SaveFailureNotice* m_usageUnsaved = nullptr;
    QString m_lastExport;
};

} // namespace orlo
