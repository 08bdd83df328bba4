#pragma once

#include "OrloCore/Agents/CustomAgent.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace orlo {

class AgentModelsStore;
class WorkspaceController;

// The Agents pane of the settings: the custom agents on the left, an editor
// for one draft on the right. It creates, edits and deletes agents through
// the store and offers the models the chosen runtime reports. It launches
// nothing. Main thread.
class AgentsSettingsView : public QWidget {
    Q_OBJECT

public:
    // The ten lines a new agent's instructions start with.
    static const QString defaultInstructions;
    static CustomAgentDraft newAgentTemplate();
    static CustomAgentDraft draftOf(const CustomAgent& agent);

    // models: the pane's own models store (made here when none is given; the
    // pane owns it either way). workspace: only the active space's identity
    // is read from it; may be null.
    AgentsSettingsView(CustomAgentsStore* store, WorkspaceController* workspace, AgentModelsStore* models = nullptr,
                       QWidget* parent = nullptr);

    const CustomAgentDraft& draft() const { return m_draft; }
    const std::optional<QUuid>& selection() const { return m_selection; }
    bool isEditingNew() const { return m_editingNew; }
    bool duplicateName() const;
    QString headerTitle() const;
    AgentModelsStore* models() const { return m_models; }

    void beginNew();
    void select(const CustomAgent& agent);
    // The Save button.
    void save();
    // The delete confirmation's "Delete Agent".
    void deleteSelected();
    // The list's selection changed to this agent (none: cleared).
    void listSelected(const std::optional<QUuid>& id);
    // Asks the delete confirmation (window-modal); replaceable in tests.
    std::function<void(std::function<void()> confirmed)> confirmDelete;

    QListWidget* list() const { return m_list; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* removeButton() const { return m_remove; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* titleLabel() const { return m_title; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* descriptionField() const { return m_description; }
    QPlainTextEdit* instructionsField() const { return m_instructions; }
    QComboBox* runtimePicker() const { return m_runtime; }
    QLineEdit* modelField() const { return m_model; }
    QComboBox* codexModelPicker() const { return m_codexModels; }
    QToolButton* modelsMenuButton() const { return m_modelsMenu; }
    QWidget* modelProgress() const { return m_progress; }
    QLabel* modelError() const { return m_errorText; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    QLabel* noticeLabel() const { return m_notice; }
    // A refused save or delete, beside Save.
    QLabel* writeFailureLabel() const { return m_writeFailureLabel; }
    bool showsForm() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void storeChanged();
    void creationRequested();
    void refreshModels(CustomAgentRuntime runtime, bool force);
    void runtimeChanged(CustomAgentRuntime runtime);
    void loadDraftIntoForm();
    void refreshList();
    // The symbols in the secondary text colour of the palette now: a theme
    // switch paints them again.
    void paintSymbols();
    // Highlights the selected agent's row; the rows stay.
    void markSelection();
    void refreshEditor();
    void refreshModelField();

    QPointer<CustomAgentsStore> m_store;
    QPointer<WorkspaceController> m_workspace;
    AgentModelsStore* m_models = nullptr;
    std::optional<QUuid> m_selection;
    CustomAgentDraft m_draft = newAgentTemplate();
    bool m_editingNew = false;
    bool m_filling = false;
    // Why the last save or deletion did not reach the settings file; cleared
    // when another agent is chosen or a save succeeds.
    std::optional<QString> m_writeFailure;

    QListWidget* m_list = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_remove = nullptr;
    QLabel* m_emptyIcon = nullptr;
    bool m_symbolsPending = false;
    QLabel* m_title = nullptr;
    QPushButton* m_save = nullptr;
    QStackedWidget* m_body = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_description = nullptr;
    QPlainTextEdit* m_instructions = nullptr;
    QComboBox* m_runtime = nullptr;
    QLineEdit* m_model = nullptr;
    QComboBox* m_codexModels = nullptr;
    QToolButton* m_modelsMenu = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_tryAgain = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_writeFailureLabel = nullptr;
};

} // namespace orlo
