#pragma once

#include "OrloShell/Git/Editor.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;
class QSettings;

namespace orlo {

// The one list of commands that hand a file or folder to the user's own
// tools: every installed editor ("Open in VS Code" ...), the one used last
// first, then "Open in Default App" for a file or "Reveal in File Manager"
// for a folder. Only the content of a menu: the caller places it. The
// editors' tools are waited for, so each command runs off the main thread.
namespace EditorMenu {

enum class Scope { file, folder };

struct Services {
    // The installed editors in menu order; default: those whose tool is found.
    std::function<QList<Editor>()> installed;
    // The preferences holding the editor used last; default: the user's.
    std::function<QSettings*()> settings;
    // Opens the path (with an editor, or in its default application without
    // one); default: EditorHandoff::open on a thread of its own.
    std::function<void(const std::optional<Editor>& editor, const QString& path, std::optional<int> line)> open;
    // Selects the item in the file manager; default: over D-Bus.
    std::function<void(const QString& path)> reveal;

    static Services standard();
};

// The labels of the menu, in order.
QStringList labels(const QList<Editor>& ordered, Scope scope);
// Adds the commands to the menu.
void fill(QMenu* menu, const QString& path, std::optional<int> line, Scope scope,
          const Services& services = Services::standard());
// The first editor of the menu, else the default application (the reader's
// "Open in Editor").
void openInFirst(const QString& path, const Services& services = Services::standard());

} // namespace EditorMenu

} // namespace orlo
