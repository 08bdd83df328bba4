#pragma once

#include "OrloCore/Models/SpaceDraft.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orlo {

class SpaceAccentGrid;
class SpaceIconGrid;
class WorkspaceController;

// The four essentials of a space draft: name, icon, colour and account, with
// "Add…" to create an account on the spot. Writes only the draft and the error
// text; the host commits the draft.
class SpaceEssentialsForm : public QWidget {
    Q_OBJECT

public:
    static inline const QString homeLabel = QStringLiteral("Home (current login)");

    SpaceEssentialsForm(WorkspaceController* workspace, bool compact, QWidget* parent = nullptr);

    const SpaceDraft& draft() const { return m_draft; }
    void setDraft(const SpaceDraft& draft);
    const std::optional<QString>& errorMessage() const { return m_error; }
    void setErrorMessage(const std::optional<QString>& error);
    std::function<void()> onIdentitiesChanged;

    QLineEdit* nameField() const { return m_name; }
    SpaceIconGrid* iconGrid() const { return m_icons; }
    SpaceAccentGrid* accentGrid() const { return m_accents; }
    QComboBox* accountPicker() const { return m_account; }
    QPushButton* addAccountButton() const { return m_addAccount; }
    // The new-account popover (created on first use).
    QFrame* newAccountPopover() const { return m_popover; }
    QLineEdit* newAccountName() const { return m_newName; }
    QPushButton* createAccountButton() const { return m_createAccount; }
    void showNewAccount();
    void createAccount();

signals:
    void draftChanged();
    void errorMessageChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshAccounts();
    void refreshTint();
    void buildPopover();

    QPointer<WorkspaceController> m_workspace;
    bool m_compact;
    SpaceDraft m_draft;
    std::optional<QString> m_error;
    QLineEdit* m_name = nullptr;
    SpaceIconGrid* m_icons = nullptr;
    SpaceAccentGrid* m_accents = nullptr;
    QComboBox* m_account = nullptr;
    QPushButton* m_addAccount = nullptr;
    QFrame* m_popover = nullptr;
    QLineEdit* m_newName = nullptr;
    QPushButton* m_createAccount = nullptr;
    bool m_syncing = false;
};

} // namespace orlo
