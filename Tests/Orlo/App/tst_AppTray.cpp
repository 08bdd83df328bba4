// The tray icon where there is no notch overlay: its colour, count and rows
// follow the notch's chip, and a row goes to its session.

#include "Orlo/App/AppTray.h"
#include "Orlo/Notch/OrloMark.h"

#include <QMenu>
#include <QtTest>

using namespace orlo;

namespace {

// The project string doubles as id, name and folder name, so a test can tell rows apart by it. The
// start time is fixed at 12:00 UTC, which the rows test pairs with its own clock.
InboxRow row(InboxRow::Kind kind, const QString& project, const QString& session, bool question = false)
{
    InboxRow r;
    r.kind = kind;
    r.projectId = project;
    r.projectName = project;
    r.repoPath = QStringLiteral("/repo/") + project;
    r.branch = QStringLiteral("main");
    r.sessionId = session;
    r.since = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    r.isQuestion = question;
    return r;
}

// Picks actions by object name, so the separators and fixed entries sharing the menu are left out;
// the texts keep menu order.
QStringList rowTexts(const AppTray& tray)
{
    QStringList texts;
    for (QAction* action : tray.menu()->actions()) {
        if (action->objectName() == QStringLiteral("trayRow"))
            texts << action->text();
    }
    return texts;
}

// The colour at the ring's left edge, half way down, of the largest picture.
QColor ringColour(const QIcon& icon)
{
    // The sample point below is in pixels of a 64 by 64 image, so it only hits the ring at this
    // size.
    const QImage image = icon.pixmap(64, 64).toImage();
    return image.pixelColor(6, 32);
}

} // namespace

class AppTrayTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheChip_data()
    {
        // Enums travel as ints in the table. A tint of -1 means the row makes no claim about the
        // ring's colour.
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("tint");
        QTest::addColumn<QString>("toolTip");
        using C = NotchChipState;
        QTest::newRow("hidden") << int(C::Case::hidden) << 0 << -1 << "Orlo";
        QTest::newRow("idle") << int(C::Case::idle) << 3 << int(C::Tint::idle) << "Orlo — 3 agents idle";
        QTest::newRow("working") << int(C::Case::working) << 1 << int(C::Tint::working) << "Orlo — 1 agent working";
        QTest::newRow("question") << int(C::Case::pending) << 2 << int(C::Tint::askingQuestion) << "Orlo — 2 need you";
        QTest::newRow("broken") << int(C::Case::pending) << 1 << int(C::Tint::broken) << "Orlo — 1 needs you";
    }
    void followsTheChip()
    {
        QFETCH(int, which);
        QFETCH(int, count);
        QFETCH(int, tint);
        QFETCH(QString, toolTip);
        AppTray tray;
        NotchChipState chip;
        chip.which = NotchChipState::Case(which);
        chip.count = count;
        // Only a pending chip is given its tint. For idle and working the column is purely the
        // expected result, so the tray has to arrive at that colour from the case alone.
        if (chip.which == NotchChipState::Case::pending)
            chip.pendingTint = NotchChipState::Tint(tint);
        tray.showChip(chip, {});
        QCOMPARE(tray.toolTip(), toolTip);
        // rgb() drops alpha, so only the red, green and blue parts are compared.
        if (tint >= 0)
            QCOMPARE(ringColour(tray.picture()).rgb(), StateDot::colour(NotchChipState::Tint(tint)).rgb());
        // A count is drawn only while the chip counts something besides idle panels.
        const QImage counted = tray.picture().pixmap(64, 64).toImage();
        const QImage plain = AppTray::pictureOf(NotchChipState::hidden()).pixmap(64, 64).toImage();
        // The hidden chip's picture serves as the blank reference: a differing pixel here means a
        // badge covers it. The idle row has a count of 3 in its tooltip, yet must match the
        // reference.
        const bool badge = counted.pixelColor(44, 44) != plain.pixelColor(44, 44);
        QCOMPARE(badge, which != int(NotchChipState::Case::hidden) && which != int(NotchChipState::Case::idle));
    }

    // Rows come and go with the chip's live rows; a row's choice goes to its session.
    void rowsFollowChipChanges()
    {
        AppTray tray;
        // Five minutes after the rows' start time, so the age in the text doesn't depend on the
        // real clock.
        tray.now = [] { return QDateTime(QDate(2026, 1, 1), QTime(12, 5), Qt::UTC); };
        QList<InboxRow> chosen;
        tray.onSelectRow = [&chosen](const InboxRow& r) { chosen.append(r); };
        QCOMPARE(rowTexts(tray), QStringList());
        // A lone ampersand in a QAction's text marks a shortcut letter, so the name has to appear
        // doubled, as "R&&D", to show as written.
        const InboxRow blocked = row(InboxRow::Kind::blocked, QStringLiteral("R&D"), QStringLiteral("s1"));
        const InboxRow errored = row(InboxRow::Kind::errored, QStringLiteral("beta"), QStringLiteral("s2"));
        tray.showChip(NotchChipState::rows(2, InboxRow::Kind::blocked), {blocked, errored});
        const QStringList texts = rowTexts(tray);
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts.at(0).startsWith(QStringLiteral("R&&D · main — ")), qPrintable(texts.at(0)));
        QVERIFY2(texts.at(0).contains(QStringLiteral("5 min. ago")), qPrintable(texts.at(0)));
        // Triggers the second row, not the first, so a handler that always passed on the first row
        // would fail. trigger() runs directly connected slots before it returns.
        for (QAction* action : tray.menu()->actions()) {
            if (action->text().startsWith(QStringLiteral("beta")))
                action->trigger();
        }
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().sessionId, std::optional<QString>(QStringLiteral("s2")));

        // Going from two rows to one and then none shows that each update replaces the earlier
        // rows instead of adding to them.
        tray.showChip(NotchChipState::rows(1, InboxRow::Kind::errored), {errored});
        QCOMPARE(rowTexts(tray).size(), 1);
        tray.showChip(NotchChipState::idle(2), {});
        QCOMPARE(rowTexts(tray), QStringList());
        // Showing the window and quitting stay whatever the rows.
        QStringList fixed;
        for (QAction* action : tray.menu()->actions()) {
            if (!action->isSeparator())
                fixed << action->text();
        }
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(fixed, (QStringList{"Show Orlo", "Quit Orlo"}));
    }
};

// QMenu is a widget and needs the QApplication this macro creates when built with Qt Widgets.
QTEST_MAIN(AppTrayTest)
#include "tst_AppTray.moc"
