/*
 * Answers questions about an outline already in memory, working on names and paths as plain text
 * without touching the disk. The tree functions walk nodes recursively in stored order, so rows
 * and search results follow the order the outline was built in. Nothing is cached or shared
 * between calls, and nodes are returned as copies.
 */
#include "OrloCore/Config/ProjectConfigOutline.h"

#include <QDir>

namespace orlo::ProjectConfigOutline {

QList<Row> rows(const QList<ConfigNode>& nodes, const QSet<QString>& expanded, int depth)
{
    QList<Row> result;
    for (const ConfigNode& node : nodes) {
        result.append(Row{node, depth});
        // A folder's path stays in the set when its parent is collapsed, but yields no rows until
        // every folder above it is expanded too.
        if (node.isDirectory && expanded.contains(node.path))
            result += rows(node.children, expanded, depth + 1);
    }
    return result;
}

std::optional<ConfigNode> find(const QString& path, const QList<ConfigNode>& nodes)
{
    for (const ConfigNode& node : nodes) {
        if (node.path == path)
            return node;
        if (auto found = find(path, node.children))
            return found;
    }
    return std::nullopt;
}

std::optional<ConfigNode> find(const QString& path, const ProjectConfig& config)
{
    for (const ConfigSection& section : config.sections)
        if (auto found = find(path, section.nodes))
            return found;
    return std::nullopt;
}

QStringList topLevelFolders(const ProjectConfig& config)
{
    QStringList folders;
    for (const ConfigSection& section : config.sections)
        for (const ConfigNode& node : section.nodes)
            if (node.isDirectory)
                folders.append(node.path);
    return folders;
}

namespace {

QString extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "Notes.MD" gives "md" and "a.tar.gz" gives "gz". A name without a dot, or ending in one,
    // gives an empty string, which matches no known type.
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

} // namespace

QString icon(const QString& name)
{
    static const QStringList text = {QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("txt")};
    static const QStringList structured = {QStringLiteral("json"), QStringLiteral("yaml"), QStringLiteral("yml"),
                                           QStringLiteral("toml")};
    const QString ext = extension(name);
    if (text.contains(ext))
        return QStringLiteral("doc.text");
    if (structured.contains(ext))
        return QStringLiteral("curlybraces");
    return QStringLiteral("doc");
}

bool isMarkdown(const QString& name)
{
    const QString ext = extension(name);
    return ext == QLatin1String("md") || ext == QLatin1String("markdown");
}

QString homeAbbreviated(const QString& path, const QString& home)
{
    QString base = home;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // With "/" as home every absolute path would otherwise be shortened, so such a path is
    // returned whole.
    if (base.isEmpty() || base == QLatin1String("/"))
        return path;
    if (path == base)
        return QStringLiteral("~");
    // With base "/home/ann", "/home/ann/x" becomes "~/x", while "/home/anna/x" fails the test
    // because of the added slash.
    if (path.startsWith(base + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(base.size());
    return path;
}

bool isNoteSelection(const QString& selection, const QString& projectPath)
{
    const QString notes = QDir::cleanPath(projectPath + QStringLiteral("/docs/notes"));
    // The added slash leaves out the notes folder itself. Cleaning comes first, so
    // "docs/notes/../a.md" counts as outside.
    return QDir::cleanPath(selection).startsWith(notes + QLatin1Char('/'));
}

} // namespace orlo::ProjectConfigOutline
