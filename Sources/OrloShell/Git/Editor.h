#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// The outside editors a file can be opened in, in menu order.
enum class Editor {
    vscode,
    cursor,
    zed,
    xcode, // kept so a stored choice still reads; never offered on this platform
    sublime,
};

// "vscode", "cursor", "zed", "xcode" or "sublime".
QString rawValue(Editor editor);
// Exactly one of the raw values above (no case folding); anything else gives none.
std::optional<Editor> editorFromRawValue(const QString& raw);
const QList<Editor>& allEditors();
// "VS Code", "Cursor", "Zed", "Xcode", "Sublime Text".
QString displayName(Editor editor);
// The editor's command-line tool, looked up on the editor search path:
// "code", "cursor", "zed", "xed", "subl".
QString tool(Editor editor);

} // namespace orlo
