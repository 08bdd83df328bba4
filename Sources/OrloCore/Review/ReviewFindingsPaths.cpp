/*
 * Turns a repository path and a branch name into file locations by hashing both, so equal inputs
 * give equal paths on every call. Kept files sit in one folder per repository, while hand-off
 * names carry both keys because they share one temporary folder. Only prepareHandoffDirectory()
 * touches the disk.
 */
#include "ReviewFindingsPaths.h"

#include "OrloCore/Foundation/Files.h"

#include <QCryptographicHash>

namespace orlo::ReviewFindingsPaths {

namespace {

QString join(const QString& a, const QString& b)
{
    return a.endsWith(u'/') ? a + b : a + u'/' + b;
}

QString hashed(const QString& text)
{
    // The first 16 bytes of the digest become 32 hexadecimal digits. They hold no "/", so a branch
    // such as "feature/x" stays a single path component.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(16).toHex());
}

} // namespace

QString repositoryKey(const QString& repoPath)
{
    QString path = repoPath;
    // "/src/app/" and "/src/app" get the same key. The size check keeps the root "/" from becoming
    // empty.
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return hashed(path);
}

QString branchKey(const QString& branch)
{
    return hashed(branch);
}

QString directory(const QString& supportDir, const QString& repoPath)
{
    return join(supportDir, QStringLiteral("review/") + repositoryKey(repoPath));
}

QString file(const QString& supportDir, const QString& repoPath, const QString& branch)
{
    return join(directory(supportDir, repoPath), branchKey(branch) + QStringLiteral(".json"));
}

QString synthesis(const QString& supportDir, const QString& repoPath, const QString& branch)
{
    return join(directory(supportDir, repoPath), branchKey(branch) + QStringLiteral("-synthesis.md"));
}

QString handoffDirectory(const QString& tmpDir, const QString& repoPath, const QString& branch)
{
    return join(tmpDir, QStringLiteral("orlo-review-") + repositoryKey(repoPath) + u'-' + branchKey(branch));
}

QString handoff(const QString& tmpDir, const QString& repoPath, const QString& branch)
{
    return join(handoffDirectory(tmpDir, repoPath, branch), QStringLiteral("findings.json"));
}

QString synthesisHandoff(const QString& tmpDir, const QString& repoPath, const QString& branch)
{
    return join(tmpDir,
                QStringLiteral("orlo-synthesis-") + repositoryKey(repoPath) + u'-' + branchKey(branch) + QStringLiteral(".md"));
}

Result<QString> prepareHandoffDirectory(const QString& tmpDir, const QString& repoPath, const QString& branch)
{
    const QString path = handoffDirectory(tmpDir, repoPath, branch);
    // Has to succeed before anything is written to handoff(), which lies inside this folder;
    // synthesisHandoff() sits directly in tmpDir and does not need it.
    if (Status made = files::ensurePrivateDirectory(path); !made)
        return Failure{made.reason()};
    return path;
}

} // namespace orlo::ReviewFindingsPaths
