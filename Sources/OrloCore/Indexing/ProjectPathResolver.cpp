/*
 * Turns a directory path into a dash-joined name and finds an existing directory for such a name.
 * Encoding maps several characters to "-", so resolving has to consult the file system: probe
 * tries names joined with dashes, and listingSearch then compares encoded directory entries.
 */
#include "ProjectPathResolver.h"

#include "OrloCore/Foundation/PathComponents.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace orlo::ProjectPathResolver {

namespace {

// Bounds both searches: the pieces probe accepts and the depth listingSearch descends.
constexpr int maxComponents = 40;

bool isDirectory(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

// Depth-first, greedy: the longest run of pieces that names an existing
// directory is tried first.
std::optional<QString> probe(const QString& prefix, const QStringList& pieces, qsizetype from)
{
    if (from == pieces.size())
        return prefix;
    for (qsizetype k = pieces.size() - from; k >= 1; --k) {
        // For "home", "my", "app" it tries /home-my-app, /home-my and /home, then /home/my-app
        // before /home/my. A dead end further down returns here for a shorter run.
        const QString candidate = prefix + u'/' + pieces.mid(from, k).join(u'-');
        if (!isDirectory(candidate))
            continue;
        if (auto found = probe(candidate, pieces, from + k))
            return found;
    }
    return std::nullopt;
}

std::optional<QString> listingSearch(const QString& prefix, const QString& remaining, int depth)
{
    if (remaining.isEmpty())
        return prefix.isEmpty() ? std::nullopt : std::optional<QString>(prefix);
    if (depth >= maxComponents)
        return std::nullopt;
    const QDir dir(prefix.isEmpty() ? QStringLiteral("/") : prefix);
    if (!dir.exists())
        return std::nullopt;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    struct Candidate {
        QString name;
        qsizetype consumed;
    };
    QList<Candidate> candidates;
    for (const QString& name : entries) {
        // Encoding the real name finds what probe cannot: "my_app.v1" becomes "my-app-v1".
        const QString encodedName = encode(name);
        if (encodedName.isEmpty() || !remaining.startsWith(encodedName))
            continue;
        // The match must end at a dash or at the end of the text, so "my" fits "my-app" but "m"
        // does not.
        if (remaining.size() == encodedName.size() || remaining.at(encodedName.size()) == u'-')
            candidates.append({name, encodedName.size()});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.consumed > b.consumed; });
    for (const Candidate& candidate : candidates) {
        const QString path = prefix + u'/' + candidate.name;
        if (!isDirectory(path))
            continue;
        // The extra 1 skips the separating dash. For "me--config" the entry "me" leaves "-config",
        // which the hidden entry ".config" encodes to.
        const QString rest = candidate.consumed >= remaining.size() ? QString() : remaining.mid(candidate.consumed + 1);
        if (auto found = listingSearch(path, rest, depth + 1))
            return found;
    }
    return std::nullopt;
}

} // namespace

QString encode(const QString& path)
{
    QString result = PathComponents::withoutTrailingSlash(path);
    for (QChar& c : result) {
        // Several paths can share one encoded name: "/a/b" and "/a_b" differ, yet "a/b" and "a_b"
        // both give "a-b".
        if (c == u'/' || c == u'.' || c == u'_')
            c = u'-';
    }
    return result;
}

std::optional<QString> resolve(const QString& encoded)
{
    QString name = encoded;
    if (name.contains(u'/')) {
        // The last path component (trailing "/" ignored); the root names nothing.
        name = PathComponents::last(name);
        if (name == u"/")
            name.clear();
    }
    if (name.isEmpty())
        return std::nullopt;

    // Empty pieces from leading or doubled dashes are dropped, so probe cannot see a leading dot;
    // listingSearch works on the unsplit name.
    const QStringList pieces = name.split(u'-', Qt::SkipEmptyParts);
    if (!pieces.isEmpty() && pieces.size() <= maxComponents) {
        if (auto found = probe(QString(), pieces, 0))
            return found;
    }

    // The first dash stands for the root slash, which listingSearch adds itself when it starts
    // with an empty prefix.
    QString remaining = name;
    if (remaining.startsWith(u'-'))
        remaining.remove(0, 1);
    if (remaining.isEmpty())
        return std::nullopt;
    return listingSearch(QString(), remaining, 0);
}

} // namespace orlo::ProjectPathResolver
