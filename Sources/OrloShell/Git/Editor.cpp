/*
 * Fixed tables that turn an editor into its stored value, shown name and command, with the reverse
 * lookup built on the first of them so that both directions agree.
 */
#include "OrloShell/Git/Editor.h"

namespace orlo {

QString rawValue(Editor editor)
{
    // These strings are what EditorHandoff::remember() stores, so changing one makes an earlier
    // stored choice unreadable. The empty return is reached only by a value outside the enum.
    switch (editor) {
    case Editor::vscode:
        return QStringLiteral("vscode");
    case Editor::cursor:
        return QStringLiteral("cursor");
    case Editor::zed:
        return QStringLiteral("zed");
    case Editor::xcode:
        return QStringLiteral("xcode");
    case Editor::sublime:
        return QStringLiteral("sublime");
    }
    return {};
}

std::optional<Editor> editorFromRawValue(const QString& raw)
{
    // An editor left out of allEditors() is not read back, even when rawValue() knows it.
    for (Editor editor : allEditors()) {
        if (rawValue(editor) == raw)
            return editor;
    }
    return std::nullopt;
}

const QList<Editor>& allEditors()
{
    static const QList<Editor> editors{Editor::vscode, Editor::cursor, Editor::zed, Editor::xcode, Editor::sublime};
    return editors;
}

QString displayName(Editor editor)
{
    switch (editor) {
    case Editor::vscode:
        return QStringLiteral("VS Code");
    case Editor::cursor:
        return QStringLiteral("Cursor");
    case Editor::zed:
        return QStringLiteral("Zed");
    case Editor::xcode:
        return QStringLiteral("Xcode");
    case Editor::sublime:
        return QStringLiteral("Sublime Text");
    }
    return {};
}

QString tool(Editor editor)
{
    switch (editor) {
    case Editor::vscode:
        return QStringLiteral("code");
    case Editor::cursor:
        return QStringLiteral("cursor");
    case Editor::zed:
        return QStringLiteral("zed");
    case Editor::xcode:
        return QStringLiteral("xed");
    case Editor::sublime:
        return QStringLiteral("subl");
    }
    return {};
}

} // namespace orlo
