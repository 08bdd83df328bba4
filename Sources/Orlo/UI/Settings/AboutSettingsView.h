#pragma once

#include "OrloCore/Diagnostics/DiagnosticReport.h"
#include "OrloCore/Feedback/FeedbackDestination.h"
#include "OrloCore/Releases/ReleaseNote.h"

#include <QPointer>
#include <QScrollArea>
#include <QUrl>

#include <functional>
#include <optional>

class QPushButton;

namespace orlo {

class DiagnosticExportSection;
class OrloUpdater;
class UsageSignalReporter;

// The About pane: what Orlo is and its version, updates (unavailable in these
// builds), the release notes, the ways to report a bug or ask for a feature in
// the browser, the diagnostic export and the usage-count switch.
class AboutSettingsView : public QScrollArea {
    Q_OBJECT

public:
    struct Services {
        QPointer<OrloUpdater> updater;
        std::function<DiagnosticContributorList()> diagnosticContributors;
        QPointer<UsageSignalReporter> usageReporter; // none: no usage section
        FeedbackEndpoints endpoints;
        std::optional<QString> version;
        std::optional<QString> build;
        QString osVersion;
        std::optional<QUrl> changelog;
        std::function<QList<ReleaseNote>()> releaseNotes;
        std::function<void(const QUrl&)> openUrl;
        std::function<void(const QString& path)> reveal;
        // The folder exports land in; default: the Downloads folder.
        std::function<QString()> exportFolder;
    };

    static inline const QString noUpdatesText = QStringLiteral("Automatic updates are unavailable in this build.");
    static inline const QString noReportingText = QStringLiteral("Reporting is unavailable in this build.");

    explicit AboutSettingsView(Services services, QWidget* parent = nullptr);

    QPushButton* reportBugButton() const { return m_reportBug; }
    QPushButton* requestFeatureButton() const { return m_requestFeature; }
    QPushButton* emailButton() const { return m_email; }
    QPushButton* checkForUpdatesButton() const { return m_checkUpdates; }
    QPushButton* releaseNotesButton() const { return m_releaseNotes; }
    DiagnosticExportSection* exportSection() const { return m_export; }
    QString versionText() const;

private:
    Services m_services;
    QPushButton* m_reportBug = nullptr;
    QPushButton* m_requestFeature = nullptr;
    QPushButton* m_email = nullptr;
    QPushButton* m_checkUpdates = nullptr;
    QPushButton* m_releaseNotes = nullptr;
    DiagnosticExportSection* m_export = nullptr;
    QWidget* m_updateAvailable = nullptr;
};

} // namespace orlo
