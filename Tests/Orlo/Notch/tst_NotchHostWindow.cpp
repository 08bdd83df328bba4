/*
 * Drives a NotchHostWindow through its public calls and checks the chip's text, visibility, size,
 * click results and X11 placement. Each test builds a settings file, a preferences store, an inbox
 * and then the window. The window is given pointers to the inbox model and the store, so it is
 * declared after them and destroyed first. State goes in through update(), showPreview() or the
 * inbox's rows. Clicks on the hosting view come back through callbacks that write strings into a
 * list. The tests share one temporary folder, so each uses its own ini name.
 */
#include "Orlo/Notch/NotchHostWindow.h"
#include "Orlo/Notch/NotchHostingView.h"

#include "OrloCore/Attention/NotificationPrefs.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloShell/Attention/InboxModel.h"

#include "Support/Xvfb.h"
#include "../../OrloCore/Attention/TraceCapture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

using namespace orlo;

namespace {

// The session id is derived from the id, so an inbox row for "s-a" belongs to the item "a". The
// time is fixed at half an hour before the manual clock's start in chipAndRenders, so nothing
// there depends on the real time.
NotchActivityItem item(const QString& id, AgentActivityState state)
{
    NotchActivityItem each;
    each.id = id;
    each.sessionId = QStringLiteral("s-") + id;
    each.projectName = QStringLiteral("orlo");
    each.resolvedState = state;
    each.at = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00Z"), Qt::ISODate);
    return each;
}

// An inbox whose rows are set directly (the onboarding's demo rows).
struct Inbox {
    // With empty sources and null collaborators, the rows under test are the ones show() puts in.
    InboxModel model{InboxModel::Sources{}, nullptr, nullptr, nullptr, nullptr};
    void show(QList<InboxRow> rows) { model.setDemoRows(rows); }
};

} // namespace

class NotchHostWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // The chip follows the items and the inbox; an unchanged update renders
    // nothing; a finished turn flashes done; attention off hides the overlay.
    void chipAndRenders()
    {
        QSettings settings(m_dir.filePath(QStringLiteral("chip.ini")), QSettings::IniFormat);
        NotificationPrefsStore prefs(&settings);
        Inbox inbox;
        // Time moves here only by advance(), so the short-lived chip states can be stepped through
        // without waiting.
        ManualClock clock(QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate));
        NotchHostWindow notch(&inbox.model, &prefs, {}, clock.clock());
        QSignalSpy chips(&notch, &NotchHostWindow::chipChanged);
        TraceCapture trace;

        // The first number comes back as working= and the second as hosted= in the trace line
        // checked below.
        notch.update(1, 2, {item("a", AgentActivityState::working(0)), item("b", AgentActivityState::idle())});
        QCOMPARE(notch.chipState().describe(), QStringLiteral("working(1)"));
        QVERIFY(notch.isVisible());
        // Taken after the first update, so the identical one that follows must add nothing to it.
        const int renders = notch.renderCount();
        notch.update(1, 2, {item("a", AgentActivityState::working(0)), item("b", AgentActivityState::idle())});
        QCOMPARE(notch.renderCount(), renders);

        // Item "a" goes from working to done, which the chip first shows as pending before it
        // settles on done.
        notch.update(0, 2, {item("a", AgentActivityState::done()), item("b", AgentActivityState::idle())});
        QCOMPARE(notch.chipState().describe(), QStringLiteral("pending(2,done)"));
        // Moving the clock is followed by an explicit render(), which works the chip out again for
        // the new time. The first step ends the pending state; the second ends the done flash and
        // leaves idle(2), although item "a" is still done.
        clock.advance(1200);
        notch.render();
        QCOMPARE(notch.chipState().describe(), QStringLiteral("done(2)"));
        clock.advance(120000);
        notch.render();
        QCOMPARE(notch.chipState().describe(), QStringLiteral("idle(2)"));

        InboxRow row;
        row.kind = InboxRow::Kind::blocked;
        row.sessionId = QStringLiteral("s-a");
        row.projectName = QStringLiteral("orlo");
        inbox.show({row});
        // Polled, since the model's change may reach the window through the event loop. The row
        // outranks the two activity items, which the trace still counts as activity=2.
        QTRY_COMPARE(notch.chipState().describe(), QStringLiteral("rows(1,blocked)"));
        QCOMPARE(chips.last().at(1).value<QList<InboxRow>>().size(), 1); // the tray's rows
        const QStringList lines = trace.take();
        // The whole line is compared, so renaming, reordering or adding a field in the trace
        // breaks this test.
        QVERIFY2(lines.contains(
            QStringLiteral("stage=chip from=idle(2) to=rows(1,blocked) tint=needsYou live=1 activity=2 working=0 "
                           "hosted=2 renders=1")),
                 qPrintable(lines.join('\n')));

        NotificationPrefs off = prefs.prefs();
        off.attentionEnabled = false;
        prefs.setPrefs(off);
        QTRY_VERIFY(!notch.isVisible());
        QCOMPARE(notch.chipState().describe(), QStringLiteral("hidden"));
        // Holding the window open overrides the preference: attention is still off, yet the
        // overlay shows again. The second argument marks a demo, which this is not.
        notch.setHeldOpen(true, false);
        QVERIFY(notch.isVisible());
    }

    // Popped open for an alert; a click in another Orlo window closes it; a
    // pop while open does nothing; answers carry the row's prompt.
    void popsAndCloses()
    {
        QSettings settings(m_dir.filePath(QStringLiteral("pop.ini")), QSettings::IniFormat);
        NotificationPrefsStore prefs(&settings);
        Inbox inbox;
        NotchHostWindow notch(&inbox.model, &prefs, {});
        NotchActivityItem asking = item("a", AgentActivityState::blocked(AgentActivityState::Cause::approval));
        // The pending command is what the answer callback later receives as its prompt text, hence
        // "a 1 make".
        asking.pendingCommand = QStringLiteral("make");
        asking.answers = {{"1", "Yes", true, false, false}};
        notch.update(0, 1, {asking});
        // Kept as the baseline for the growth after the pop and for the exact return to this size
        // at the end.
        const QSize collapsed = notch.size();

        notch.popBriefly();
        // The window opens at once while the expansion is polled; closing runs the other way
        // round, with the expansion gone at once and the window following.
        QVERIFY(notch.isWindowOpen());
        QTRY_VERIFY(notch.isExpanded());
        QVERIFY(notch.height() > collapsed.height() + 40);
        notch.popBriefly(); // already open
        QVERIFY(notch.isExpanded());

        QStringList answers;
        notch.onAnswer = [&](const QString& panel, const QString& key, const std::optional<NotchActivityItem::Prompt>& p) {
            answers << panel + ' ' + key + ' ' + (p ? p->text.value_or("-") : "none");
        };
        NotchHostingView* view = notch.hostingView();
        // The geometry below is asked for at openness 1, so the click has to wait until the view
        // is fully open, or the rectangles would not match what is on screen.
        QTRY_COMPARE(view->openness(), 1.0);
        const NotchSurface::Geometry g = view->surface().geometry(view->size(), 1);
        const NotchPanelContent content = view->surface().panel();
        // The hit rectangles are relative to the panel and depend on its width. They are laid out
        // at the panel's real width, and the panel's top left is added before clicking.
        const auto hits = content.layout(g.panel.width()).hits;
        QVERIFY(!hits.isEmpty() && hits.first().kind == NotchPanelContent::Hit::Kind::answer);
        QTest::mouseClick(view, Qt::LeftButton, {}, (hits.first().rect.center() + g.panel.topLeft()).toPoint());
        QCOMPARE(answers, QStringList{QStringLiteral("a 1 make")});
        QVERIFY(notch.isExpanded()); // answering keeps it open

        QWidget other;
        other.resize(200, 100);
        other.show();
        QTest::mouseClick(&other, Qt::LeftButton);
        QVERIFY(!notch.isExpanded());
        QTRY_VERIFY(!notch.isWindowOpen());
        QCOMPARE(notch.size(), collapsed);
    }

    // Held open for the onboarding's attention demo: its rows, activity and
    // answers reach nothing; released, the same rows act again.
    void demoRowsReachNothing()
    {
        QSettings settings(m_dir.filePath(QStringLiteral("demo.ini")), QSettings::IniFormat);
        NotificationPrefsStore prefs(&settings);
        Inbox inbox;
        QStringList reached;
        NotchHostWindow::Callbacks callbacks;
        callbacks.onSelect = [&](const InboxRow& row) { reached << QStringLiteral("row ") + row.sessionId.value_or("-"); };
        callbacks.onSelectActivity = [&](const NotchActivityItem& each) { reached << QStringLiteral("activity ") + each.id; };
        NotchHostWindow notch(&inbox.model, &prefs, callbacks);
        notch.onAnswer = [&](const QString& panel, const QString& key, const std::optional<NotchActivityItem::Prompt>&) {
            reached << QStringLiteral("answer ") + panel + ' ' + key;
        };
        InboxRow row;
        row.kind = InboxRow::Kind::blocked;
        row.sessionId = QStringLiteral("demo-1");
        row.projectName = QStringLiteral("checkout");
        inbox.show({row});
        NotchActivityItem asking = item("a", AgentActivityState::blocked(AgentActivityState::Cause::approval));
        asking.pendingCommand = QStringLiteral("make");
        asking.answers = {{"1", "Yes", true, false, false}};
        // Takes the same arguments as update(), but feeds the preview activity.
        notch.showPreview(0, 1, {asking});

        // Run once held open as a demo and once released, so both passes click the same content.
        const auto clickEveryHit = [&] {
            notch.popBriefly();
            NotchHostingView* view = notch.hostingView();
            QTRY_COMPARE(view->openness(), 1.0);
            const NotchSurface::Geometry g = view->surface().geometry(view->size(), 1);
            // A copy taken before the first click, so the loop does not depend on what a click
            // does to the panel.
            const auto hits = view->surface().panel().layout(g.panel.width()).hits;
            QSet<NotchPanelContent::Hit::Kind> kinds;
            for (const NotchPanelContent::Hit& hit : hits)
                kinds.insert(hit.kind);
            // Guards the demo pass: an empty list of results proves something only if a row, an
            // activity and an answer were really there to click.
            QCOMPARE(kinds.size(), 3); // a row, an activity and an answer
            for (const NotchPanelContent::Hit& hit : hits) {
                QTest::mouseClick(view, Qt::LeftButton, {}, (hit.rect.center() + g.panel.topLeft()).toPoint());
                // A click may close the panel, so it is opened again and awaited before the next
                // one; if it stayed open, this does nothing.
                notch.popBriefly();
                QTRY_COMPARE(view->openness(), 1.0);
            }
        };
        notch.setHeldOpen(true, true);
        clickEveryHit();
        QCOMPARE(reached, QStringList());
        // The clicks did not close it either, as it is held open.
        QVERIFY(notch.isExpanded());

        notch.setHeldOpen(false, false);
        clickEveryHit();
        QCOMPARE(reached.size(), 3);
    }

    // On a real X server: an override-redirect window at the top centre of
    // the screen, as tall as the band.
    void placedOnX11()
    {
        // On another platform the test has itself run by name under Xvfb and passes on the result
        // with its output. The run on xcb skips this branch and does the real checks.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(test::runOnXvfb(QStringLiteral("placedOnX11"), &output), output.constData());
            return;
        }
        QSettings settings(m_dir.filePath(QStringLiteral("x11.ini")), QSettings::IniFormat);
        NotificationPrefsStore prefs(&settings);
        Inbox inbox;
        NotchHostWindow notch(&inbox.model, &prefs, {});
        notch.update(1, 1, {item("a", AgentActivityState::working(0))});
        QVERIFY(QTest::qWaitForWindowExposed(&notch));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(notch.geometry().top(), screen.top());
        // QRect::center() rounds to whole pixels, so an odd and an even width can put the centres
        // one pixel apart.
        QVERIFY(std::abs(notch.geometry().center().x() - screen.center().x()) <= 1);
        QCOMPARE(notch.height(), 24); // no top panel here: the default inset

        xcb_connection_t* c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(notch.winId())), nullptr);
        // The reply is null when the request fails, for example for a window the server does not
        // know.
        QVERIFY(attributes);
        // The flag is copied and the reply freed before the check, because a failing QVERIFY
        // returns from the function and would leak it.
        const bool overrideRedirect = attributes->override_redirect;
        free(attributes);
        QVERIFY(overrideRedirect);
        // Showing the overlay must not take the focus from the window the user is typing in.
        QVERIFY(!notch.isActiveWindow());
    }
};

QTEST_MAIN(NotchHostWindowTest)
#include "tst_NotchHostWindow.moc"
