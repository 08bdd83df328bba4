#pragma once

#include "OrloShell/Git/Editor.h"

#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// Opens a file the application shows in an outside editor, optionally at a
// line, and remembers the editor used last ("editor.lastUsed"). Editors are run
// by their command-line tool through /usr/bin/env with the editor search path;
// when that fails the file opens in the desktop's default application for it.
namespace orlo::EditorHandoff {

// How one file is opened: an argument list whose first element is the tool.
struct Target {
    QStringList command;
    bool operator==(const Target&) const = default;
};

// Actions open() carries out; the defaults are openWithDefaultApplication and
// runCommand.
using OpenFile = std::function<bool(const QString& path)>;
using RunCommand = std::function<bool(const QStringList& command)>;

// The preference key holding the raw value of the editor used last.
QString lastUsedKey();

// PATH (else "/usr/bin:/bin") followed by "/usr/local/bin" and "/opt/homebrew/bin",
// split at ":" without empty entries; order and duplicates kept.
QStringList searchPath();
// True when an executable file of that name lies in a search-path directory.
bool toolExists(const QString& name);
// The editors whose tool is found, in menu order. Xcode is never offered.
QList<Editor> installed(const std::function<bool(const QString& tool)>& hasTool = toolExists);
// The editor stored under "editor.lastUsed"; none when missing or unknown.
std::optional<Editor> lastUsed(const QSettings& defaults);
// Stores the editor's raw value under "editor.lastUsed".
void remember(Editor editor, QSettings& defaults);
// The last-used editor first when it is installed; otherwise the list as given.
QList<Editor> ordered(const QList<Editor>& installed, const std::optional<Editor>& lastUsed);
// The command that opens the file, at the line when one is given.
Target target(Editor editor, const QString& path, std::optional<int> line = std::nullopt);
// How long an editor's tool may run before it and what it started end.
constexpr std::chrono::milliseconds commandTimeout{30000};
// Runs the argument list through /usr/bin/env with PATH set to the search path
// and waits for it, at most commandTimeout; true when it exited with status 0.
// A tool past its time-out is ended with its whole process group: false. An
// empty list runs nothing. Blocks: call it off the main thread.
bool runCommand(const QStringList& command);
bool runCommandWithin(const QStringList& command, std::chrono::milliseconds timeout);
// Hands the file to the desktop's default application for its type (xdg-open,
// not waited for). Refuses what a desktop would run: executables, ".desktop"
// files, and files whose type (by name or content) is a program's: scripts,
// launcher entries, Java archives, AppImages. Refuses missing files.
bool openWithDefaultApplication(const QString& path);
// Opens the file: without an editor in its default application; otherwise with
// the editor's tool, remembering the editor when the tool succeeds and falling
// back to the default application when it fails. Blocks while the tool runs.
void open(const std::optional<Editor>& editor, const QString& path, std::optional<int> line, QSettings& defaults,
          const OpenFile& openFile = openWithDefaultApplication, const RunCommand& run = runCommand);

} // namespace orlo::EditorHandoff
