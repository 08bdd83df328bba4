#pragma once

// For tests and benchmarks of the application on an X display: the X
// server's own key and pointer events sent with xdotool, and windows found by
// name. Header-only: it uses the application's menu titles.

#include "Orlo/UI/Menus/MenuCommands.h"

#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

namespace orlo::test::xdo {

inline int run(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

inline QString output(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The windows whose name is exactly `name`. xdotool's search reads a name
// through the C library's locale, where a title with "—" never matches
// without a UTF-8 locale (a fresh minimal machine has none): it only narrows
// by the name's ASCII start, and each candidate's name is compared as the
// window carries it.
inline QStringList windowsNamed(const QString& name)
{
    qsizetype ascii = 0;
    while (ascii < name.size() && name.at(ascii).unicode() < 0x80)
        ++ascii;
    const QStringList candidates =
        output({QStringLiteral("search"), QStringLiteral("--name"),
                QLatin1Char('^') + QRegularExpression::escape(name.left(ascii))})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList named;
    for (const QString& window : candidates) {
        QString shown = output({QStringLiteral("getwindowname"), window});
        if (shown.endsWith(QLatin1Char('\n')))
            shown.chop(1);
        if (shown == name)
            named.append(window);
    }
    return named;
}

// Where a menu's title sits on a window's menu bar, as this display draws the
// application's menu bar (the same style and fonts). Needs a QApplication.
inline QPoint menuTitleCentre(MenuCommand::Menu menu)
{
    static const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QMenuBar bar;
    bar.setStyle(fusion.get());
    QAction* wanted = nullptr;
    for (const MenuCommand::Menu each : {MenuCommand::Menu::file, MenuCommand::Menu::edit, MenuCommand::Menu::panel,
                                         MenuCommand::Menu::help}) {
        QAction* title = bar.addMenu(MenuCommands::menuTitle(each))->menuAction();
        if (each == menu)
            wanted = title;
    }
    bar.resize(1000, bar.sizeHint().height());
    return bar.actionGeometry(wanted).center();
}

// Opens a menu of the window with a click on its title, then takes the item
// `fromBottom` places up from the menu's last one (the keyboard skips
// separators and disabled items) with Return.
inline int chooseFromMenu(const QString& window, MenuCommand::Menu menu, int fromBottom)
{
    const QPoint title = menuTitleCentre(menu);
    if (const int focused = run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}))
        return focused;
    if (const int moved = run({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(title.x()),
                               QString::number(title.y()), QStringLiteral("click"), QStringLiteral("1")}))
        return moved;
    QTest::qWait(500);
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
    for (int i = 0; i <= fromBottom; ++i)
        keys << QStringLiteral("Up");
    keys << QStringLiteral("Return");
    return run(keys);
}

// Panel > New Shell Panel: below it, Panel 1-9 and Space 1-9.
constexpr int newShellPanelFromBottom = 18;

} // namespace orlo::test::xdo
