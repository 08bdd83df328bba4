/*
 * Turns a failed skill write into text. caseText picks the wording by kind and prints the payload
 * belonging to that kind, with reasonText nested inside a blocked error and fileSystemDescription
 * supplying the sentence for file-system failures.
 */
#include "OrloCore/Skills/SkillProjectionError.h"

#include <cstring>

namespace orlo {

namespace {

QString reasonText(const SkillCellState::BlockedReason& reason)
{
    switch (reason.kind) {
    case SkillCellState::BlockedReason::Kind::realDirectory:
        return QStringLiteral("realDirectory(path: %1)").arg(reason.path);
    case SkillCellState::BlockedReason::Kind::foreignSymlink:
        // Passing both values in one arg call fills them in a single pass, so a "%2" inside the
        // path stays as it is.
        return QStringLiteral("foreignSymlink(path: %1, target: %2)").arg(reason.path, reason.target);
    case SkillCellState::BlockedReason::Kind::unconvertedScope:
        return QStringLiteral("unconvertedScope(path: %1)").arg(reason.path);
    }
    return {};
}

} // namespace

QString SkillProjectionError::caseText() const
{
    switch (kind) {
    case Kind::blocked: return QStringLiteral("blocked(%1)").arg(reasonText(reason));
    case Kind::unavailableAgent: return QStringLiteral("unavailableAgent(%1)").arg(rawValue(agent));
    case Kind::libraryMissing: return QStringLiteral("libraryMissing(name: %1)").arg(name);
    case Kind::unconvertedScope: return QStringLiteral("unconvertedScope(path: %1)").arg(path);
    case Kind::cannotCreateDirectory: return QStringLiteral("cannotCreateDirectory(path: %1)").arg(path);
    case Kind::syscallFailed: return QStringLiteral("syscallFailed(path: %1, code: %2)").arg(path).arg(code);
    case Kind::invalidName: return QStringLiteral("invalidName(name: %1)").arg(name);
    case Kind::fileSystem: return fileSystemDescription();
    }
    // Reached only if kind holds a value outside its enumerators, as each of them returns above.
    return {};
}

QString SkillProjectionError::fileSystemDescription() const
{
    // A denied read of "/x" with EACCES reads "Couldn't read /x: Permission denied" in an English
    // locale. strerror answers in the locale's encoding, hence fromLocal8Bit.
    return QStringLiteral("Couldn't %1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code)));
}

} // namespace orlo
