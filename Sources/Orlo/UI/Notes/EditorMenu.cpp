/*
 * Turns the installed editors into menu commands that open a path, with one closing command that
 * needs no editor. ordered fetches the editors and sorts them with the help of the last one used;
 * fill and openInFirst both start from that list, so the first menu entry and the direct command
 * agree. The actual work goes through the Services callbacks, which standard fills with the real
 * ones.
 */
#include "EditorMenu.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/SettingsFile.h"
#include "OrloShell/Git/EditorHandoff.h"
#include "OrloShell/Terminal/TerminalLinkOpener.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QUrl>

#include <thread>

namespace orlo::EditorMenu {

namespace {

// A missing callback or null settings is tolerated: the list is then empty, or sorted without a
// last used editor.
QList<Editor> ordered(const Services& services)
{
    const QList<Editor> installed = services.installed ? services.installed() : QList<Editor>();
    QSettings* settings = services.settings ? services.settings() : nullptr;
    return EditorHandoff::ordered(installed, settings ? EditorHandoff::lastUsed(*settings) : std::nullopt);
}

} // namespace

Services Services::standard()
{
    Services services;
    services.installed = [] { return EditorHandoff::installed(); };
    // The application's preferences, as the environment opens them; never
    // a file that is not a regular one (reading a FIFO waits for good).
    services.settings = []() -> QSettings* {
        // Checked on each call, before the static object below is first built. That object is
        // shared by later calls and stays owned here, so callers must not delete it.
        if (!SettingsFile::isOpenable(SettingsFile::defaultPath()))
            return nullptr;
        static QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orlo"), QStringLiteral("Orlo"));
        return &settings;
    };
    services.open = [](const std::optional<Editor>& editor, const QString& path, std::optional<int> line) {
        // The handoff waits for the editor's tool: never on the main thread.
        // A settings file (or lock) that cannot be used leaves the choice to a
        // scratch file: nothing is remembered, nothing waits.
        std::thread([editor, path, line] {
            SettingsFile::withSettings(SettingsFile::defaultPath(),
                                       [&](QSettings& settings) { EditorHandoff::open(editor, path, line, settings); });
        }).detach();
    };
    services.reveal = [](const QString& path) { TerminalLinkOpener::revealInFileManager(QUrl::fromLocalFile(path)); };
    return services;
}

// The result is one longer than the editors and in the same order. fill relies on this: with two
// editors, texts 0 and 1 belong to them and the last is the closing command.
QStringList labels(const QList<Editor>& editors, Scope scope)
{
    QStringList shown;
    for (Editor editor : editors)
        shown.append(QStringLiteral("Open in %1").arg(displayName(editor)));
    shown.append(scope == Scope::file ? QStringLiteral("Open in Default App") : QStringLiteral("Reveal in File Manager"));
    return shown;
}

void fill(QMenu* menu, const QString& path, std::optional<int> line, Scope scope, const Services& services)
{
    const QList<Editor> editors = ordered(services);
    const QStringList texts = labels(editors, scope);
    for (qsizetype i = 0; i < editors.size(); ++i) {
        QAction* action = menu->addAction(texts[i]);
        // Everything is captured by value because the action fires long after fill has returned
        // and its references may be gone.
        QObject::connect(action, &QAction::triggered, menu, [services, editor = editors[i], path, line] {
            if (services.open)
                services.open(editor, path, line);
        });
    }
    QAction* last = menu->addAction(texts.last());
    QObject::connect(last, &QAction::triggered, menu, [services, path, scope] {
        if (scope == Scope::file) {
            // The line number is dropped here; only the editor commands pass it on.
            if (services.open)
                services.open(std::nullopt, path, std::nullopt);
        } else if (services.reveal) {
            services.reveal(path);
        }
    });
}

void openInFirst(const QString& path, const Services& services)
{
    const QList<Editor> editors = ordered(services);
    if (services.open)
        services.open(editors.isEmpty() ? std::nullopt : std::optional(editors.first()), path, std::nullopt);
}

} // namespace orlo::EditorMenu
