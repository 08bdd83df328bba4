// Chord texts named on the application's layout: the map behind them is kept
// between questions and made again when the layout changes.

#include "Orlo/UI/Chrome/ChordText.h"
#include "OrloCore/Shortcuts/StaticKeyboardLayoutSource.h"

#include <QtTest>

using namespace orlo;

namespace {

std::shared_ptr<const KeyboardLayoutSource> borrowed(const KeyboardLayoutSource& layout)
{
    return std::shared_ptr<const KeyboardLayoutSource>(&layout, [](const KeyboardLayoutSource*) {});
}

} // namespace

class ChordTextTest : public QObject {
    Q_OBJECT

private slots:
    void namesChordsOnTheLayoutSetLast()
    {
        const KeyboardLayoutSource& us = StaticKeyboardLayoutSource::usQWERTY();
        const KeyboardLayoutSource& french = StaticKeyboardLayoutSource::frenchAZERTY();
        QList<ShortcutID> differing;
        for (const ShortcutEntry& entry : ShortcutInventory::all()) {
            if (ChordText::of(entry.id, us) != ChordText::of(entry.id, french))
                differing.append(entry.id);
        }
        QVERIFY2(!differing.isEmpty(), "no chord is named differently on the two layouts");

        for (const KeyboardLayoutSource* layout : {&us, &french, &us}) {
            ChordText::setLayout(borrowed(*layout));
            for (const ShortcutID& id : std::as_const(differing))
                QCOMPARE(ChordText::of(id), ChordText::of(id, *layout));
        }
    }
};

QTEST_MAIN(ChordTextTest)
#include "tst_ChordText.moc"
