// Chord texts named on the application's layout: the map behind them is kept
// between questions and made again when the layout changes.

#include "Orlo/UI/Chrome/ChordText.h"
#include "Support/ReferenceLayouts.h"

#include <QtTest>

using namespace orlo;
using test::borrowed;

namespace {

// Every shortcut's text on the layout set now.
QHash<ShortcutID, QString> textsNow()
{
    QHash<ShortcutID, QString> texts;
    for (const ShortcutEntry& entry : ShortcutInventory::all())
        texts.insert(entry.id, ChordText::of(entry.id));
    return texts;
}

} // namespace

class ChordTextTest : public QObject {
    Q_OBJECT

private slots:
    void namesChordsOnTheLayoutSetLast()
    {
        ChordText::setLayout(borrowed(StaticKeyboardLayoutSource::usQWERTY()));
        const QHash<ShortcutID, QString> us = textsNow();
        ChordText::setLayout(borrowed(StaticKeyboardLayoutSource::frenchAZERTY()));
        const QHash<ShortcutID, QString> french = textsNow();
        QVERIFY2(us != french, "every chord is named alike on the U.S. and French layouts");

        ChordText::setLayout(borrowed(StaticKeyboardLayoutSource::usQWERTY()));
        QCOMPARE(textsNow(), us);
    }
};

QTEST_MAIN(ChordTextTest)
#include "tst_ChordText.moc"
