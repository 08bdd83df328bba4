#pragma once

#include "OrloCore/Indexing/HandoffCapture.h"
#include "OrloCore/Intent/ThreadNextRecord.h"
#include "OrloCore/Models/Identity.h"
#include "OrloCore/Models/Panel.h"
#include "OrloCore/Models/Space.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class SessionIndex;
class WorkspaceController;

// A panel running under another account than its space now selects.
struct AccountDrift {
    QString panelId;
    QString runningAs;
    QString spaceSelects;
    // The directory the space's identity selects for the panel's agent; none
    // for the agent's own default (home) directory and for browser panels.
    std::optional<QString> destinationConfigDir;
    bool operator==(const AccountDrift&) const = default;
};

namespace AccountDriftCheck {

// root: where identities keep their folders (IdentityStore::defaultRoot()).
std::optional<AccountDrift> drift(const Panel& panel, const Space& space, const QList<Identity>& identities,
                                  const std::optional<QString>& runningIdentityId, const QString& root);
// One drift per agent panel of the space, in project and panel order.
QList<AccountDrift> drifted(const Space& space, const QList<Identity>& identities, const QString& root);

QString name(const std::optional<QString>& configDir, const QList<Identity>& identities, const QString& root);
QString name(const QString& identityId, const QList<Identity>& identities);

} // namespace AccountDriftCheck

// The first prompt of a fresh session that continues a thread under another
// account; none without a card and a note.
namespace AccountSwitchPrompt {
std::optional<QString> make(const std::optional<QString>& cardMarkdown, const std::optional<ThreadNextRecord>& note);
}

// Moves an agent panel's conversation to the account its space now selects:
// everything that can refuse the move is checked before the agent is stopped;
// the transcript moves, off the main thread, only once the agent's process is
// gone; then the panel is rebound and resumes the same session.
class AccountMigration : public QObject {
    Q_OBJECT

public:
    struct Moved {
        bool operator==(const Moved&) const = default;
    };
    struct Failed {
        QString reason;
        bool operator==(const Failed&) const = default;
    };
    using Outcome = std::variant<Moved, Failed>;

    // homeConfigDir: the home identity's Claude Code folder (honours
    // ORLO_HOME_CONFIG_DIR).
    AccountMigration(WorkspaceController* workspace, std::shared_ptr<SessionIndex> index, QString homeConfigDir,
                     QObject* parent = nullptr);

    // to: the drift's destination; none is the home identity. done runs on
    // the main thread, once.
    void migrate(const Panel& panel, const std::optional<QString>& to, std::function<void(Outcome)> done);

    // How long to wait for the stopped agent to be gone.
    int stopTimeoutMs = 10000;

private:
    void moveOnceStopped(const QString& panelId, const std::optional<QString>& to, const QString& sessionId,
                         const QString& projectPath, const QString& destination, int waitedMs,
                         std::function<void(Outcome)> done);

    QPointer<WorkspaceController> m_workspace;
    std::shared_ptr<SessionIndex> m_index;
    QString m_homeConfigDir;
};

} // namespace orlo
