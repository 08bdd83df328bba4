/*
 * Turns an editor, a path and an optional line into a command, runs it, and falls back to the
 * desktop's default application. In open(), target() builds the argument list, the run callback
 * executes it, and its result decides between remember() and openFile. The directories of
 * searchPath() serve the tool check, the child's PATH and the lookup of xdg-open alike, so a tool
 * found by the check is looked for in the same places when run. The choice of editor lasts between
 * calls only in the settings key that remember() writes and lastUsed() reads.
 */
#include "OrloShell/Git/EditorHandoff.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/ProcessRunner.h"
#include "OrloCore/Foundation/SettingsFile.h"
#include "OrloShell/Git/GitRunner.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

namespace orlo::EditorHandoff {

namespace {

// A relative path that starts with "-" would reach the tool as an option.
QString operand(const QString& path)
{
    // "-notes.txt" becomes "./-notes.txt", the same file; an absolute path starts with "/" and
    // passes unchanged.
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

bool isDesktopEntry(const QString& path)
{
    return path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive);
}

// The kinds of file a desktop runs rather than shows: programs and libraries,
// scripts (each scripting language's type derives from the executable one),
// launcher entries, Java archives, AppImages and other systems' programs.
bool isProgramType(const QMimeType& type)
{
    static const QStringList programs{
        QStringLiteral("application/x-executable"),      QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-sharedlib"),       QStringLiteral("application/x-shellscript"),
        QStringLiteral("text/x-script"),                 QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-java-archive"),    QStringLiteral("application/x-java-jnlp-file"),
        QStringLiteral("application/vnd.appimage"),      QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/x-ms-dos-executable"), QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),             QStringLiteral("application/x-ms-shortcut"),
    };
    // inherits() holds for the type itself as well as its ancestors, so one entry covers a whole
    // family of types.
    return std::any_of(programs.cbegin(), programs.cend(), [&type](const QString& name) { return type.inherits(name); });
}

} // namespace

QString lastUsedKey()
{
    return QStringLiteral("editor.lastUsed");
}

QStringList searchPath()
{
    // A PATH that is set but empty does not get the fallback: only the two directories added below
    // remain. They come last, so a tool in the user's own PATH is found first.
    QString path = qEnvironmentVariableIsSet("PATH") ? qEnvironmentVariable("PATH") : QStringLiteral("/usr/bin:/bin");
    path += QStringLiteral(":/usr/local/bin:/opt/homebrew/bin");
    return path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

bool toolExists(const QString& name)
{
    // With a slash the name would be a path below each directory rather than a tool's name.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return false;
    for (const QString& directory : searchPath()) {
        const QFileInfo candidate(directory + QLatin1Char('/') + name);
        // A directory may carry the execute bit too, hence the file test; both tests follow
        // symbolic links.
        if (candidate.isFile() && candidate.isExecutable())
            return true;
    }
    return false;
}

QList<Editor> installed(const std::function<bool(const QString& tool)>& hasTool)
{
    QList<Editor> editors;
    for (Editor editor : allEditors()) {
        if (editor != Editor::xcode && hasTool(tool(editor)))
            editors.append(editor);
    }
    return editors;
}

std::optional<Editor> lastUsed(const QSettings& defaults)
{
    const QVariant stored = defaults.value(lastUsedKey());
    if (!stored.isValid())
        return std::nullopt;
    return editorFromRawValue(stored.toString());
}

void remember(Editor editor, QSettings& defaults)
{
    defaults.setValue(lastUsedKey(), rawValue(editor));
    SettingsFile::syncLogged(defaults, QStringLiteral("save the last editor"));
}

QList<Editor> ordered(const QList<Editor>& installed, const std::optional<Editor>& lastUsed)
{
    // Without this check an editor that is no longer installed would be put into the list. With
    // vscode, zed and sublime installed and zed used last, the result is zed, vscode, sublime.
    if (!lastUsed || !installed.contains(*lastUsed))
        return installed;
    QList<Editor> result{*lastUsed};
    for (Editor editor : installed) {
        if (editor != *lastUsed)
            result.append(editor);
    }
    return result;
}

Target target(Editor editor, const QString& path, std::optional<int> line)
{
    const QString file = operand(path);
    const QString fileAtLine = line ? file + QLatin1Char(':') + QString::number(*line) : file;
    switch (editor) {
    case Editor::vscode:
    case Editor::cursor:
        if (line)
            return Target{{tool(editor), QStringLiteral("--goto"), fileAtLine}};
        return Target{{tool(editor), file}};
    case Editor::zed:
    case Editor::sublime:
        return Target{{tool(editor), fileAtLine}};
    case Editor::xcode:
        if (line)
            return Target{{tool(editor), QStringLiteral("-l"), QString::number(*line), file}};
        return Target{{tool(editor), file}};
    }
    return {};
}

bool runCommand(const QStringList& command)
{
    return runCommandWithin(command, commandTimeout);
}

bool runCommandWithin(const QStringList& command, std::chrono::milliseconds timeout)
{
    if (command.isEmpty())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // env looks the tool up in the PATH it is given, so a tool that toolExists() found in an added
    // directory is also found here.
    environment.insert(QStringLiteral("PATH"), searchPath().join(QLatin1Char(':')));

    QProcess process;
    process.setProgram(QStringLiteral("/usr/bin/env"));
    process.setArguments(command);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // The modifier runs in the child before env is executed, so it has to be set before start().
    // Ending the whole group on a time-out relies on the child having been set apart from this
    // process.
    process.setChildProcessModifier(&ProcessRunner::startOwnSession);
    process.start();
    // Waits for the start without a limit; the timeout applies to the wait after it. A missing
    // tool does not fail here, since env itself starts and then exits with a non-zero status.
    if (!process.waitForStarted(-1))
        return false;
    if (ProcessRunner::waitOrEndGroup(process, timeout)) {
        log::failure(log::category("editor"), QStringLiteral("run %1").arg(command.first()),
                     Git::timedOutText(command.first(), timeout));
        return false;
    }
    // The exit code means something only after a normal exit, so a crashed tool is ruled out
    // first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool openWithDefaultApplication(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // Opening must never run anything: no programs, no launcher entries (also
    // not through a link to one).
    const QString resolved = info.canonicalFilePath();
    // Directories usually carry the execute bit, so that bit counts only for files and a folder
    // can still be opened. The name is tested both as given and after links are resolved.
    if ((info.isFile() && info.isExecutable()) || isDesktopEntry(path) || isDesktopEntry(resolved))
        return false;
    // Nor a file whose type is a program's, judged by its name and by its
    // content, whatever its permissions say.
    const QMimeDatabase types;
    // The default match prefers the name, so a shell script saved as "notes.txt" passes as text
    // there; the match by content alone recognizes it.
    if (isProgramType(types.mimeTypeForFile(resolved, QMimeDatabase::MatchDefault))
        || isProgramType(types.mimeTypeForFile(resolved, QMimeDatabase::MatchContent)))
        return false;
    const auto opener = ProcessRunner::findExecutable(QStringLiteral("xdg-open"), searchPath().join(QLatin1Char(':')));
    if (!opener)
        return false;
    // A file URL never looks like an option.
    return QProcess::startDetached(*opener, {QUrl::fromLocalFile(info.absoluteFilePath()).toString()});
}

void open(const std::optional<Editor>& editor, const QString& path, std::optional<int> line, QSettings& defaults,
          const OpenFile& openFile, const RunCommand& run)
{
    // The stored editor stays as it was when the default application is chosen.
    if (!editor) {
        openFile(path);
        return;
    }
    // Remembering waits for success, so an editor that fails does not move to the front of the
    // list. With runCommand() a time-out counts as failure too, and the file then goes to
    // openFile.
    if (run(target(*editor, path, line).command))
        remember(*editor, defaults);
    else
        openFile(path);
}

} // namespace orlo::EditorHandoff
