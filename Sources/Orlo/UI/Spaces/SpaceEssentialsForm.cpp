/*
 * Edits a space draft through a name field, an icon grid, an accent grid and an account picker.
 * Each edit by the user goes into m_draft and then emits draftChanged; setDraft goes the other
 * way, filling the widgets from a draft without emitting. m_syncing marks the times when the form
 * itself changes the name or the accounts, so their handlers do not take that for an edit. New
 * accounts are made in a popover, through the workspace, and become the draft's account at once.
 */
#include "Orlo/UI/Spaces/SpaceEssentialsForm.h"

#include "Orlo/UI/Chrome/PaletteTone.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Models/Identity.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/Spaces/SpaceAccentGrid.h"
#include "Orlo/UI/Spaces/SpaceIconGrid.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    // A palette role rather than a fixed colour, so the caption follows a theme change.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

SpaceEssentialsForm::SpaceEssentialsForm(WorkspaceController* workspace, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_compact(compact)
{
    setObjectName(QStringLiteral("spaceEssentialsForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact ? 8 : 12);
    // Adds one field to the column. The compact form drops the captions, which is why the name
    // field then carries its title as a placeholder.
    const auto field = [this, column, compact](const QString& title, QWidget* content) {
        if (compact) {
            column->addWidget(content);
            return;
        }
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(caption(title, this));
        box->addWidget(content);
        column->addLayout(box);
    };

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("spaceName"));
    m_name->setPlaceholderText(compact ? QStringLiteral("Space name\u2026") : QString());
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        // textChanged also fires for setText, so a draft being loaded is kept out here, as is text
        // that the draft already holds.
        if (m_syncing || m_draft.name == text)
            return;
        m_draft.name = text;
        emit draftChanged();
    });
    field(QStringLiteral("Name"), m_name);

    m_icons = new SpaceIconGrid(this);
    connect(m_icons, &SpaceIconGrid::selectionPicked, this, [this](const QString& icon) {
        m_draft.icon = icon;
        emit draftChanged();
    });
    field(QStringLiteral("Icon"), m_icons);

    m_accents = new SpaceAccentGrid(this);
    connect(m_accents, &SpaceAccentGrid::selectionPicked, this, [this](const QString& id) {
        m_draft.setAccentSelection(id);
        // The icon grid is tinted with the chosen accent, so a new colour has to reach it as well.
        refreshTint();
        emit draftChanged();
    });
    field(QStringLiteral("Colour"), m_accents);

    auto* accountRow = new QWidget(this);
    auto* row = new QHBoxLayout(accountRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_account = new QComboBox(accountRow);
    m_account->setObjectName(QStringLiteral("spaceAccount"));
    // activated fires only for a choice by the user, not when refreshAccounts refills the box or
    // sets its index.
    connect(m_account, &QComboBox::activated, this, [this] {
        if (m_syncing)
            return;
        m_draft.setIdentitySelection(m_account->currentData().toString());
        emit draftChanged();
    });
    row->addWidget(m_account);
    m_addAccount = new QPushButton(QStringLiteral("Add\u2026"), accountRow);
    m_addAccount->setObjectName(QStringLiteral("spaceAddAccount"));
    m_addAccount->setFlat(true);
    // In a dialog, an auto-default button could be pressed by Return in the name field and open
    // the popover.
    m_addAccount->setAutoDefault(false);
    m_addAccount->setCursor(Qt::PointingHandCursor);
    PaletteTone::keepStyleSheet(m_addAccount, QStringLiteral("QPushButton { border: none; color: palette(link); }"));
    connect(m_addAccount, &QPushButton::clicked, this, &SpaceEssentialsForm::showNewAccount);
    row->addWidget(m_addAccount);
    row->addStretch();
    field(QStringLiteral("Account"), accountRow);

    if (m_workspace)
        connect(m_workspace, &WorkspaceController::workspaceChanged, this, &SpaceEssentialsForm::refreshAccounts);
    // Comes last because it writes to every widget made above.
    setDraft(SpaceDraft{});
}

void SpaceEssentialsForm::setDraft(const SpaceDraft& draft)
{
    // Stored first: refreshTint and refreshAccounts below read the member, not the argument.
    m_draft = draft;
    m_syncing = true;
    // setText moves the cursor to the end, so a host that hands the same name back while the user
    // types must not trigger it.
    if (m_name->text() != draft.name)
        m_name->setText(draft.name);
    m_syncing = false;
    m_icons->setSelection(draft.icon);
    m_accents->setSelection(draft.accentSelection());
    refreshTint();
    refreshAccounts();
}

void SpaceEssentialsForm::setErrorMessage(const std::optional<QString>& error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorMessageChanged();
}

void SpaceEssentialsForm::refreshTint()
{
    m_icons->setTint(SpaceAccent::colour(m_draft.accent));
}

// Rebuilds the picker from the workspace's identities and selects the draft's account again. It
// runs for each new draft, each workspace change and each account created here. Without a
// workspace, the home login is the only entry.
void SpaceEssentialsForm::refreshAccounts()
{
    m_syncing = true;
    m_account->clear();
    if (m_workspace) {
        for (const Identity& identity : m_workspace->identities())
            m_account->addItem(identity.id == Identity::homeId() ? homeLabel : identity.name, identity.id);
    } else {
        m_account->addItem(homeLabel, Identity::homeId());
    }
    // findData gives -1 for an id that is not listed, which becomes row 0. Only the picker falls
    // back; the draft keeps its id.
    m_account->setCurrentIndex(std::max(0, m_account->findData(m_draft.identitySelection())));
    m_syncing = false;
}

// Runs once, on the first showNewAccount; after that the popover is only hidden and shown, so a
// name left unfinished is still there next time.
void SpaceEssentialsForm::buildPopover()
{
    // As a Qt::Popup it closes when the user clicks outside it.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("newAccountPopover"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(m_popover);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* heading = new QLabel(QStringLiteral("New Account"), m_popover);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    m_newName = new QLineEdit(m_popover);
    m_newName->setObjectName(QStringLiteral("newAccountName"));
    m_newName->setPlaceholderText(QStringLiteral("Name"));
    m_newName->setFixedWidth(200);
    column->addWidget(m_newName);
    auto* note = caption(QStringLiteral("Your agent will ask you to sign in the first time you run it in this space."), m_popover);
    note->setWordWrap(true);
    note->setFixedWidth(240);
    column->addWidget(note);
    m_createAccount = new QPushButton(QStringLiteral("Create"), m_popover);
    m_createAccount->setObjectName(QStringLiteral("createAccount"));
    // The field starts empty, and no textChanged has fired yet to set this.
    m_createAccount->setEnabled(false);
    connect(m_newName, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_createAccount->setEnabled(!text::trimmedWhitespace(text).isEmpty());
    });
    connect(m_newName, &QLineEdit::returnPressed, this, [this] {
        // Return obeys the same rule as the button: a name of spaces alone creates nothing.
        if (m_createAccount->isEnabled())
            createAccount();
    });
    connect(m_createAccount, &QPushButton::clicked, this, &SpaceEssentialsForm::createAccount);
    column->addWidget(m_createAccount, 0, Qt::AlignLeft);
}

void SpaceEssentialsForm::showNewAccount()
{
    if (!m_popover)
        buildPopover();
    // Sized first, then placed with its top left corner at the button's bottom left, in screen
    // coordinates because a popup is a window of its own.
    m_popover->adjustSize();
    m_popover->move(m_addAccount->mapToGlobal(QPoint(0, m_addAccount->height())));
    m_popover->show();
    m_newName->setFocus();
}

// Creates the account and makes it the draft's. It is public and can be called before the popover
// exists, so it checks the workspace, the field and the trimmed name itself.
void SpaceEssentialsForm::createAccount()
{
    if (!m_workspace || !m_newName)
        return;
    const QString name = text::trimmedWhitespace(m_newName->text());
    if (name.isEmpty())
        return;
    const Result<Identity> added = m_workspace->addIdentity(name);
    if (!added) {
        // On failure the popover stays open with the name in it, so the user can change it and try
        // again.
        setErrorMessage(QStringLiteral("Couldn't create that account: ") + added.reason());
        return;
    }
    // Set before refreshAccounts, which picks the row from the draft.
    m_draft.identityId = added->id;
    // Clearing the field also disables Create, through textChanged.
    m_newName->clear();
    m_popover->hide();
    // Removes the message of an earlier failed attempt.
    setErrorMessage(std::nullopt);
    refreshAccounts();
    emit draftChanged();
    if (onIdentitiesChanged)
        onIdentitiesChanged();
}

void SpaceEssentialsForm::changeEvent(QEvent* event)
{
    // The tint was handed to the icon grid as a finished colour, so it is worked out again when
    // the palette changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        refreshTint();
    QWidget::changeEvent(event);
}

} // namespace orlo
