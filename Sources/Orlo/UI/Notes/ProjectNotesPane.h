#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Models/Project.h"
#include "OrloCore/Notes/ProjectNote.h"
#include "OrloShell/Companions/UtilityAgentService.h"
#include "Orlo/UI/Notes/EditorMenu.h"
#include "Orlo/UI/Notes/ProjectNoteEditor.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QToolButton;

namespace orlo {

class DocumentView;
class LatestOnlyWork;

// The notes of a project's docs/notes folder: a searchable list beside a
// reader of the selected note, from which the user creates a note, edits the
// one being read, opens it in an outside editor, reveals it or deletes it.
// The folder is read off the main thread at each trigger (appearing, a new
// project, each edit of the search, a requested selection, the re-read
// button, a save, a delete); the latest read wins.
class ProjectNotesPane : public QWidget {
    Q_OBJECT

public:
    struct Services {
        // Lists (blank query) or searches the folder; called off the main
        // thread. Default: the notes store.
        std::function<Result<QList<ProjectNote>>(const QString& query, const QString& projectPath)> read;
        std::function<Status(const ProjectNote& note, const QString& projectPath)> remove;
        // Default: the standard editor menu.
        EditorMenu::Services editors;
        ProjectNoteEditor::Services editor;
    };

    ProjectNotesPane(Project project, UtilityAgentPolicy::Choice organizerChoice, std::optional<QString> organizerModel,
                     std::optional<QString> requestedSelection, Services services = {}, QWidget* parent = nullptr);
    ~ProjectNotesPane() override;

    void setProject(const Project& project);
    void setRequestedSelection(const std::optional<QString>& path);
    // Reads the folder again, then selects the path when it is listed (else
    // keeps the selection when still listed, else the first note).
    void reload(const std::optional<QString>& selecting = std::nullopt);

    const QList<ProjectNote>& notes() const { return m_notes; }
    const std::optional<QString>& selectedPath() const { return m_selectedPath; }
    std::optional<ProjectNote> selectedNote() const;
    // Opens the editor on a new note.
    void startNewNote();

    // The pieces, for tests.
    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    DocumentView* reader() const { return m_reader; }
    QWidget* editorSheet() const { return m_editor; }
    // The empty list's text, or the empty reader's; empty while not shown.
    QString emptyListText() const;
    // Whether a read is under way.
    bool isReading() const { return m_reading; }

signals:
    // A read was applied.
    void notesChanged();

private:
    void buildLayout();
    void apply(const Result<QList<ProjectNote>>& read, const std::optional<QString>& selecting);
    void showList();
    void showEmptyState();
    void showReader();
    void syncSelection();
    void select(const std::optional<QString>& path);
    void confirmDelete(const ProjectNote& note);
    void openEditor(const ProjectNoteEditorRequest& request);
    void showError(const QString& text);

    Project m_project;
    UtilityAgentPolicy::Choice m_organizerChoice;
    std::optional<QString> m_organizerModel;
    std::optional<QString> m_requestedSelection;
    Services m_services;

    QList<ProjectNote> m_notes;
    std::optional<QString> m_selectedPath;
    bool m_reading = false;
    bool m_applyingList = false;
    // The list was filled at least once.
    bool m_listed = false;
    std::unique_ptr<LatestOnlyWork> m_reads;

    QLineEdit* m_search = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_createButton = nullptr;
    QListWidget* m_list = nullptr;
    QStackedWidget* m_readerStack = nullptr;
    QLabel* m_readerTitle = nullptr;
    DocumentView* m_reader = nullptr;
    QToolButton* m_openIn = nullptr;
    QPointer<QWidget> m_editor;
};

} // namespace orlo
