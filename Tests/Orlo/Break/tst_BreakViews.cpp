// The break's views drawn offscreen in their states, light and dark
// (pictures into $ORLO_WINDOW_SNAPSHOTS when set): the overlay with no,
// four and six cards at two sizes, a card cut at three lines, the mini
// window's plate by its cards and under the pointer; and what their clicks do.

#include "OrloCore/Overlays/BreakField.h"
#include "Orlo/Break/BreakCard.h"
#include "Orlo/Break/BreakMiniWindow.h"
#include "Orlo/Break/BreakOverlayView.h"
#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QToolButton>
#include <QtTest>

using namespace orlo;
using Kind = InboxRow::Kind;

namespace {

// The project string serves as id, name and last part of the path, so calling this twice with the
// same arguments describes the same row. The mini window's test relies on that to name a card it
// wants dismissed.
InboxRow row(Kind kind, const QString& project, std::optional<QString> session, std::optional<QString> branch = std::nullopt,
             std::optional<QString> detail = std::nullopt)
{
    InboxRow r;
    r.kind = kind;
    r.projectId = project;
    r.projectName = project;
    r.repoPath = QStringLiteral("/r/") + project;
    r.sessionId = std::move(session);
    r.branch = std::move(branch);
    r.detail = std::move(detail);
    return r;
}

// Takes the first count rows, so the smaller sets are prefixes of the larger. The last two rows
// are there to overflow the four places: six cards leave two to be counted.
QList<InboxRow> cards(int count)
{
    const QList<InboxRow> all{
        row(Kind::blocked, QStringLiteral("api"), QStringLiteral("s1"), QStringLiteral("main"),
            QStringLiteral("Claude Code asks to run npm test")),
        row(Kind::errored, QStringLiteral("web"), QStringLiteral("s2"), QStringLiteral("feature/search")),
        row(Kind::checksFailed, QStringLiteral("infra"), std::nullopt, QStringLiteral("ci"), QStringLiteral("2 checks failed")),
        row(Kind::awaitingReview, QStringLiteral("docs"), std::nullopt, std::nullopt, QStringLiteral("A handoff waits for review")),
        row(Kind::blocked, QStringLiteral("cli"), QStringLiteral("s5")),
        row(Kind::errored, QStringLiteral("site"), QStringLiteral("s6")),
    };
    return all.mid(0, count);
}

QPalette dark()
{
    // Only the window's background and text colours are set; the other roles keep their defaults,
    // so a view has to tell the theme from these two.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 32));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
    return palette;
}

void snapshot(QWidget* widget, const QString& name)
{
    // Without the variable nothing is drawn or written and the checks run just the same. grab also
    // renders a widget that was never shown, which the mini window's test uses.
    const QString folder = qEnvironmentVariable("ORLO_WINDOW_SNAPSHOTS");
    if (!folder.isEmpty())
        widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

Q_DECLARE_METATYPE(QSizeF)

class BreakViewsTest : public QObject {
    Q_OBJECT

private slots:
    // The player shrinks to fit with room around it, never grows past its
    // natural size, and draws at its natural size when nothing fits.
    void playerScale_data()
    {
        QTest::addColumn<QSizeF>("available");
        QTest::addColumn<double>("scale");
        // 1400 - 300 - 38 - 10 leaves 1052 across. The height decides: 900 less 188 of
        // surroundings is 712, against a natural height of 860, so the scale is about 0.83.
        QTest::newRow("beside the cards") << QSizeF(1400 - 300 - 38 - 10, 900) << 712.0 / 860;
        QTest::newRow("very large") << QSizeF(4000, 3000) << 1.0;
        // Here the width decides: 470 less 160 is 310, half of the natural 620, while 2000 down
        // would be more than enough.
        QTest::newRow("narrow") << QSizeF(470, 2000) << 310.0 / 620;
        // 160 is exactly the room kept at the sides, so nothing is left for the player; the answer
        // is then the natural size and not zero. The next row does the same with 188 down.
        QTest::newRow("no room across") << QSizeF(160, 900) << 1.0;
        QTest::newRow("no room down") << QSizeF(1000, 188) << 1.0;
    }
    void playerScale()
    {
        QFETCH(QSizeF, available);
        QFETCH(double, scale);
        // QCOMPARE compares doubles with a small tolerance, so the fractions in the table need not
        // match to the last bit.
        QCOMPARE(BreakOverlayView::playerScale(available), scale);
    }

    void overlay_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("darkTheme");
        // Two themes, three counts and two sizes make twelve rows. Each row's name, such as
        // 4-cards-large-dark, also becomes its picture's file name, so the names must stay
        // distinct.
        for (const bool darkTheme : {false, true}) {
            const char* theme = darkTheme ? "dark" : "light";
            for (const int count : {0, 4, 6}) {
                QTest::addRow("%d-cards-large-%s", count, theme) << count << QSize(1400, 900) << darkTheme;
                QTest::addRow("%d-cards-small-%s", count, theme) << count << QSize(760, 520) << darkTheme;
            }
        }
    }
    // Four cards at most, the rest counted; the hint follows the cards; the
    // player takes the column's room when there are none.
    void overlay()
    {
        QFETCH(int, count);
        QFETCH(QSize, size);
        QFETCH(bool, darkTheme);
        QStringList calls;
        BreakOverlayView::Actions actions;
        // The actions only write to the log and change nothing in the view, so it is still in full
        // mode when the later clicks arrive.
        actions.onJump = [&] { calls << QStringLiteral("jump"); };
        actions.onDismissCard = [&](const QString& id) { calls << QStringLiteral("dismiss ") + id; };
        actions.onSelectProvider = [&](const BreakProvider& p) { calls << QStringLiteral("provider ") + p.id; };
        actions.onShrink = [&] { calls << QStringLiteral("shrink"); };
        actions.onClose = [&] { calls << QStringLiteral("close"); };
        BreakOverlayView view(nullptr, BreakProvider::all(), actions);
        if (darkTheme)
            view.setPalette(dark());
        view.resize(size);
        view.setBreak(nullptr, BreakState{cards(count)}, BreakMode::full, BreakProvider::all().constFirst());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        snapshot(&view, QString::fromLatin1(QTest::currentDataTag()).prepend(QStringLiteral("break-overlay-")));

        // With six cards four are shown and the text reads +2 earlier; with four or none there is
        // no such text.
        QCOMPARE(view.cards().size(), std::min(count, 4));
        QCOMPARE(view.overflowText(), count == 6 ? QStringLiteral("+2 earlier") : QString());
        QCOMPARE(view.hintText(), count ? QStringLiteral("\u2191\u2193 next  \u00B7  \u21B5 jump  \u00B7  esc clear")
                                        : QStringLiteral("\u2191\u2193 next  \u00B7  esc close"));
        // Without cards no column is taken off, so at 1400 wide the player is fitted into 1400 -
        // 48 = 1352. The 48 is the 38 + 10 of the first scale row.
        const int column = count ? BreakOverlayView::columnWidth : 0;
        QCOMPARE(view.currentScale(), BreakOverlayView::playerScale(QSizeF(size.width() - column - 48, size.height())));

        // Clicks: the player, the switcher and the shrink button keep theirs;
        // beside them the backdrop ends the break.
        QTest::mouseClick(view.switcherButtons().at(0), Qt::LeftButton);
        QTest::mouseClick(view.shrinkButton(), Qt::LeftButton);
        // As the window system delivers a click: to the widget under it.
        const auto click = [&view](QPoint at) {
            // childAt gives null where no child lies, and the click then goes to the view itself.
            // The point is mapped because mouseClick expects the target's own coordinates.
            QWidget* under = view.childAt(at);
            QWidget* target = under ? under : &view;
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&view, at));
        };
        // This click must leave no trace in the log; the next one, 20 to the right of the player
        // and near the top, lands on the backdrop and closes.
        click(view.playerRect().center());
        click(QPoint(view.playerRect().right() + 20, 10));
        // Comparing the whole list shows both the order and that no click set off a second action.
        QCOMPARE(calls, (QStringList{"provider youtube-shorts", "shrink", "close"}));

        // In mini mode (while fading out) the column is gone.
        view.setBreak(nullptr, BreakState{cards(count)}, BreakMode::mini, BreakProvider::all().constFirst());
        QVERIFY(!view.columnShown());
        QVERIFY(view.cards().isEmpty());
    }

    // A card jumps only when it leads to a session; its close button
    // dismisses it and never jumps; a long reason stops at three lines.
    void card()
    {
        QStringList calls;
        const QString longReason = QStringLiteral(
            "Claude Code wants to run a command that rewrites the project's lock file, deletes the build folder, "
            "reinstalls every dependency from the registry and then runs the whole test suite twice over.");
        const InboxRow cut = row(Kind::blocked, QStringLiteral("api"), QStringLiteral("s1"), QStringLiteral("main"), longReason);
        for (const bool darkTheme : {false, true}) {
            QWidget stage;
            stage.setPalette(darkTheme ? dark() : QPalette());
            stage.setAutoFillBackground(true);
            // The stage owns the card and both go at the end of each round, while the log the
            // callbacks write to lives outside the loop.
            auto* card = new BreakCard(cut, [&] { calls << QStringLiteral("jump"); },
                                       [&] { calls << QStringLiteral("dismiss"); }, &stage);
            card->move(10, 10);
            // The height follows from the card's wrapped text, so the stage is sized afterwards,
            // with 10 above and 10 below.
            stage.resize(320, card->height() + 20);
            stage.show();
            QVERIFY(QTest::qWaitForWindowExposed(&stage));
            snapshot(&stage, darkTheme ? QStringLiteral("break-card-cut-dark") : QStringLiteral("break-card-cut-light"));
            QCOMPARE(card->width(), BreakCard::cardWidth);
            QCOMPARE(card->reasonLines().size(), 3);
            QVERIFY(card->reasonLines().constLast().endsWith(QChar(0x2026)));
            // The accessible name keeps the whole reason although the drawn text is cut.
            QCOMPARE(card->accessibleName(), QStringLiteral("api \u00B7 main: ") + longReason);
            QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, card->height() - 8));
            QTest::mouseClick(card, Qt::LeftButton, {}, card->closeButtonRect().center());
        }
        // One jump and one dismiss for each theme; a close click that also jumped would show as an
        // extra entry.
        QCOMPARE(calls, (QStringList{"jump", "dismiss", "jump", "dismiss"}));

        calls.clear();
        // No session, and an empty branch and detail: the title is then the project alone, without
        // a separator, the reason falls back to a stock sentence, and a click does nothing.
        BreakCard quiet(row(Kind::checksFailed, QStringLiteral("infra"), std::nullopt, QString(), QString()),
                        [&] { calls << QStringLiteral("jump"); }, [&] { calls << QStringLiteral("dismiss"); });
        QCOMPARE(quiet.title(), QStringLiteral("infra"));
        QCOMPARE(quiet.reason(), QStringLiteral("Waiting on an answer from you."));
        QTest::mouseClick(&quiet, Qt::LeftButton, {}, QPoint(40, quiet.height() / 2));
        QVERIFY(calls.isEmpty());
        // The comparison card gets empty callbacks, as it is only measured and never clicked.
        QVERIFY(quiet.height() < BreakCard(cut, {}, {}).height());
    }

    // The plate's edge: a faint white rim that brightens under the pointer
    // without cards; 2 wide in the most pressing card's colour with them.
    void miniPlate()
    {
        int grows = 0, closes = 0;
        for (const bool darkTheme : {false, true}) {
            const QString theme = darkTheme ? QStringLiteral("dark") : QStringLiteral("light");
            BreakMiniWindow mini(nullptr, [&] { ++grows; }, [&] { ++closes; });
            if (darkTheme)
                mini.setPalette(dark());
            QCOMPARE(mini.size(), QSize(334, 454));
            QVERIFY(mini.windowFlags() & Qt::Tool);
            QVERIFY(mini.windowFlags() & Qt::WindowStaysOnTopHint);
            QVERIFY(mini.testAttribute(Qt::WA_ShowWithoutActivating));
            QCOMPARE(mini.edgeWidth(), 1.0);
            QCOMPARE(mini.edgeColour().alpha(), qRound(255 * 0.10));
            snapshot(&mini, QStringLiteral("break-mini-plain-") + theme);
            // The window is never shown here, so isVisible would be false either way; isVisibleTo
            // asks whether the chip would appear if the window did.
            QVERIFY(!mini.growChip()->isVisibleTo(&mini));
            mini.setHovering(true);
            QCOMPARE(mini.edgeColour().alpha(), qRound(255 * 0.24));
            QVERIFY(mini.growChip()->isVisibleTo(&mini));
            snapshot(&mini, QStringLiteral("break-mini-hovered-") + theme);
            mini.setHovering(false);

            // The errored card comes first on purpose: orange shows that the edge goes by the more
            // pressing kind, not by the first card.
            mini.render(BreakState{{row(Kind::errored, QStringLiteral("web"), QStringLiteral("s2")),
                                    row(Kind::blocked, QStringLiteral("api"), QStringLiteral("s1"))}});
            QCOMPARE(mini.edgeWidth(), 2.0);
            QCOMPARE(mini.edgeColour().rgb(), ChromeColours::orange().rgb());
            snapshot(&mini, QStringLiteral("break-mini-blocked-") + theme);
            // The blocked card is found by the id of a row built afresh and taken out of the cards
            // the window holds. Only the errored one remains, so the edge turns red.
            mini.render(BreakState{BreakField::cardsDismissing(
                row(Kind::blocked, QStringLiteral("api"), QStringLiteral("s1")).id(), mini.state().cards)});
            QCOMPARE(mini.edgeColour().rgb(), ChromeColours::red().rgb());
            snapshot(&mini, QStringLiteral("break-mini-errored-") + theme);

            mini.setHovering(true);
            mini.growChip()->click();
            mini.closeChip()->click();
        }
        // The counters run across both themes, so each chip must have called its own callback once
        // per window.
        QCOMPARE(grows, 2);
        QCOMPARE(closes, 2);
    }
};

QTEST_MAIN(BreakViewsTest)
#include "tst_BreakViews.moc"
