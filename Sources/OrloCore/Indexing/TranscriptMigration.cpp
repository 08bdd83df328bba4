/*
 * Moves a session's transcript into another configuration directory and keeps the session index in
 * step with it. The paths are computed first, without touching the disk, and the move then works
 * from them. It tries a rename inside an index transaction; if the two places are on different
 * file systems, that transaction is given up and a flushed temporary copy is renamed into place
 * inside a second one. The original is deleted only after that commit, and if the deletion fails
 * the index is pointed back at it.
 */
#include "TranscriptMigration.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Indexing/SessionIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo::TranscriptMigration {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Trailing slashes are dropped first, so "/a/b/" gives "b" and not an empty name. The path "/"
// alone gives an empty string.
QString lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone. Any lstat error,
// not just a missing entry, reads as absent.
bool pathExists(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Renames without replacing an existing target; errno set on failure.
bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors lead to the fallback. Others, such as EEXIST and EXDEV, go back to the
    // caller in errno, which migrate() reads to choose its next step.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: check, then rename.
    if (pathExists(to)) {
        // Set by hand so that the caller sees the same error as from renameat2. The check is
        // needed because plain rename would replace the target.
        errno = EEXIST;
        return false;
    }
    return ::rename(a.constData(), b.constData()) == 0;
}

// Copies the file to a new hidden file beside the destination, flushed to disk.
std::optional<QString> copyBeside(const QString& source, const QString& destinationFile, QString& reason)
{
    // The copy sits in the destination's own folder so that the later rename stays on one file
    // system. The random suffix keeps attempts apart, and NewOnly below makes the open fail if the
    // name is taken.
    const QString temporary = QFileInfo(destinationFile).absolutePath() + QStringLiteral("/.")
        + QFileInfo(destinationFile).fileName() + QStringLiteral(".moving-")
        + QString::number(QRandomGenerator::system()->generate64(), 16);
    QFile in;
    QFile out(temporary);
    if (const Status opened = files::openRegularFile(in, source, files::Links::follow); !opened) {
        reason = opened.reason();
        return std::nullopt;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        reason = out.errorString();
        return std::nullopt;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            reason = in.errorString();
            out.remove();
            return std::nullopt;
        }
        if (n == 0)
            break;
        // A short write counts as a failure, and the partial copy is removed before returning.
        if (out.write(buffer.constData(), n) != n) {
            reason = out.errorString();
            out.remove();
            return std::nullopt;
        }
    }
    // flush hands Qt's buffer to the system and fsync pushes it to disk. Both must succeed before
    // the copy may be used, because the original is deleted later.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        reason = systemReason(errno);
        out.remove();
        return std::nullopt;
    }
    out.setPermissions(in.permissions());
    out.close();
    return temporary;
}

} // namespace

Plan plan(const QString& sessionId, const QString& projectPath, const QString& destinationConfigDir)
{
    Plan p;
    // The folder keeps its name: "/h/.claude/projects/-work-app" moved to "/h/alt" gives
    // "/h/alt/projects/-work-app".
    p.destinationDirectory = destinationConfigDir + QStringLiteral("/projects/") + lastComponent(projectPath);
    p.sourceFile = projectPath + u'/' + sessionId + QStringLiteral(".jsonl");
    p.destinationFile = p.destinationDirectory + u'/' + sessionId + QStringLiteral(".jsonl");
    return p;
}

std::optional<Failure> migrate(const Plan& plan, const QString& sessionId, SessionIndex& index)
{
    if (!QFileInfo(plan.sourceFile).isFile())
        return Failure{Failure::Kind::transcriptNotFound, plan.sourceFile};
    // An early answer before anything is changed. The rename checks again, since a file can appear
    // in between.
    if (pathExists(plan.destinationFile))
        return Failure{Failure::Kind::destinationOccupied, plan.destinationFile};
    if (!QDir().mkpath(plan.destinationDirectory))
        return Failure{Failure::Kind::directoryCreationFailed,
                       QStringLiteral("cannot create the folder \"%1\"").arg(plan.destinationDirectory)};

    // Read before the first transaction because the same offset is written for whichever file the
    // index ends up naming, including the original if the move is taken back.
    const auto offset = index.offset(plan.sourceFile);
    if (!offset)
        return Failure{Failure::Kind::indexFailed, offset.reason()};
    const auto record = index.session(sessionId, QDateTime::currentDateTimeUtc());
    if (!record)
        return Failure{Failure::Kind::indexFailed, record.reason()};
    // A session without a record is no error: the plan's own paths then serve as the old location.
    // Both old values are needed only to point the index back after a failed deletion.
    const QString oldProjectPath = *record && !(*record)->projectPath.isEmpty()
        ? (*record)->projectPath
        : QFileInfo(plan.sourceFile).path();
    const QString oldSourcePath =
        *record && (*record)->sourcePath ? *(*record)->sourcePath : plan.sourceFile;

    // Runs inside a transaction, so a failure at any step leaves none of the earlier ones in
    // force. The stale file's offset goes last, once the new location is recorded.
    auto pointIndexAt = [&](const QString& projectPath, const QString& file, const QString& staleFile) -> Status {
        if (Status s = index.setOffset(file, *offset); !s.ok())
            return s;
        if (Status s = index.updateProjectPath(sessionId, projectPath); !s.ok())
            return s;
        if (Status s = index.updateSourcePath(sessionId, file); !s.ok())
            return s;
        return index.deleteOffset(staleFile);
    };

    // On the same file system the rename happens inside the transaction, so a
    // failed move leaves the index unchanged and a failed commit is undone by
    // renaming back.
    std::optional<Failure> moveFailure;
    bool crossDevice = false;
    Status committed = index.transaction([&]() -> Status {
        if (Status s = pointIndexAt(plan.destinationDirectory, plan.destinationFile, plan.sourceFile); !s.ok())
            return s;
        if (renameNoReplace(plan.sourceFile, plan.destinationFile))
            return Status::success();
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        if (error == EXDEV) {
            crossDevice = true;
        } else {
            moveFailure = Failure{error == EEXIST ? Failure::Kind::destinationOccupied : Failure::Kind::moveFailed,
                                  error == EEXIST ? plan.destinationFile : systemReason(error)};
        }
        // Returning a failure makes the transaction roll back. The text "move" is never reported:
        // moveFailure or crossDevice decides what happens next.
        return Status::failure(QStringLiteral("move"));
    });
    if (committed.ok())
        return std::nullopt;
    if (moveFailure)
        return moveFailure;
    if (!crossDevice) {
        // The index refused: the file may have moved already.
        if (pathExists(plan.destinationFile) && !pathExists(plan.sourceFile))
            renameNoReplace(plan.destinationFile, plan.sourceFile);
        return Failure{Failure::Kind::indexFailed, committed.reason()};
    }

    // Another file system: copy beside the destination first, then publish the
    // copy and the index change together, then delete the original.
    QString reason;
    const std::optional<QString> copy = copyBeside(plan.sourceFile, plan.destinationFile, reason);
    if (!copy)
        return Failure{Failure::Kind::moveFailed, reason};
    // The index is updated again from the start, since the first transaction's changes were rolled
    // back.
    committed = index.transaction([&]() -> Status {
        if (Status s = pointIndexAt(plan.destinationDirectory, plan.destinationFile, plan.sourceFile); !s.ok())
            return s;
        if (renameNoReplace(*copy, plan.destinationFile))
            return Status::success();
        const int error = errno;
        moveFailure = Failure{error == EEXIST ? Failure::Kind::destinationOccupied : Failure::Kind::moveFailed,
                              error == EEXIST ? plan.destinationFile : systemReason(error)};
        return Status::failure(QStringLiteral("move"));
    });
    if (!committed.ok()) {
        // If the rename failed, the temporary copy is still there and goes now. If it succeeded
        // but the commit did not, this finds nothing, and the published file is removed below.
        QFile::remove(*copy);
        if (!moveFailure) {
            if (pathExists(plan.destinationFile))
                QFile::remove(plan.destinationFile);
            return Failure{Failure::Kind::indexFailed, committed.reason()};
        }
        return moveFailure;
    }
    if (::unlink(QFile::encodeName(plan.sourceFile).constData()) == 0)
        return std::nullopt;

    // The original cannot be deleted: keep it as the session's transcript.
    const int error = errno;
    // The same helper with the roles swapped: the old paths become current and the destination's
    // offset is dropped.
    const Status reverted = index.transaction(
        [&]() -> Status { return pointIndexAt(oldProjectPath, oldSourcePath, plan.destinationFile); });
    // The copy is deleted only when the index has stopped naming it. If the revert failed, the
    // index still points at the copy, so it has to stay.
    if (reverted.ok())
        QFile::remove(plan.destinationFile);
    else
        log::failure(log::category("sessionindex"), QStringLiteral("restore transcript location"), reverted.reason());
    return Failure{Failure::Kind::moveFailed, systemReason(error)};
}

} // namespace orlo::TranscriptMigration
