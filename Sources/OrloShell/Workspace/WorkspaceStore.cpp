/*
 * Converts a workspace to JSON and back, and guards the stored file against being lost. Encoding
 * nests one helper per level; decoding passes a reader and one shared leftOut list down through
 * spaces, projects and panels, and judges the reader once at the end. load and save both go
 * through readStoredFile, so they agree on what counts as missing or unreadable. save knows
 * nothing of the isReadOnly that load reports: the caller must keep it and not save during such a
 * run.
 */
#include "WorkspaceStore.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo::WorkspaceStore {

namespace {

const QLoggingCategory& category() { return log::category("workspace"); }

// Seconds between 1970-01-01 and 2001-01-01, the reference of stored page times.
constexpr double referenceDateOffset = 978307200.0;

// Stored times count from 2001, not 1970: 2001-01-01 00:00:00.500 UTC is 978307200500 ms since
// 1970 and is stored as 0.5.
double secondsSinceReferenceDate(const QDateTime& time)
{
    return time.toMSecsSinceEpoch() / 1000.0 - referenceDateOffset;
}

// Inverse of secondsSinceReferenceDate: 0.5 becomes 978307200500 ms. Rounding to the nearest
// millisecond absorbs the floating-point error of the division, where truncating could lose one
// millisecond on a round trip.
QDateTime timeFromReferenceSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qRound64((seconds + referenceDateOffset) * 1000.0), Qt::UTC);
}

// An unset value leaves its key out instead of writing null. A value that is set but empty is
// still written, so the two stay distinct in the file.
void putOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

QJsonObject encodeIdentity(const Identity& identity)
{
    QJsonObject object{{"id", identity.id}, {"name", identity.name}};
    putOptional(object, "configDir", identity.configDir);
    return object;
}

// The keys here must match those decodePanel reads. The enums and the backend are written in their
// raw or coded text form, which decodePanel turns back into values.
QJsonObject encodePanel(const Panel& panel)
{
    QJsonObject object{
        {"id", panel.id},
        {"kind", rawValue(panel.kind)},
        {"title", panel.title},
        {"cwd", panel.cwd},
        {"agentId", rawValue(panel.agentId)},
        {"backendId", panel.backendId.codedForm()},
    };
    putOptional(object, "sessionId", panel.sessionId);
    putOptional(object, "configDir", panel.configDir);
    putOptional(object, "worktreeBranch", panel.worktreeBranch);
    putOptional(object, "url", panel.url);
    putOptional(object, "customTitle", panel.customTitle);
    putOptional(object, "agentTitle", panel.agentTitle);
    putOptional(object, "launchOverride", panel.launchOverride);
    putOptional(object, "modelId", panel.modelId);
    if (panel.modelLocation)
        object.insert("modelLocation", rawValue(*panel.modelLocation));
    putOptional(object, "parentPanelId", panel.parentPanelId);
    putOptional(object, "parentSessionId", panel.parentSessionId);
    return object;
}

// All three arrays are written even when empty. For panels this matters, because decodeProject
// asks for that key as required; the two page lists may be missing.
QJsonObject encodeProject(const Project& project)
{
    QJsonArray panels;
    for (const Panel& panel : project.panels)
        panels.append(encodePanel(panel));
    QJsonArray closed;
    for (const ClosedBrowserPage& page : project.recentlyClosedPages) {
        QJsonObject object{{"url", page.url}, {"closedAt", secondsSinceReferenceDate(page.closedAt)}};
        putOptional(object, "title", page.title);
        closed.append(object);
    }
    QJsonArray favorites;
    for (const FavoritePage& page : project.favoritePages) {
        QJsonObject object{{"url", page.url}};
        putOptional(object, "title", page.title);
        favorites.append(object);
    }
    QJsonObject object{
        {"id", project.id},
        {"name", project.name},
        {"path", project.path},
        {"panels", panels},
        {"recentlyClosedPages", closed},
        {"favoritePages", favorites},
    };
    putOptional(object, "activePanelId", project.activePanelId);
    putOptional(object, "parentProjectId", project.parentProjectId);
    return object;
}

QJsonObject encodeSpace(const Space& space)
{
    QJsonObject envVars;
    for (auto it = space.envVars.constBegin(); it != space.envVars.constEnd(); ++it)
        envVars.insert(it.key(), it.value());
    // Keyed by agent, so written as one flat array of id, command, id, command.
    QJsonArray overrides;
    // The map iterates in key order, so equal overrides always give the same array: a with "x" and
    // b with "y" become [a, "x", b, "y"].
    for (auto it = space.launchOverrides.constBegin(); it != space.launchOverrides.constEnd(); ++it) {
        overrides.append(rawValue(it.key()));
        overrides.append(it.value());
    }
    QJsonArray projects;
    for (const Project& project : space.projects)
        projects.append(encodeProject(project));
    QJsonObject object{
        {"id", space.id},
        {"name", space.name},
        {"icon", space.icon},
        {"envVars", envVars},
        {"launchOverrides", overrides},
        {"projects", projects},
    };
    putOptional(object, "rootPath", space.rootPath);
    putOptional(object, "identityId", space.identityId);
    putOptional(object, "accent", space.accent);
    putOptional(object, "lastSelectedProjectId", space.lastSelectedProjectId);
    return object;
}

// A panel of a kind this version does not know (another version wrote it) is
// left out, named in leftOut; the rest of the file still loads.
std::optional<Panel> decodePanel(json::ObjectReader& reader, QStringList& leftOut)
{
    Panel panel;
    panel.id = reader.requiredString("id");
    const QString kind = reader.requiredString("kind");
    // Nothing is parsed once a read has failed, so a damaged panel counts as an error in the file
    // and not as a panel of an unknown kind.
    const std::optional<PanelKind> parsed = reader.ok() ? panelKindFromRawValue(kind) : std::nullopt;
    if (parsed)
        panel.kind = *parsed;
    // Reading goes on for an unknown kind too: the title is needed to name the panel in leftOut,
    // and a missing required key still fails the document.
    panel.title = reader.requiredString("title");
    panel.cwd = reader.requiredString("cwd");
    panel.sessionId = reader.optionalString("sessionId");
    panel.configDir = reader.optionalString("configDir");
    panel.worktreeBranch = reader.optionalString("worktreeBranch");
    panel.url = reader.optionalString("url");
    // An agent unknown here becomes claudeCode, so unlike an unknown kind it does not cost the
    // user the panel. A missing key keeps the default of Panel.
    if (auto agent = reader.optionalString("agentId"))
        panel.agentId = agentIDFromRawValue(*agent).value_or(AgentID::claudeCode);
    if (auto backend = reader.optionalString("backendId"))
        panel.backendId = BackendID::fromCodedForm(*backend);
    panel.customTitle = reader.optionalString("customTitle");
    panel.agentTitle = reader.optionalString("agentTitle");
    panel.launchOverride = reader.optionalString("launchOverride");
    panel.modelId = reader.optionalString("modelId");
    if (auto location = reader.optionalString("modelLocation"))
        panel.modelLocation = ollamaModelLocationFromRawValue(*location);
    panel.parentPanelId = reader.optionalString("parentPanelId");
    panel.parentSessionId = reader.optionalString("parentSessionId");
    // Only a well-formed panel of an unknown kind is named. After a failed read the whole decode
    // fails anyway, and the list is not handed out.
    if (!parsed) {
        if (reader.ok())
            leftOut.append(QStringLiteral("\u201c%1\u201d (%2)").arg(panel.title, kind));
        return std::nullopt;
    }
    return panel;
}

Project decodeProject(json::ObjectReader& reader, QStringList& leftOut)
{
    Project project;
    project.id = reader.requiredString("id");
    project.name = reader.requiredString("name");
    project.path = reader.requiredString("path");
    // A panel left out leaves no gap: the panels after it move up and keep their order.
    reader.forEach("panels", true, [&](json::ObjectReader& panel) {
        if (std::optional<Panel> decoded = decodePanel(panel, leftOut))
            project.panels.append(std::move(*decoded));
    });
    project.activePanelId = reader.optionalString("activePanelId");
    reader.forEach("recentlyClosedPages", false, [&](json::ObjectReader& page) {
        ClosedBrowserPage closed;
        closed.url = page.requiredString("url");
        closed.title = page.optionalString("title");
        // The range is checked before the conversion to milliseconds. At the limit, 1e12 seconds
        // is about 1e15 ms and fits a qint64, whose maximum is about 9.2e18; a value such as 1e300
        // would not.
        const double closedAt = page.requiredDouble("closedAt");
        // Far beyond any real time (about 30,000 years): not a time at all.
        if (std::abs(closedAt) > 1e12)
            page.fail("closedAt", QStringLiteral("time out of range"));
        else
            closed.closedAt = timeFromReferenceSeconds(closedAt);
        // The page is appended even after a failure, which does no harm because decode discards
        // the whole workspace when the reader is not ok.
        project.recentlyClosedPages.append(closed);
    });
    reader.forEach("favoritePages", false, [&](json::ObjectReader& page) {
        FavoritePage favorite;
        favorite.url = page.requiredString("url");
        favorite.title = page.optionalString("title");
        project.favoritePages.append(favorite);
    });
    project.parentProjectId = reader.optionalString("parentProjectId");
    return project;
}

// A missing key gives an empty map, but a value of the wrong shape fails the reader and with it
// the whole document. The map returned after a failure is therefore never used.
QMap<AgentID, QString> decodeLaunchOverrides(json::ObjectReader& reader)
{
    QMap<AgentID, QString> overrides;
    const auto it = reader.object().constFind("launchOverrides");
    if (it == reader.object().constEnd())
        return overrides;
    // Unlike other keys, a null here is not read as missing.
    if (!it->isArray()) {
        reader.fail("launchOverrides", QStringLiteral("expected array"));
        return overrides;
    }
    const QJsonArray pairs = it->toArray();
    // The loop reads elements in pairs, so this check keeps i + 1 in range: with three elements, i
    // = 2 would reach for index 3.
    if (pairs.size() % 2 != 0) {
        reader.fail("launchOverrides", QStringLiteral("odd number of elements"));
        return overrides;
    }
    for (qsizetype i = 0; i < pairs.size(); i += 2) {
        // Both elements must be strings even when the agent turns out to be unknown.
        if (!pairs.at(i).isString() || !pairs.at(i + 1).isString()) {
            reader.fail("launchOverrides", QStringLiteral("expected strings"));
            return overrides;
        }
        // A pair for an agent unknown here is skipped without failing the file. When an agent
        // occurs twice, the later command wins.
        if (auto agent = agentIDFromRawValue(pairs.at(i).toString()))
            overrides.insert(*agent, pairs.at(i + 1).toString());
    }
    return overrides;
}

// Only id, name and icon are required; a space without the other keys still loads, with no
// projects and no variables. leftOut is passed on so that the panels of all spaces end up in one
// list.
Space decodeSpace(json::ObjectReader& reader, QStringList& leftOut)
{
    Space space;
    space.id = reader.requiredString("id");
    space.name = reader.requiredString("name");
    space.icon = reader.requiredString("icon");
    space.envVars = reader.optionalStringMap("envVars").value_or(QMap<QString, QString>());
    space.rootPath = reader.optionalString("rootPath");
    reader.forEach("projects", false, [&](json::ObjectReader& project) { space.projects.append(decodeProject(project, leftOut)); });
    space.identityId = reader.optionalString("identityId");
    space.accent = reader.optionalString("accent");
    space.launchOverrides = decodeLaunchOverrides(reader);
    space.lastSelectedProjectId = reader.optionalString("lastSelectedProjectId");
    return space;
}

// The declared version when it is an exact integer newer than ours.
std::optional<qint64> newerVersionOf(const QJsonObject& document)
{
    // With the current version at 2, a declared 3 is returned and 2 is not. A missing or
    // non-integer version also gives nothing here; in decode it is then left to requiredInteger.
    const auto version = json::exactInteger(document.value("schemaVersion"));
    if (version && *version > Workspace::currentSchemaVersion)
        return version;
    return std::nullopt;
}

// The stored file as load and save read it: opened without blocking (a named
// pipe under the name never stalls), a regular file only (through a link; a
// link to a device is not read) of at most maxFileBytes. Anything else at the
// name (a folder, a FIFO, a larger file, one that may not be read) is
// unreadable: only nothing at all is missing.
struct StoredFile {
    enum class State { missing, unreadable, read };
    State state = State::missing;
    QByteArray data;
    // Why it could not be read.
    QString reason;
};

// Missing is decided first and narrowly, since load treats a missing file as a fresh start that
// may be written. Everything else goes on to the read, whose failure reason is kept for the user.
StoredFile readStoredFile(const QString& path)
{
    StoredFile stored;
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    // stat follows links, so a link whose target is gone also reports ENOENT. The link itself is
    // there, though, so it falls through to the read and counts as unreadable. ENOTDIR means that
    // a parent in the path is not a folder. Other errors, such as EACCES, do not prove the file
    // absent.
    if (::stat(native.constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)
        && !files::isSymbolicLink(path))
        return stored;
    // A file that disappears after the stat fails here and counts as unreadable, not as missing.
    Result<QByteArray> data = files::readRegularFile(path, maxFileBytes, files::Links::follow);
    if (!data) {
        stored.state = StoredFile::State::unreadable;
        stored.reason = data.reason();
        return stored;
    }
    stored.data = std::move(*data);
    stored.state = StoredFile::State::read;
    return stored;
}

} // namespace

QByteArray encode(const Workspace& workspace)
{
    QJsonArray spaces;
    for (const Space& space : workspace.spaces)
        spaces.append(encodeSpace(space));
    QJsonArray identities;
    for (const Identity& identity : workspace.identities)
        identities.append(encodeIdentity(identity));
    QJsonObject object{
        {"schemaVersion", workspace.schemaVersion},
        {"spaces", spaces},
        {"identities", identities},
    };
    putOptional(object, "activeSpaceId", workspace.activeSpaceId);
    // A "/" can only occur inside strings in JSON text, so escaping every one
    // of them is exact.
    QByteArray data = json::encodePretty(object);
    // JSON readers take "\/" and "/" as the same character, so "/a/b" written as "\/a\/b" reads
    // back unchanged.
    data.replace("/", "\\/");
    return data;
}

// Text that is not a JSON object declares no version, so save does not refuse to replace it on
// that ground.
std::optional<qint64> newerSchemaVersion(const QByteArray& data)
{
    auto document = json::parseObject(data);
    if (!document)
        return std::nullopt;
    return newerVersionOf(*document);
}

std::variant<Workspace, WorkspaceStoreError> decode(const QByteArray& data, QStringList* leftOutPanels)
{
    auto document = json::parseObject(data);
    if (!document)
        return WorkspaceStoreError::undecodable(document.reason());
    if (auto version = newerVersionOf(*document))
        return WorkspaceStoreError::unsupportedSchemaVersion(*version);

    json::ObjectReader reader(*document);
    Workspace workspace;
    QStringList leftOut;
    // An integer at or below the current version is accepted and kept as read; save is what raises
    // it to the current one.
    workspace.schemaVersion = reader.requiredInteger("schemaVersion");
    reader.forEach("spaces", true, [&](json::ObjectReader& space) { workspace.spaces.append(decodeSpace(space, leftOut)); });
    workspace.activeSpaceId = reader.optionalString("activeSpaceId");
    reader.forEach("identities", false, [&](json::ObjectReader& identity) {
        Identity decoded;
        decoded.id = identity.requiredString("id");
        decoded.name = identity.requiredString("name");
        decoded.configDir = identity.optionalString("configDir");
        workspace.identities.append(decoded);
    });
    // The one check for all the reads above, nested ones included. The workspace may be partly
    // filled by now, so it must not be returned before this point.
    if (!reader.ok())
        return WorkspaceStoreError::undecodable(reader.error());
    // Assigned only on success, replacing what the list held; after an error the caller's list is
    // unchanged.
    if (leftOutPanels)
        *leftOutPanels = leftOut;
    return workspace;
}

Status save(const Workspace& workspace, const QString& path)
{
    // The folder must exist before the file can be written into it. A relative path is resolved
    // against the current directory.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return Status::failure(QStringLiteral("cannot create folder %1").arg(folder));

    // The file is read again on each save, because a newer version may have written it since it
    // was loaded. Only a file that could be read can refuse the save here; for an unreadable one,
    // protection rests on the caller honouring isReadOnly.
    const StoredFile existing = readStoredFile(path);
    if (existing.state == StoredFile::State::read) {
        if (auto version = newerSchemaVersion(existing.data))
            return Status::failure(
                QStringLiteral("%1 was written by a newer version (format %2); not replaced").arg(path).arg(*version));
    }

    // encode writes schemaVersion as it finds it, so the current version is set on a copy and the
    // caller's workspace keeps its own.
    Workspace stored = workspace;
    stored.schemaVersion = Workspace::currentSchemaVersion;
    return files::writeAtomically(path, encode(stored));
}

WorkspaceLoad load(const QString& path, const Clock& clock)
{
    // Starts as the result for a missing file: empty, no notice, writable. The branches below
    // change only what differs from that.
    WorkspaceLoad result{Workspace::empty(), std::nullopt, false};

    const StoredFile stored = readStoredFile(path);
    if (stored.state == StoredFile::State::missing)
        return result;
    if (stored.state == StoredFile::State::unreadable) {
        // The file is there but cannot be read: a save would replace what we
        // never saw. The user is told which file and why.
        log::failure(category(), QStringLiteral("read workspace"), stored.reason);
        result.notice = WorkspaceLoadNotice::unreadable(path, stored.reason);
        result.isReadOnly = true;
        return result;
    }

    QStringList leftOut;
    auto decoded = decode(stored.data, &leftOut);
    // A null pointer here means that decode returned an error, which is handled after this block.
    if (auto* workspace = std::get_if<Workspace>(&decoded)) {
        result.workspace = std::move(*workspace);
        if (leftOut.isEmpty())
            return result;
        // The next save drops the panels left out: the file as it was is
        // kept beside it first, or, when it cannot be, never replaced.
        log::failure(category(), QStringLiteral("decode workspace panels"),
                     QStringLiteral("unknown kinds left out: ") + leftOut.join(QStringLiteral(", ")));
        // The copy is made from the bytes that were decoded, not from a second read, so it still
        // holds the panels left out even if the file has changed since.
        auto copied = files::copyAside(path, stored.data, clock.now());
        if (!copied) {
            log::failure(category(), QStringLiteral("back up workspace"), copied.reason());
            // The panels that did load are still shown. No notice is set, so bannerText falls back
            // to its plain read-only sentence.
            result.isReadOnly = true;
            return result;
        }
        result.notice = WorkspaceLoadNotice::panelsLeftOut(*copied, leftOut);
        return result;
    }
    const auto& error = std::get<WorkspaceStoreError>(decoded);
    // This must come before the move aside below: a newer file is intact and has to stay under its
    // name for the version that wrote it.
    if (error.kind == WorkspaceStoreError::Kind::unsupportedSchemaVersion) {
        result.notice = WorkspaceLoadNotice::unsupportedSchemaVersion(error.version);
        result.isReadOnly = true;
        return result;
    }

    log::failure(category(), QStringLiteral("decode workspace"), error.reason);
    // Moving the file frees its name, so the next save creates a new file there while the damaged
    // one is kept.
    auto moved = files::moveAsideCorrupt(path, clock.now());
    if (!moved) {
        // Neither readable nor movable: keep it as it is for this run.
        log::failure(category(), QStringLiteral("back up workspace"), moved.reason());
        // Without a notice, the banner shows the plain read-only sentence.
        result.isReadOnly = true;
        return result;
    }
    // isReadOnly stays false: the damaged file is out of the way, and the fresh workspace may be
    // saved.
    result.notice = WorkspaceLoadNotice::corruptFileBackedUp(*moved);
    return result;
}

} // namespace orlo::WorkspaceStore
