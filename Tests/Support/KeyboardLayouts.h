#pragma once

// For tests of the Shell layer and above: the layouts the keyboard tests run
// over. Header-only, because the support library itself links only Core.

#include "OrloShell/Keyboard/XkbKeyboardLayoutSource.h"
#include "Support/ReferenceLayouts.h"

#include <QList>
#include <QTest>

#include <memory>
#include <vector>

namespace orlo::test {

struct NamedLayout {
    QString name;
    const KeyboardLayoutSource* layout = nullptr;
};

// A keymap compiled from names, once per name set; a failure fails the test.
inline const KeyboardLayoutSource* xkbLayout(const QString& layout, const QString& model = QStringLiteral("pc105"))
{
    static std::vector<std::pair<QString, std::unique_ptr<XkbKeyboardLayoutSource>>> compiled;
    const QString key = layout + '/' + model;
    for (const auto& [name, source] : compiled) {
        if (name == key)
            return source.get();
    }
    compiled.emplace_back(key, XkbKeyboardLayoutSource::fromNames({QStringLiteral("evdev"), model, layout, {}, {}}));
    if (!compiled.back().second)
        QTest::qFail(qPrintable("keymap does not compile: " + key), __FILE__, __LINE__);
    return compiled.back().second.get();
}

// The three reference layouts and the xkb us, de and fr keymaps on 105- and
// 104-key boards.
inline QList<NamedLayout> keyboardLayouts()
{
    QList<NamedLayout> layouts{{QStringLiteral("U.S. reference"), &StaticKeyboardLayoutSource::usQWERTY()},
                               {QStringLiteral("French reference"), &StaticKeyboardLayoutSource::frenchAZERTY()},
                               {QStringLiteral("German reference"), &StaticKeyboardLayoutSource::germanQWERTZ()}};
    for (const QString& layout : {QStringLiteral("us"), QStringLiteral("de"), QStringLiteral("fr")}) {
        for (const QString& model : {QStringLiteral("pc105"), QStringLiteral("pc104")})
            layouts.append({QStringLiteral("xkb %1 %2").arg(layout, model), xkbLayout(layout, model)});
    }
    return layouts;
}

// One data row per layout of keyboardLayouts(), in a column "index".
inline void addLayoutRows()
{
    QTest::addColumn<int>("index");
    const QList<NamedLayout> layouts = keyboardLayouts();
    for (int i = 0; i < layouts.size(); ++i)
        QTest::newRow(qPrintable(layouts.at(i).name)) << i;
}

} // namespace orlo::test
