/*
 * Shows, for each identity, one card per registered agent with its login state and the one action
 * that fits it. reload() copies the identities and the failure ledger and submits derive(), which
 * turns them into cards; the result lands in m_sections and render() builds a new page from it.
 * provision(), repair() and signInAgain() act on the workspace and reload when they are done,
 * while a refused set-up or repair only renders its message. Without a workspace no cards are
 * derived, but the provider accounts are still shown.
 */
#include "Orlo/UI/Settings/IdentityManager.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/BackendID.h"
#include "OrloCore/Agents/LoginCommand.h"
#include "OrloShell/Accounts/AccountIdentityReader.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "Orlo/Caches/OllamaModelsCache.h"
#include "Orlo/UI/Chrome/Badges.h"
#include "Orlo/UI/Settings/AccountCardTile.h"
#include "Orlo/UI/Settings/ProviderAccounts.h"
#include "Orlo/UI/Settings/SettingsStyle.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orlo {

// The order of the tests decides. A card that can be set up offers that even if its login has also
// expired, since signing in again comes after having a set-up folder.
IdentityAgentCard::Action IdentityAgentCard::action() const
{
    if (canProvision)
        return Action::setUp;
    // An expired login without a config folder is not offered here; such a card falls through to
    // no action, because isProvisioned needs the folder as well.
    if (configDir && loginExpired)
        return Action::signInAgain;
    if (isProvisioned)
        return Action::repair;
    return Action::none;
}

// Tested from the outside in: no folder of its own, then not set up, then expired, then whether an
// email is known. A card without a folder therefore never reads as expired.
QString IdentityAgentCard::status() const
{
    if (!configDir)
        return QStringLiteral("CLI's own login");
    if (!isProvisioned)
        return QStringLiteral("Not set up");
    if (loginExpired)
        return QStringLiteral("Sign-in expired");
    return email ? QStringLiteral("Signed in") : QStringLiteral("Set up \u2014 not signed in yet");
}

// True when an email is there to take the main line, which leaves the status as small print below
// it.
bool IdentityAgentCard::statusIsSmall() const
{
    return email.has_value() && (!configDir || isProvisioned);
}

// Works from its arguments, the registry and what it reads about the folders, without touching the
// view. Each identity gives a section, even when the registry is empty, and sections and cards
// keep the order of the lists.
QList<IdentityAgentCards::Section> IdentityAgentCards::derive(const QList<Identity>& identities, const LoginFailureLedger& ledger,
                                                            const QString& root)
{
    QList<Section> sections;
    for (const Identity& identity : identities) {
        Section section{identity, {}};
        const std::optional<QString> identityDir = IdentityAgentDirs::identityDir(identity, root);
        for (const AgentDescriptor& descriptor : AgentRegistry::all()) {
            IdentityAgentCard card;
            card.identityId = identity.id;
            card.agentId = descriptor.id;
            card.agentName = descriptor.displayName;
            card.symbol = descriptor.symbolName;
            card.tintName = descriptor.tintName;
            card.configDir = IdentityAgentDirs::configDir(identity, descriptor.id, root);
            card.isProvisioned = card.configDir && IdentityStore::isProvisioned(*card.configDir);
            // Needs a folder for the identity itself, so an identity without one is never offered
            // a set-up.
            card.canProvision = !card.isProvisioned && identityDir.has_value();
            card.showsUsage = descriptor.capabilities.contains(AgentCapabilities::usageMeters);
            // Reads the email for the agent's own login (no config folder) or for a folder that is
            // set up. A folder that is not set up yet is skipped, and its email stays empty.
            if (!card.configDir || card.isProvisioned)
                card.email = AccountIdentityReader::email(descriptor.id, card.configDir);
            // The key is agent and folder together, so an expired login of one identity does not
            // mark the same agent under another identity with a different folder.
            card.loginExpired = ledger.isExpired(LoginKey{descriptor.id, card.configDir});
            section.cards.append(card);
        }
        sections.append(section);
    }
    return sections;
}

// The workspace may be null: the root then falls back to the store's default and no workspace
// signals are connected.
IdentityManager::IdentityManager(WorkspaceController* workspace, std::function<void()> onIdentitiesChanged, QWidget* parent)
    : QScrollArea(parent)
    , m_workspace(workspace)
    , m_onIdentitiesChanged(std::move(onIdentitiesChanged))
    , m_root(workspace ? workspace->identitiesRoot() : IdentityStore::defaultRoot())
    , m_ollama(new OllamaModelsCache(Clock::system(), this))
{
    setObjectName(QStringLiteral("accountsSettings"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    if (m_workspace) {
        connect(m_workspace, &WorkspaceController::workspaceChanged, this, &IdentityManager::reload);
        connect(m_workspace, &WorkspaceController::loginFailuresChanged, this, &IdentityManager::reload);
    }
    // A change in the Ollama account needs a new page but no new cards, so this goes to render()
    // and not to reload().
    connect(m_ollama, &OllamaModelsCache::changed, this, &IdentityManager::render);
    // Gives the pane a page at once; m_sections is still empty, so no identity cards appear until
    // a reload has finished.
    render();
}

void IdentityManager::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    m_ollama->refresh(BackendID::defaultOllamaHost());
    // A Codex failure older than the account's last refresh is dropped first.
    if (m_workspace) {
        for (const Identity& identity : m_workspace->identities()) {
            // The answer is not used: the call is made for its effect on the ledger. It has to
            // come before reload(), which copies the ledger.
            for (const AgentID agent : {AgentID::claudeCode, AgentID::codex})
                m_workspace->isLoginExpired(agent, IdentityAgentDirs::configDir(identity, agent, m_root));
        }
    }
    reload();
}

void IdentityManager::reload()
{
    if (!m_workspace)
        return;
    // The job gets copies of all three values, so it depends on neither this view nor the
    // workspace while it runs.
    const QList<Identity> identities = m_workspace->identities();
    const LoginFailureLedger ledger = m_workspace->loginFailures();
    const QString root = m_root;
    m_work.submit([identities, ledger, root] { return IdentityAgentCards::derive(identities, ledger, root); },
                  [this](QList<IdentityAgentCards::Section> sections) {
                      // The sections are stored before the render that reads them, and cardsShown
                      // comes last, when the new page is in place.
                      m_sections = std::move(sections);
                      render();
                      emit cardsShown();
                  });
}

void IdentityManager::provision(const IdentityAgentCard& card)
{
    if (!m_workspace)
        return;
    const Result<QString> made = m_workspace->provisionAgent(card.identityId, card.agentId);
    if (!made) {
        // There is one failure slot for the whole pane, tied to a card by its id, so a new failure
        // replaces one shown on another card. The cards are unchanged, so a render is enough.
        m_failure = CardFailure{card.id(), QStringLiteral("Couldn't set this up: ") + made.reason()};
        render();
        return;
    }
    // Cleared before the reload, so the page it builds no longer carries the old message.
    m_failure.reset();
    ++m_revision;
    // Called only after a set-up that worked; repair and signing in again do not call it.
    if (m_onIdentitiesChanged)
        m_onIdentitiesChanged();
    reload();
}

// Repairs the whole identity, not just this card's agent; the card is needed to show a failure in
// the right place.
void IdentityManager::repair(const IdentityAgentCard& card)
{
    if (!m_workspace)
        return;
    const Status repaired = m_workspace->repairIdentity(card.identityId);
    if (!repaired) {
        m_failure = CardFailure{card.id(), QStringLiteral("Couldn't repair: ") + repaired.reason()};
        render();
        return;
    }
    m_failure.reset();
    ++m_revision;
    reload();
}

// Tries to open a panel in a project of this identity. If there is no such project, or the panel
// does not open, the command goes to the clipboard and the card shows a note instead.
void IdentityManager::signInAgain(const IdentityAgentCard& card)
{
    if (!m_workspace)
        return;
    // Stays empty in both failing cases, so the single test below covers them.
    std::optional<orlo::Panel> opened;
    if (const std::optional<QString> projectId = m_workspace->signInProjectId(card.identityId))
        opened = m_workspace->signInAgain(*projectId, card.agentId, card.configDir);
    if (opened) {
        m_failure.reset();
    } else {
        const QString command = LoginCommand::compose(AgentRegistry::descriptor(card.agentId), card.configDir);
        // Replaces whatever the clipboard held, and only on this fallback path.
        QGuiApplication::clipboard()->setText(command);
        m_failure = CardFailure{card.id(), noProjectText};
    }
    ++m_revision;
    reload();
}

// Builds one row: tile, texts, then usage badge and button. All its widgets hang from the row, so
// they go when the page is replaced.
QWidget* IdentityManager::cardRow(const IdentityAgentCard& card, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("card-") + card.id());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(12);
    line->addWidget(new AccountCardTile(card.symbol, card.tintName, row), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SettingsStyle::label(card.agentName, row, 0.95, true));
    // With an email, that takes the normal line and the status shrinks to 0.75; otherwise the
    // status takes the normal line. Both labels keep the same object name for the status.
    if (card.email && card.statusIsSmall()) {
        QLabel* email = SettingsStyle::secondaryLabel(*card.email, row);
        email->setObjectName(QStringLiteral("cardEmail"));
        texts->addWidget(email);
        QLabel* status = SettingsStyle::secondaryLabel(card.status(), row, 0.75);
        status->setObjectName(QStringLiteral("cardStatus"));
        texts->addWidget(status);
    } else {
        QLabel* status = SettingsStyle::secondaryLabel(card.status(), row);
        status->setObjectName(QStringLiteral("cardStatus"));
        texts->addWidget(status);
    }
    if (card.showsOwnershipNote()) {
        QLabel* note = SettingsStyle::secondaryLabel(QStringLiteral("Keeps its own ") + card.agentName
                                                         + QStringLiteral(" logins \u2014 MCP plugins ask you to sign in again here."),
                                                     row, 0.75);
        note->setWordWrap(true);
        texts->addWidget(note);
    }
    // Compares ids and not positions, so the message stays with its card when a reload changes the
    // list.
    if (m_failure && m_failure->cardId == card.id()) {
        QLabel* failure = SettingsStyle::label(m_failure->text, row, 0.85);
        failure->setObjectName(QStringLiteral("cardFailure"));
        failure->setWordWrap(true);
        QPalette red = failure->palette();
        red.setColor(QPalette::WindowText, QColor(0xe5, 0x48, 0x4d));
        failure->setPalette(red);
        texts->addWidget(failure);
    }
    line->addLayout(texts, 1);
    auto* actions = new QVBoxLayout;
    actions->setSpacing(6);
    if (card.showsUsageBadge())
        actions->addWidget(new UsageBadge(card.agentId, card.configDir, false, UsageSnapshotCache::shared(), row), 0, Qt::AlignRight);
    QPushButton* button = nullptr;
    switch (card.action()) {
    case IdentityAgentCard::Action::setUp:
        button = new QPushButton(QStringLiteral("Set up"), row);
        // The handler keeps its own copy of the card, because m_sections is replaced whole by each
        // reload.
        connect(button, &QPushButton::clicked, this, [this, card] { provision(card); });
        break;
    case IdentityAgentCard::Action::signInAgain:
        button = new QPushButton(QStringLiteral("Sign in again"), row);
        // Composed from the same agent and folder as the command that signInAgain() puts on the
        // clipboard.
        button->setToolTip(QStringLiteral("Opens a shell with ")
                           + LoginCommand::compose(AgentRegistry::descriptor(card.agentId), card.configDir)
                           + QStringLiteral(" typed for this account. Press Return to run it."));
        connect(button, &QPushButton::clicked, this, [this, card] { signInAgain(card); });
        break;
    case IdentityAgentCard::Action::repair:
        button = new QPushButton(QStringLiteral("Repair"), row);
        connect(button, &QPushButton::clicked, this, [this, card] { repair(card); });
        break;
    case IdentityAgentCard::Action::none:
        break;
    }
    // Action none leaves the pointer null, and the row then has no button.
    if (button) {
        button->setObjectName(QStringLiteral("cardAction"));
        button->setAutoDefault(false);
        actions->addWidget(button, 0, Qt::AlignRight);
    }
    line->addLayout(actions);
    return row;
}

void IdentityManager::render()
{
    // A new page for each render: the rows are rebuilt from the kept cards.
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    for (const IdentityAgentCards::Section& section : m_sections) {
        auto* card = new SettingsStyle::Card(page, 0.05, 10);
        auto* body = new QVBoxLayout(card);
        body->setContentsMargins(14, 14, 14, 14);
        body->setSpacing(10);
        // The home identity is recognised by its id and gets a fixed title, whatever its stored
        // name is.
        body->addWidget(SettingsStyle::sectionHeader(
            section.identity.id == Identity::homeId() ? QStringLiteral("Home (current login)") : section.identity.name, card));
        for (int i = 0; i < section.cards.size(); ++i) {
            // Dividers go between rows, so three cards get two and a single card gets none.
            if (i > 0) {
                auto* divider = new QFrame(card);
                divider->setFrameShape(QFrame::HLine);
                divider->setFrameShadow(QFrame::Sunken);
                body->addWidget(divider);
            }
            body->addWidget(cardRow(section.cards[i], card));
        }
        column->addWidget(card);
    }
    const QList<ProviderAccountRow> providers = ProviderAccounts::rows(m_ollama->account());
    if (!providers.isEmpty()) {
        // The handler holds a QPointer, so a press after the cache has gone does nothing.
        QPointer<OllamaModelsCache> ollama = m_ollama;
        column->addWidget(new ProviderAccountsSectionView(providers, [ollama](const QUrl& url) {
            if (ollama)
                ollama->beginSignIn(url, BackendID::defaultOllamaHost(), [](const QUrl& page) {
                    // Only web pages are passed to the desktop; a URL with another scheme is
                    // dropped, since it could start some other program.
                    if (page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http"))
                        QDesktopServices::openUrl(page);
                });
        }, page));
    }
    column->addStretch();
    // Read before the swap, because the new page resets what the scroll bar covers.
    const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    setWidget(page); // deletes the previous page
    m_page = page;
    m_column = column;
    // Puts the reader back where they were; the scroll bar limits the value to its range, so a
    // shorter page ends up at its foot.
    if (verticalScrollBar())
        verticalScrollBar()->setValue(scroll);
}

} // namespace orlo
