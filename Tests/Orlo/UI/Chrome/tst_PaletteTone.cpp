// Colours worked out from the inherited palette: they follow a theme switch,
// and a widget given a second tone for one role settles on it.

#include "Orlo/UI/Chrome/PaletteTone.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

using namespace orlo;

namespace {

// Counts the palette changes a widget hears.
struct PaletteChanges : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            ++count;
        return false;
    }
};

} // namespace

class PaletteToneTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheTheme()
    {
        QWidget parent;
        auto* label = new QLabel(&parent);
        PaletteTone::follow(label, QPalette::WindowText, [](const QPalette& p) { return p.color(QPalette::Window).darker(150); });
        QPalette dark = parent.palette();
        dark.setColor(QPalette::Window, QColor(30, 30, 34));
        parent.setPalette(dark);
        QTRY_COMPARE(label->palette().color(QPalette::WindowText), QColor(30, 30, 34).darker(150));
    }

    // A caption given a state colour after its text colour: the later tone
    // holds, and the label stops hearing of palette changes (two tones for one
    // role set it in turn without end, a core's worth of work per header).
    void aSecondToneForARoleReplacesTheFirst()
    {
        QWidget parent;
        auto* label = new QLabel(&parent);
        PaletteTone::follow(label, QPalette::WindowText, [](const QPalette&) { return QColor(Qt::black); });
        PaletteTone::follow(label, QPalette::WindowText, [](const QPalette&) { return QColor(52, 199, 89); });
        PaletteTone::follow(label, QPalette::Window, [](const QPalette&) { return QColor(Qt::white); });
        PaletteChanges changes;
        label->installEventFilter(&changes);
        QPalette other = parent.palette();
        other.setColor(QPalette::Base, QColor(1, 2, 3));
        parent.setPalette(other);
        QTest::qWait(100);
        const int settled = changes.count;
        QTest::qWait(200);
        QCOMPARE(changes.count, settled);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(52, 199, 89));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(Qt::white));
    }
};

QTEST_MAIN(PaletteToneTest)
#include "tst_PaletteTone.moc"
