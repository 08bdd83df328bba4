#include "ConfigRootMatcher.h"

namespace orlo::ConfigRootMatcher {

namespace {

QString normalised(const QString& path)
{
    if (path.size() > 1 && path.endsWith(u'/'))
        return path.chopped(1);
    return path;
}

} // namespace

std::optional<QString> root(const QString& projectPath, const QStringList& roots)
{
    const QString path = normalised(projectPath);
    std::optional<QString> best;
    for (const QString& candidate : roots) {
        const QString r = normalised(candidate);
        const bool matches = path == r || (path.startsWith(r) && path.size() > r.size() && path.at(r.size()) == u'/');
        if (matches && (!best || r.size() > best->size()))
            best = r;
    }
    return best;
}

} // namespace orlo::ConfigRootMatcher
