#pragma once

#include "OrloCore/Diagnostics/DiagnosticReport.h"
#include "OrloCore/Models/Space.h"
#include "Orlo/UI/Skills/SkillsFocus.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace orlo {

class WindowSceneModel;
class WorkspaceWindows;

// The sheets and alerts of a workspace window. Each is driven by one value of
// the window's scene model (or the window's own pending space deletion): the
// value opens it, closing it clears the value, and clearing the value
// elsewhere closes it. Screens built elsewhere (settings, release notes,
// feedback) are plain sheets with a title and "Done" until they exist.
class WindowSheets : public QObject {
    Q_OBJECT

public:
    // Alert titles.
    static inline const QString dispatchNoticeTitle = QStringLiteral("Couldn't run this thread");
    static inline const QString startupNoticeTitle = QStringLiteral("Orlo repaired its data");

    WindowSheets(WindowSceneModel* model, QWidget* window);
    ~WindowSheets() override;

    // The space whose removal is being confirmed.
    const std::optional<Space>& confirmingSpaceDeletion() const { return m_confirmingSpaceDeletion; }
    void setConfirmingSpaceDeletion(const std::optional<Space>& space);

    // The surface open under a name ("dispatchNotice", "retireNotice",
    // "startupNotice", "spaceDeletion", "workstreamOffer", "noteEditor",
    // "dispatchOffer", "search", "transcript", "settings", "releaseNotes",
    // "feedback"); none when it is closed.
    QDialog* surface(const QString& name) const;
    QStringList openSurfaces() const;

    // The diagnostic report's contributors for the current workspace, theme,
    // notification switches and windows; built anew for every report.
    static DiagnosticContributorList diagnosticContributors(const WorkspaceWindows& windows);

public slots:
    // Opens and closes the surfaces to match the values.
    void sync();

private:
    struct Surface {
        QString name;
        std::function<QVariant()> identity; // invalid: closed
        std::function<QDialog*()> make;
        std::function<void()> clear;
        QPointer<QDialog> dialog;
        QVariant shownFor;
        // The newer value its open sheet was last asked to give way to.
        QVariant closeAskedFor;
    };
    void add(QString name, std::function<QVariant()> identity, std::function<QDialog*()> make,
             std::function<void()> clear);
    QDialog* alert(const QString& title, const QString& message);
    QDialog* standIn(const QString& title, const QString& text, std::function<void()> done);
    QDialog* skillsSheet(const SkillsFocus& focus);
    QDialog* agentsSettings();
    QDialog* workstreamSheet();
    QDialog* worktreeSheet();
    QDialog* noteEditorSheet();
    QDialog* searchSheet();
    QDialog* transcriptSheet();
    QDialog* spaceDeletionAlert();
    QDialog* retireNoticeAlert();
    QDialog* retireQuestionAlert();
    QDialog* settingsSheet();
    QDialog* feedbackSheet();
    QDialog* releaseNotesSheet();
    void openUrl(const QUrl& address) const;

    QPointer<WindowSceneModel> m_model;
    QPointer<QWidget> m_window;
    QList<Surface> m_surfaces;
    std::optional<Space> m_confirmingSpaceDeletion;
    bool m_syncing = false;
};

} // namespace orlo
