#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Models/Identity.h"
#include "OrloShell/Launch/IdentityFileManager.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// The folders of identities: under a common root, one folder per identity and
// in it one configuration directory per agent, seeded with links into the
// agent's home configuration so that shared material is shared while accounts,
// transcripts and history stay apart.
namespace IdentityStore {

// What is seeded into an agent's directory, in processing order.
struct Manifest {
    QStringList seeded; // linked from the home configuration
    QStringList copied; // copied once
    QStringList neverSeeded; // never linked or copied
    QStringList neverSeededSuffixes;
    QStringList eagerDirectories; // created before any seeding

    bool operator==(const Manifest&) const = default;
};

// The home folder + "/.orlo/identities", at each use.
QString defaultRoot();
Manifest manifest(AgentID agent);
// The home folder + "/" + the agent's configuration folder name.
QString homeConfigDir(AgentID agent);
// Lower case, runs of anything but letters and numbers made one "-", no "-"
// at either end; "identity" when nothing remains.
QString slug(const QString& name);
// root + "/" + slug + "/" + the agent's raw value.
QString configDir(const QString& root, const QString& name, AgentID agent);

// A fresh agent directory for a new identity, seeded; the first of slug,
// slug-2, slug-3 ... whose agent directory does not exist yet.
Result<QString> provision(const QString& name, AgentID agent, const QString& root,
                          const std::optional<QString>& homeConfigDir = std::nullopt,
                          const IdentityFileManager& fileManager = IdentityFileManager::system());
// The agent's directory inside an existing identity folder, created or reused,
// seeded.
Result<QString> provision(AgentID agent, const QString& identityDir, const std::optional<QString>& homeConfigDir = std::nullopt,
                          const IdentityFileManager& fileManager = IdentityFileManager::system());
// Adds the links and copies that are missing; never deletes or replaces.
Status repair(const QString& configDir, AgentID agent, const std::optional<QString>& homeConfigDir = std::nullopt,
              const IdentityFileManager& fileManager = IdentityFileManager::system());
// Removes the seeded links; real files, copies and folders stay.
Status unseed(const QString& configDir, AgentID agent, const IdentityFileManager& fileManager = IdentityFileManager::system());
bool isProvisioned(const QString& configDir, const IdentityFileManager& fileManager = IdentityFileManager::system());

} // namespace IdentityStore

// The agent directories of an identity, from the one path it stores.
namespace IdentityAgentDirs {

// Whether path lies inside root as the file system resolves both: a ".." or
// a symbolic link out of the root is outside, whatever the text says.
bool isInsideRoot(const QString& path, const QString& root);
// Inside the root, the agent's folder beside the stored one; outside (a
// folder of the user's), the stored folder itself for Claude Code only.
std::optional<QString> configDir(const Identity& identity, AgentID agent, const QString& root);
// The identity's own folder: only inside the root.
std::optional<QString> identityDir(const Identity& identity, const QString& root);

} // namespace IdentityAgentDirs

// Moves identity folders of the earlier layout (Claude Code's configuration
// directly in the identity folder) into the current one; only those inside
// the root as the file system resolves it.
namespace IdentityMigration {

struct Move {
    QString identityId;
    QString from;
    QString to; // from + "/claude-code"
    bool alreadyMigratedOnDisk = false;

    bool operator==(const Move&) const = default;
};

QList<Move> plan(const QList<Identity>& identities, const QString& root,
                 const IdentityFileManager& fileManager = IdentityFileManager::system());
// The new configDir per identity moved; a failed move is rolled back as far as
// possible and leaves its identity out.
QMap<QString, QString> apply(const QList<Move>& moves, const IdentityFileManager& fileManager = IdentityFileManager::system());

} // namespace IdentityMigration

} // namespace orlo
