#pragma once

#include "OrloCore/Attention/NotchChipState.h"
#include "OrloCore/Models/Space.h"

#include <QAbstractButton>
#include <QMap>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orlo {

class HeaderIconButton;
class HeaderIconMenu;
class UsageBadge;
class SpaceEssentialsForm;
class WorkspaceSidebar;

// The displayed space's header: a pending dot, the name, the account chip,
// the usage meter, the account-drift warning, Home and the idle sweep menu.
class SpaceHeaderView : public QWidget {
    Q_OBJECT

public:
    explicit SpaceHeaderView(WorkspaceSidebar* sidebar, QWidget* parent = nullptr);
    void setSpace(const std::optional<Space>& space);

    std::optional<NotchChipState::Tint> pendingTint() const { return m_tint; }
    QString pendingTooltip() const;
    QLabel* accountChip() const { return m_account; }
    HeaderIconButton* homeButton() const { return m_home; }
    // The idle sweep menu; none when nothing is closable.
    HeaderIconMenu* moreMenu() const { return m_more; }
    QString idleSweepItem() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkspaceSidebar* m_sidebar;
    std::optional<Space> m_space;
    std::optional<NotchChipState::Tint> m_tint;
    QWidget* m_dot = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_account = nullptr;
    UsageBadge* m_usage = nullptr;
    QLabel* m_drift = nullptr;
    HeaderIconButton* m_home = nullptr;
    HeaderIconMenu* m_more = nullptr;
    QStringList m_sweep;
};

// The space switcher: every space, one icon each, between "every space"
// and "new space".
class SpacesRow : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const QString& spaceId)> onOpenSpaceSettings;
        std::function<void()> onNewSpace;
        std::function<void()> onManageSpaces;
        std::function<void(const QString& spaceId)> onSelectSpace;
        std::function<void(const Space&)> onDeleteSpace;
    };

    explicit SpacesRow(QWidget* parent = nullptr);
    void setSpaces(const QList<Space>& spaces, const std::optional<QString>& activeSpaceId, Actions actions);
    QList<QAbstractButton*> spaceButtons() const { return m_spaceButtons; }
    QAbstractButton* everySpaceButton() const { return m_every; }
    QAbstractButton* newSpaceButton() const { return m_new; }
    // Whether the button of the space is drawn as the active one.
    bool isShownActive(const QString& spaceId) const;

private:
    QList<Space> m_spaces;
    std::optional<QString> m_activeId;
    Actions m_actions;
    QAbstractButton* m_every = nullptr;
    QAbstractButton* m_new = nullptr;
    QList<QAbstractButton*> m_spaceButtons;
    QWidget* m_buttons = nullptr;
};

// "Create a Space": the form, an error line, "Create Space" and "Cancel".
class SpaceCreatePanel : public QWidget {
    Q_OBJECT

public:
    explicit SpaceCreatePanel(WorkspaceSidebar* sidebar, QWidget* parent = nullptr);
    // A fresh draft and no error.
    void reset();
    SpaceEssentialsForm* form() const { return m_form; }
    QPushButton* createButton() const { return m_create; }
    QPushButton* cancelButton() const { return m_cancel; }
    void setError(const std::optional<QString>& error);

private:
    void create();

    WorkspaceSidebar* m_sidebar;
    SpaceEssentialsForm* m_form = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace orlo
