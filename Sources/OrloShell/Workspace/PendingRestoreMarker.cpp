/*
 * Carries the ids of running agent panels across a restart in a small JSON file. write stores them
 * at quit and take consumes the file at the next start. panelsToWake then filters the ids against
 * the loaded workspace, and the log line functions turn the resulting counts into text or nothing.
 */
#include "PendingRestoreMarker.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace orlo {

namespace {

const QLoggingCategory& category() { return log::category("workspace"); }

} // namespace

QByteArray PendingRestoreMarker::encode() const
{
    return json::encodeCompact(QJsonObject{{"panelIds", QJsonArray::fromStringList(panelIds)}});
}

Result<PendingRestoreMarker> PendingRestoreMarker::decode(const QByteArray& data)
{
    auto object = json::parseObject(data);
    if (!object)
        return Failure{object.reason()};
    json::ObjectReader reader(*object);
    PendingRestoreMarker marker{reader.requiredStringArray("panelIds")};
    if (!reader.ok())
        return Failure{reader.error()};
    return marker;
}

QString PendingRestoreMarker::defaultPath(const QString& workspacePath)
{
    return QFileInfo(workspacePath).path() + QStringLiteral("/pending-restore.json");
}

void PendingRestoreMarker::write(const QStringList& livePanelIds, const QString& path)
{
    // An empty list has to clear the file: a marker left from an earlier quit would name panels
    // that were not live at this one.
    if (livePanelIds.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            log::failure(category(), QStringLiteral("delete restore marker"), path);
        return;
    }
    if (auto status = files::writeAtomically(path, PendingRestoreMarker{livePanelIds}.encode()); !status)
        log::failure(category(), QStringLiteral("write restore marker"), status.reason());
}

std::optional<PendingRestoreMarker> PendingRestoreMarker::take(const QString& path)
{
    // A regular file only, never waited on: a FIFO in its place would hold
    // the start for good.
    const Result<QByteArray> data = files::readRegularFile(path, maximumFileSize);
    if (!data) {
        // A missing file is the normal case and stays silent. The link test is needed because
        // exists follows links and is false for a dangling one.
        if (QFileInfo::exists(path) || files::isSymbolicLink(path))
            log::failure(category(), QStringLiteral("read restore marker"), data.reason());
        return std::nullopt;
    }
    // Removed before decoding, so that a malformed marker is not met again at the next start.
    QFile::remove(path);
    return decode(*data).toOptional();
}

QStringList PendingRestoreMarker::panelsToWake(const Workspace& workspace) const
{
    QHash<QString, PanelKind> kinds;
    for (const Space& space : workspace.spaces) {
        for (const Project& project : space.projects) {
            for (const Panel& panel : project.panels) {
                // If an id occurs twice, the first panel decides its kind.
                if (!kinds.contains(panel.id))
                    kinds.insert(panel.id, panel.kind);
            }
        }
    }
    QStringList ids;
    for (const QString& id : panelIds) {
        // An id that is gone from the workspace reads as a shell, so this one test rejects missing
        // panels and those of another kind.
        if (kinds.value(id, PanelKind::shell) == PanelKind::agent)
            ids.append(id);
    }
    return ids;
}

std::optional<QString> PendingRestoreMarker::failureLogLine(qsizetype named, qsizetype woken)
{
    // A partial wake, such as 1 of 3, gives nothing here and is left to restoredLogLine.
    if (named == 0 || woken > 0)
        return std::nullopt;
    return QStringLiteral("Orlo: found a restore-alive marker naming %1 panel(s), but none could be woken").arg(named);
}

std::optional<QString> PendingRestoreMarker::restoredLogLine(qsizetype woken)
{
    if (woken == 0)
        return std::nullopt;
    return QStringLiteral("Orlo: restored %1 previously-live panel(s) after an update relaunch").arg(woken);
}

} // namespace orlo
