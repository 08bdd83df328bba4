#pragma once

#include "OrloShell/Companions/ProjectNoteOrganizer.h"
#include "OrloSessionUI/Pages/HtmlPatch.h"
#include "Orlo/UI/Notes/ProjectNoteEditorRequest.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace orlo {

class DocumentView;
class LatestOnlyWork;

// The sheet in which the user writes one project note, new or edited: title,
// tags and Markdown body with a live preview of the file as it will be
// written, the captured selection a note came from, and "Organize with
// Agent", which has an agent propose a title, tags and Markdown. Nothing
// that looks like a secret is written or sent to the agent before the user
// decides. Closes itself after a save, never on a failure. Escape, Cancel,
// the window manager's close and a new request for its sheet close it at
// once only when it holds nothing unsaved; else they ask first, and "Keep
// Editing" (the default, focused and Escape answer) keeps it open.
class ProjectNoteEditor : public QDialog {
    Q_OBJECT

public:
    struct Services {
        // Runs the organizer to its end (off the main thread); default: the
        // standard organizer.
        std::function<ProjectNoteOrganizerResult(const QString& projectName, const ProjectNoteDraft& draft,
                                                 const UtilityAgentPolicy::Choice& choice,
                                                 const std::optional<QString>& model)>
            organize;
        std::function<QDateTime()> now;
    };

    ProjectNoteEditor(ProjectNoteEditorRequest request, UtilityAgentPolicy::Choice organizerChoice,
                      std::optional<QString> organizerModel, std::function<void(const ProjectNote&)> onSaved,
                      Services services = {}, QWidget* parent = nullptr);
    ~ProjectNoteEditor() override;

    const ProjectNoteEditorRequest& request() const { return m_request; }
    // The fields as a draft: title trimmed, tags split at commas and trimmed
    // (empty ones dropped), the body as typed.
    ProjectNoteDraft draft() const;
    // The new note's file name ("docs/notes/YYYY-MM-DD-<slug>.md") or the
    // edited note's.
    QString filenamePreview() const;
    // The page the preview shows now (built off the main thread; empty until
    // the first one is ready).
    const QString& previewHtml() const { return m_previewHtml; }
    bool isOrganizing() const { return m_organizing; }
    std::optional<QString> organizerMessage() const;
    bool hasCapturedSource() const;

    // The pieces, for tests.
    QLineEdit* titleField() const { return m_title; }
    QLineEdit* tagsField() const { return m_tags; }
    QPlainTextEdit* bodyField() const { return m_body; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* organizeButton() const { return m_organize; }
    QPushButton* cancelButton() const { return m_cancel; }
    DocumentView* preview() const { return m_preview; }

    // Whether closing would lose text: a new note holding any, or an edited
    // note whose title, tags or body differ from the note's.
    bool hasUnsavedText() const;
    // The question asked before unsaved text is dropped, while it is open.
    QMessageBox* discardQuestion() const;
    // Closes at once when nothing would be lost; else asks, and closes
    // only on "Discard".
    void reject() override;

    // The texts of a draft the secret check reads: title, tags and body.
    static QString secretScanText(const QString& title, const QString& tags, const QString& body);

signals:
    // A preview page was built.
    void previewUpdated();
    // The preview page shows the newest text (loaded, or updated in place).
    void previewShown();

private:
    // A preview page's body, and its outline for taking the page from one
    // body to the next in place.
    struct PreviewBody {
        QString html;
        std::optional<HtmlPatch::Outline> outline;
    };
    // A preview page as built off the main thread.
    struct PreviewPage {
        QString html;
        // The length of everything before the body; none when the page is
        // not laid out as head and body.
        std::optional<qsizetype> headSize;
        PreviewBody body;
        // Scripts or diagrams: the page is loaded anew, not updated in place.
        bool loadsAnew = true;
    };
    static PreviewPage previewPage(QString html);

    void showPreview();
    void updatePreviewBody(PreviewBody body);
    void buildLayout();
    void fieldsChanged();
    void save();
    void persist();
    void organize();
    void startOrganizing();
    void setOrganizerMessage(const std::optional<QString>& text);
    void showError(const QString& text);
    // Goes ahead at once when the fields hold nothing that looks like a
    // secret; else asks "Review possible secrets" with the warnings, and
    // `confirm` (the button) goes ahead.
    void reviewSecrets(const QString& confirm, std::function<void()> proceed);

    ProjectNoteEditorRequest m_request;
    UtilityAgentPolicy::Choice m_organizerChoice;
    std::optional<QString> m_organizerModel;
    std::function<void(const ProjectNote&)> m_onSaved;
    Services m_services;

    QLabel* m_filename = nullptr;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_tags = nullptr;
    QPlainTextEdit* m_body = nullptr;
    QLabel* m_notice = nullptr;
    QWidget* m_noticeRow = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_organize = nullptr;
    QPushButton* m_cancel = nullptr;
    QWidget* m_spinner = nullptr;
    DocumentView* m_preview = nullptr;
    std::unique_ptr<LatestOnlyWork> m_previewWork;
    QString m_previewHtml;
    // The newest page built, apart from its whole text (m_previewHtml).
    PreviewPage m_previewPage;
    // The head of the page the preview loaded: a page with the same head
    // takes the new body in place, without a page load per key.
    QString m_previewHead;
    bool m_previewUpdating = false;
    // The page shows a body given in place since it was loaded.
    bool m_previewInPlace = false;
    // The newest body, waiting for the update in flight.
    std::optional<PreviewBody> m_previewNextBody;
    // The body the page shows (or will, once the update in flight is
    // applied); none when that is not known, and the page then takes a
    // whole body.
    std::optional<PreviewBody> m_previewShownBody;
    QPointer<QMessageBox> m_discardQuestion;
    bool m_organizing = false;
    // Raised by each organizer run; a result for an older one is dropped.
    quint64 m_organizerGeneration = 0;
};

} // namespace orlo
