/*
 * Works out where each agent's configuration lives for an identity, fills those folders and
 * converts the older layout. Provisioning picks or reuses a folder, creates it and hands it to
 * repair, which creates the eager folders, then links, then copies whatever is missing. The path
 * helpers decide by resolved location whether a stored path belongs to the root, and migration
 * relies on that test before it plans a move. Nothing is kept between calls: disk changes go
 * through the file manager passed in, and migration returns the new paths for its caller to store.
 */
#include "IdentityStore.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Foundation/ResolvedPath.h"

#include <QDir>
#include <QUuid>

namespace orlo {

namespace {

// "/r/work/codex" gives "/r/work"; "/work", or a text with no slash at all, gives "/".
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// Matches a whole entry name or the end of one: with the suffix "-wal", "state.sqlite-wal" is held
// back.
bool excluded(const IdentityStore::Manifest& manifest, const QString& entry)
{
    if (manifest.neverSeeded.contains(entry))
        return true;
    for (const QString& suffix : manifest.neverSeededSuffixes) {
        if (entry.endsWith(suffix))
            return true;
    }
    return false;
}

} // namespace

namespace IdentityStore {

QString defaultRoot() { return QDir::homePath() + QStringLiteral("/.orlo/identities"); }

// Lists are in the order of Manifest's fields. "projects" and "sessions" are both never seeded and
// created eagerly, so each identity gets a real folder of its own there instead of a link to the
// home one.
Manifest manifest(AgentID agent)
{
    switch (agent) {
    case AgentID::claudeCode:
        return Manifest{
            {"agents", "commands", "hooks", "plugins", "scripts", "skills", "settings.json"},
            {},
            {"projects", "sessions", ".claude.json", "history.jsonl"},
            {},
            {"projects"},
        };
    case AgentID::codex:
        return Manifest{
            {"AGENTS.md", "hooks.json", "skills", "plugins", "rules"},
            {"config.toml"},
            {"auth.json", "sessions", "session_index.jsonl", "history"},
            {".sqlite", "-wal", "-shm"},
            {"sessions"},
        };
    }
    return {};
}

QString homeConfigDir(AgentID agent) { return QDir::homePath() + QLatin1Char('/') + AgentRegistry::descriptor(agent).configDirName; }

QString slug(const QString& name)
{
    QString mapped;
    // Goes by code points, so a letter outside the 16-bit range is tested whole and not as two
    // surrogates. "My  Work!" becomes "my--work-" here, and the split and join below make it
    // "my-work".
    for (char32_t c : name.toLower().toUcs4())
        mapped += QChar::isLetterOrNumber(c) ? QString::fromUcs4(&c, 1) : QStringLiteral("-");
    const QString joined = mapped.split(QLatin1Char('-'), Qt::SkipEmptyParts).join(QLatin1Char('-'));
    return joined.isEmpty() ? QStringLiteral("identity") : joined;
}

QString configDir(const QString& root, const QString& name, AgentID agent)
{
    return root + QLatin1Char('/') + slug(name) + QLatin1Char('/') + rawValue(agent);
}

// Can be repeated at any time: entries already present are skipped, so a run stopped by a failure
// is completed by the next one.
Status repair(const QString& dir, AgentID agent, const std::optional<QString>& home, const IdentityFileManager& fm)
{
    const Manifest list = manifest(agent);
    const QString source = home.value_or(homeConfigDir(agent));
    for (const QString& entry : list.eagerDirectories) {
        const Status created = fm.createDirectory(dir + QLatin1Char('/') + entry);
        if (!created)
            return created;
    }
    auto seedEach = [&](const QStringList& entries, bool link) -> Status {
        for (const QString& entry : entries) {
            if (excluded(list, entry))
                continue;
            const QString from = source + QLatin1Char('/') + entry;
            const QString to = dir + QLatin1Char('/') + entry;
            // exists follows links and reports a dangling one as absent, so the link check is
            // needed to keep such an entry from being seeded again.
            if (!fm.exists(from) || fm.exists(to) || fm.isSymbolicLink(to))
                continue;
            const Status done = link ? fm.createSymbolicLink(to, from) : fm.copyItem(from, to);
            if (!done)
                return done;
        }
        return {};
    };
    const Status linked = seedEach(list.seeded, true);
    if (!linked)
        return linked;
    return seedEach(list.copied, false);
}

Result<QString> provision(const QString& name, AgentID agent, const QString& root, const std::optional<QString>& home,
                          const IdentityFileManager& fm)
{
    const QString base = slug(name);
    QString candidate;
    // Tests the agent's folder, not the identity's: if "work" exists without a folder for this
    // agent, it is used. If "work" and "work-2" both have one, the third pass settles on "work-3".
    for (int counter = 1;; ++counter) {
        const QString folder = counter == 1 ? base : base + QLatin1Char('-') + QString::number(counter);
        candidate = root + QLatin1Char('/') + folder + QLatin1Char('/') + rawValue(agent);
        if (!fm.exists(candidate) && !fm.isSymbolicLink(candidate))
            break;
    }
    const Status created = fm.createDirectory(candidate);
    if (!created)
        return Failure{created.reason()};
    const Status seeded = repair(candidate, agent, home, fm);
    if (!seeded)
        return Failure{seeded.reason()};
    return candidate;
}

// Unlike the overload taking a name, this one never looks for a free folder: an existing one is
// accepted and repaired.
Result<QString> provision(AgentID agent, const QString& identityDir, const std::optional<QString>& home, const IdentityFileManager& fm)
{
    const QString path = identityDir + QLatin1Char('/') + rawValue(agent);
    const Status created = fm.createDirectory(path);
    if (!created)
        return Failure{created.reason()};
    const Status seeded = repair(path, agent, home, fm);
    if (!seeded)
        return Failure{seeded.reason()};
    return path;
}

// The test is only that the entry is a link; where it points is not checked. Entries that are
// missing or real are passed over, and the first failed removal ends the run with later links
// still in place.
Status unseed(const QString& dir, AgentID agent, const IdentityFileManager& fm)
{
    for (const QString& entry : manifest(agent).seeded) {
        const QString path = dir + QLatin1Char('/') + entry;
        if (!fm.isSymbolicLink(path))
            continue;
        const Status removed = fm.removeItem(path);
        if (!removed)
            return removed;
    }
    return {};
}

bool isProvisioned(const QString& dir, const IdentityFileManager& fm) { return fm.isDirectory(dir); }

} // namespace IdentityStore

namespace IdentityAgentDirs {

bool isInsideRoot(const QString& path, const QString& root)
{
    const std::optional<QString> resolved = resolvedPath(path);
    const std::optional<QString> resolvedRoot = resolvedPath(root);
    // The slash keeps "/r/ids-old" from passing as inside "/r/ids", and the root does not count as
    // inside itself. A path that cannot be resolved is treated as outside.
    return resolved && resolvedRoot && resolved->startsWith(PathComponents::withTrailingSlash(*resolvedRoot));
}

std::optional<QString> configDir(const Identity& identity, AgentID agent, const QString& root)
{
    if (!identity.configDir)
        return std::nullopt;
    // Works from whichever agent's folder is stored: "/r/work/claude-code" leads to "/r/work" and
    // from there to the folder of the agent asked for.
    if (isInsideRoot(*identity.configDir, root))
        return parentOf(*identity.configDir) + QLatin1Char('/') + rawValue(agent);
    if (agent == AgentID::claudeCode)
        return identity.configDir;
    return std::nullopt;
}

std::optional<QString> identityDir(const Identity& identity, const QString& root)
{
    if (!identity.configDir || !isInsideRoot(*identity.configDir, root))
        return std::nullopt;
    return parentOf(*identity.configDir);
}

} // namespace IdentityAgentDirs

namespace IdentityMigration {

QList<Move> plan(const QList<Identity>& identities, const QString& root, const IdentityFileManager& fm)
{
    QList<Move> moves;
    for (const Identity& identity : identities) {
        if (!identity.configDir || !IdentityAgentDirs::isInsideRoot(*identity.configDir, root))
            continue;
        const QString from = *identity.configDir;
        const QString last = lastComponent(from);
        // A path already ending in an agent's folder name has the current layout, and a folder
        // that is gone leaves nothing to move.
        if (last == rawValue(AgentID::claudeCode) || last == rawValue(AgentID::codex) || !fm.isDirectory(from))
            continue;
        const QString to = from + QLatin1Char('/') + rawValue(AgentID::claudeCode);
        // When the target is already a folder, the move is still listed but flagged, so that apply
        // reports the new path without touching the disk.
        moves.append(Move{identity.id, from, to, fm.isDirectory(to)});
    }
    return moves;
}

QMap<QString, QString> apply(const QList<Move>& moves, const IdentityFileManager& fm)
{
    QMap<QString, QString> result;
    for (const Move& move : moves) {
        if (move.alreadyMigratedOnDisk) {
            result.insert(move.identityId, move.to);
            continue;
        }
        // A folder cannot be renamed into itself, so it steps aside first: "/r/work" becomes
        // "/r/work.orlo-migrating-" plus a UUID, an empty "/r/work" is created, and the renamed
        // folder goes in as "/r/work/claude-code". The temporary name is a sibling, which keeps it
        // under the same parent folder.
        const QString temp = move.from + QStringLiteral(".orlo-migrating-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        bool ok = fm.moveItem(move.from, temp).ok();
        if (ok)
            ok = fm.createDirectory(move.from).ok();
        if (ok)
            ok = fm.moveItem(temp, move.to).ok();
        if (ok) {
            result.insert(move.identityId, move.to);
            continue;
        }
        // If the temporary folder exists, the first step succeeded and a later one failed. The new
        // folder has to go before the old one can take its name back; the system file manager
        // removes it only while it is empty. The identity stays out of the result whether or not
        // this works.
        if (fm.exists(temp) || fm.isSymbolicLink(temp)) {
            fm.removeItem(move.from);
            fm.moveItem(temp, move.from);
        }
    }
    return result;
}

} // namespace IdentityMigration

} // namespace orlo
