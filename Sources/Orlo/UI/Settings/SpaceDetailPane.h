#pragma once

#include "OrloCore/Models/SpaceDraft.h"
#include "Orlo/UI/Skills/SkillsFocus.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace orlo {

class SpaceEssentialsForm;
class WorkspaceController;

// One space in the Spaces pane: its tile and saved name, the essentials form,
// the folder, per-agent launch commands (with the wrappers found on this
// machine), and Skills…, Delete Space…, Revert and Save. Edits stay in a draft
// until Save, which writes it over the space as stored at that moment.
class SpaceDetailPane : public QScrollArea {
    Q_OBJECT

public:
    struct Services {
        std::function<void()> onIdentitiesChanged;
        std::function<void(const SkillsFocus&)> onOpenSkills; // none: no "Skills…"
        std::function<void()> onDelete;
        // A modal folder chooser; none when cancelled.
        std::function<std::optional<QString>(QWidget* parent)> chooseFolder;
    };

    SpaceDetailPane(const Space& space, WorkspaceController* workspace, Services services, QWidget* parent = nullptr);

    QString spaceId() const { return m_space.id; }
    // The host hands the same space again after a change (for example Save).
    void setSpace(const Space& space);
    const SpaceDraft& draft() const { return m_draft; }
    // The folder name of the saved space's identity under the identities
    // root; none for the home identity or one without a folder there.
    std::optional<QString> identitySlug() const;

    SpaceEssentialsForm* form() const { return m_form; }
    QLineEdit* folderField() const { return m_folder; }
    QToolButton* advancedToggle() const { return m_advancedToggle; }
    QWidget* advancedSection() const { return m_advanced; }
    QLineEdit* launchField(AgentID agent) const { return m_launch.value(int(agent)); }
    QList<QCheckBox*> wrapperToggles(AgentID agent) const { return m_wrappers.value(int(agent)); }
    QLabel* errorLine() const { return m_error; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* skillsButton() const { return m_skills; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* revertButton() const { return m_revert; }
    QPushButton* saveButton() const { return m_save; }
    void save();
    void revert();

private:
    void buildAdvanced(QWidget* parent);
    void refresh();
    void setDraft(const SpaceDraft& draft);

    Space m_space;
    QPointer<WorkspaceController> m_workspace;
    Services m_services;
    SpaceDraft m_draft;
    SpaceEssentialsForm* m_form = nullptr;
    QWidget* m_tile = nullptr;
    QLabel* m_title = nullptr;
    QLineEdit* m_folder = nullptr;
    QToolButton* m_advancedToggle = nullptr;
    QWidget* m_advanced = nullptr;
    QHash<int, QLineEdit*> m_launch;
    QHash<int, QList<QCheckBox*>> m_wrappers;
    QLabel* m_error = nullptr;
    QPushButton* m_skills = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_revert = nullptr;
    QPushButton* m_save = nullptr;
    bool m_syncing = false;
};

} // namespace orlo
