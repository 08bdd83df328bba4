#include "OrloCore/Config/ProjectConfigTree.h"

#include "OrloCore/Notes/ProjectNotes.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo::ProjectConfigTree {

namespace {

QByteArray local(const QString& path) { return QFile::encodeName(path); }

// What stat (following links) or lstat (not following them) tells of a path.
struct Kind {
    bool exists = false;
    bool isDirectory = false;
    qint64 size = 0;
};

Kind kindOf(const QString& path, bool followLinks)
{
    struct stat info {};
    const QByteArray name = local(path);
    const int result = followLinks ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info);
    if (result != 0)
        return {};
    const bool directory = S_ISDIR(info.st_mode);
    return {true, directory, directory ? 0 : qint64(info.st_size)};
}

ConfigNode fileNode(const QString& name, const QString& path, qint64 size)
{
    return ConfigNode{name, path, false, size, size <= maxPreviewBytes, {}};
}

QString absoluteWithoutTrailingSlash(const QString& path)
{
    QString result = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

} // namespace

QList<ConfigNode> children(const QString& folder, int depth)
{
    if (depth > maxDepth)
        return {};
    // Without QDir::Hidden the dot-names stay out; System keeps broken links.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    QList<ConfigNode> folders;
    QList<ConfigNode> files;
    for (const QString& name : names) {
        if (name.startsWith(QLatin1Char('.')) || excludedNames.contains(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const Kind kind = kindOf(path, false);
        if (kind.isDirectory)
            folders.append(ConfigNode{name, path, true, 0, false, children(path, depth + 1)});
        else
            files.append(fileNode(name, path, kind.size));
    }
    // The C locale compares bytes and ignores the numeric mode: a file
    // browser's order needs a real one.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto byName = [&collator](const ConfigNode& a, const ConfigNode& b) {
        const int order = collator.compare(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    return folders + files;
}

ProjectConfig read(const QString& projectPath, const std::optional<QString>& workstreamBriefPath)
{
    ProjectConfig config;
    config.projectPath = absoluteWithoutTrailingSlash(projectPath);
    const QString root = config.projectPath == QLatin1String("/") ? QString() : config.projectPath;

    // Already in code-point order: AGENTS.md, CLAUDE.local.md, CLAUDE.md.
    static const QStringList instructionFiles = {QStringLiteral("AGENTS.md"), QStringLiteral("CLAUDE.local.md"),
                                                 QStringLiteral("CLAUDE.md")};
    QList<ConfigNode> instructions;
    for (const QString& name : instructionFiles) {
        const QString path = root + QLatin1Char('/') + name;
        // An instruction file that is a link shows the size of what it leads to.
        const Kind kind = kindOf(path, true);
        if (kind.exists && !kind.isDirectory)
            instructions.append(fileNode(name, path, kind.size));
    }
    if (workstreamBriefPath) {
        const Kind kind = kindOf(*workstreamBriefPath, true);
        instructions.append(fileNode(workstreamBriefName, *workstreamBriefPath, kind.isDirectory ? 0 : kind.size));
    }
    if (!instructions.isEmpty())
        config.sections.append(ConfigSection{QStringLiteral("Instructions"), config.projectPath, instructions});

    // docs/notes is read as the notes store reads it: a killed save's
    // leftovers go before the outline could show them.
    (void)ProjectNotes::readableFolder(config.projectPath);
    for (const QString& name : {QStringLiteral(".claude"), QStringLiteral("docs")}) {
        const QString path = root + QLatin1Char('/') + name;
        if (kindOf(path, false).isDirectory)
            config.sections.append(ConfigSection{name, path, children(path, 1)});
    }
    return config;
}

std::optional<QByteArray> preview(const QString& path)
{
    // Opened without blocking, so a FIFO never holds the reader; the kind
    // and size are those of the opened file, not of a path that may change.
    const int fd = ::open(local(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxPreviewBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data;
    data.resize(qsizetype(maxPreviewBytes) + 1);
    qsizetype total = 0;
    while (total < data.size()) {
        const ssize_t count = ::read(fd, data.data() + total, size_t(data.size() - total));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0)
            break;
        total += count;
    }
    ::close(fd);
    // A file that grew past the limit since it was sized is not previewed.
    if (total > maxPreviewBytes)
        return std::nullopt;
    data.truncate(total);
    return data;
}

} // namespace orlo::ProjectConfigTree
