#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Agents/LoginFailureLedger.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Models/Identity.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orlo {

class OllamaModelsCache;
class WorkspaceController;

// One agent of one identity as the Accounts pane shows it.
struct IdentityAgentCard {
    QString identityId;
    AgentID agentId = AgentID::claudeCode;
    QString agentName;
    QString symbol;
    QString tintName;
    std::optional<QString> configDir; // none: the agent's own default place
    bool isProvisioned = false;
    bool canProvision = false;
    bool showsUsage = false;
    std::optional<QString> email;
    bool loginExpired = false;

    QString id() const { return identityId + QLatin1Char('/') + rawValue(agentId); }

    enum class Action { none, setUp, signInAgain, repair };
    Action action() const;
    // "CLI's own login", "Not set up", "Sign-in expired", "Signed in" or
    // "Set up — not signed in yet".
    QString status() const;
    // The status sits under the e-mail, in the smaller style.
    bool statusIsSmall() const;
    bool showsOwnershipNote() const { return configDir && isProvisioned; }
    bool showsUsageBadge() const { return showsUsage && !(configDir && !isProvisioned); }

    bool operator==(const IdentityAgentCard&) const = default;
};

// The cards of the identities: one per agent, from the folders on disk and the
// sign-in failures. Reads the disk; runs off the main thread.
namespace IdentityAgentCards {
struct Section {
    Identity identity;
    QList<IdentityAgentCard> cards;
    bool operator==(const Section&) const = default;
};
QList<Section> derive(const QList<Identity>& identities, const LoginFailureLedger& ledger, const QString& root);
} // namespace IdentityAgentCards

// The Accounts pane: a card per identity and agent telling whether its folder
// exists, which account is signed in, whether the last sign-in failed and its
// usage, with the one action that fits (Set up, Sign in again, Repair); then
// the machine's provider accounts (the local Ollama server). Cards are read
// off the main thread when the pane is shown, after each action and when the
// workspace or the sign-in failures change; painting reads nothing.
class IdentityManager : public QScrollArea {
    Q_OBJECT

public:
    struct CardFailure {
        QString cardId;
        QString text;
        bool operator==(const CardFailure&) const = default;
    };

    static inline const QString noProjectText =
        QStringLiteral("No project in a Space using this identity \u2014 the sign-in command is on the clipboard.");

    IdentityManager(WorkspaceController* workspace, std::function<void()> onIdentitiesChanged, QWidget* parent = nullptr);

    const QList<IdentityAgentCards::Section>& sections() const { return m_sections; }
    const std::optional<CardFailure>& failure() const { return m_failure; }
    int revision() const { return m_revision; }
    OllamaModelsCache* ollama() const { return m_ollama; }

    void provision(const IdentityAgentCard& card);
    void repair(const IdentityAgentCard& card);
    void signInAgain(const IdentityAgentCard& card);
    // Reads the cards again in the background.
    void reload();

signals:
    // The cards were read and drawn.
    void cardsShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    QWidget* cardRow(const IdentityAgentCard& card, QWidget* parent);

    QPointer<WorkspaceController> m_workspace;
    std::function<void()> m_onIdentitiesChanged;
    QString m_root;
    OllamaModelsCache* m_ollama = nullptr;
    LatestOnlyWork m_work{this};
    QList<IdentityAgentCards::Section> m_sections;
    std::optional<CardFailure> m_failure;
    int m_revision = 0;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_page = nullptr;
};

} // namespace orlo
