/*
 * Compares whole path components, so a root never matches a folder that merely begins with its
 * name, and prefers the innermost root.
 */
#include "ConfigRootMatcher.h"

#include "OrloCore/Foundation/PathComponents.h"

namespace orlo::ConfigRootMatcher {

std::optional<QString> root(const QString& projectPath, const QStringList& roots)
{
    const QString path = PathComponents::withoutTrailingSlash(projectPath);
    std::optional<QString> best;
    for (const QString& candidate : roots) {
        const QString r = PathComponents::withoutTrailingSlash(candidate);
        // For "/a/bc" the root "/a/b" fails because "c" follows it, while "/a" is followed by "/"
        // and matches.
        const bool matches = path == r || (path.startsWith(r) && path.size() > r.size() && path.at(r.size()) == u'/');
        // Strictly longer, so the first of two equal roots stays.
        if (matches && (!best || r.size() > best->size()))
            best = r;
    }
    return best;
}

} // namespace orlo::ConfigRootMatcher
