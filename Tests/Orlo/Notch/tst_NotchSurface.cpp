/*
 * Checks the notch's shapes, texts, click handling and painting without opening a window.
 * openSurface() builds a NotchSurface from activity items and inbox rows; its panel() gives the
 * content, whose layout() at a given width yields the height and the clickable rectangles.
 * geometry(), click() and paint() all take an area and an openness from 0 (collapsed) to 1 (open),
 * and these must agree for a click to land on what is drawn. The painting test saves its images in
 * a picture folder shared by the class.
 */
#include "Orlo/Notch/NotchSilhouette.h"
#include "Orlo/Notch/NotchSurface.h"
#include "Orlo/Notch/OrloMark.h"
#include "Support/PictureFolder.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace orlo;
using C = AgentActivityState::Cause;
using Tint = NotchChipState::Tint;

namespace {

// The time is relative to the real clock, because draw() paints with the current time; the item is
// then 75 seconds old. Passing std::nullopt as the session makes an agent that has none.
NotchActivityItem item(const QString& id, const QString& project, AgentActivityState state,
                       std::optional<QString> session = QStringLiteral("s"))
{
    NotchActivityItem each;
    each.id = id;
    each.projectName = project;
    each.sessionId = session;
    each.resolvedState = state;
    each.at = QDateTime::currentDateTimeUtc().addSecs(-75);
    return each;
}

// The session id follows the project name, so rows of different projects belong to different
// sessions.
InboxRow liveRow(const QString& project, InboxRow::Kind kind = InboxRow::Kind::blocked)
{
    InboxRow row;
    row.kind = kind;
    row.projectName = project;
    row.sessionId = QStringLiteral("s-") + project;
    row.since = QDateTime::currentDateTimeUtc().addSecs(-130);
    return row;
}

// The third answer is both an aside and a denial, while the first two are neither. The group sizes
// in panelTexts() and the repeated "p1 3" in clicks() rest on that mix.
NotchActivityItem approval()
{
    NotchActivityItem each = item("p1", "orlo", AgentActivityState::blocked(C::approval));
    each.branch = QStringLiteral("feat/notch");
    each.pendingCommand = QStringLiteral("rm -rf build && cmake --build build");
    each.answers = {{"1", "Yes", true, false, false},
                    {"2", "Yes, and don't ask again for cmake commands", false, false, false},
                    {"3", "No, and tell Claude what to do differently", false, true, true}};
    return each;
}

// An open surface 640 wide under a 27-high band.
NotchSurface openSurface(QList<NotchActivityItem> activity, QList<InboxRow> rows = {})
{
    NotchSurface surface;
    surface.expanded = true;
    // The contents and the state are set before any size is asked for, since the wing width and
    // the panel's layout are worked out from the surface itself.
    surface.activity = activity;
    surface.rows = rows;
    surface.bandHeight = 27;
    surface.sessionCount = int(activity.size());
    surface.state = NotchChipState::of({true, false, rows, activity, 1, int(activity.size())});
    // Both wings get the same width, so the collapsed band is symmetric about its middle.
    surface.collapsedSize = QSizeF(surface.naturalWingWidth() * 2, 27);
    const double height = surface.panel().layout(640).height;
    // The open height is the panel's plus the 27 of the band, rounded up so that no fraction is
    // cut off: a panel of 200.4 gives 227.4 and so 228.
    surface.expandedSize = QSizeF(640, std::ceil(height + 27));
    return surface;
}

// Paints one frame over a plain ground colour, so a pixel that still has that colour was not
// covered by the notch.
QImage draw(const NotchSurface& surface, double openness)
{
    // Picks the size that goes with the end state; the callers pass 0 or 1 and set the surface's
    // expanded flag to match.
    const QSizeF size = openness > 0.5 ? surface.expandedSize : surface.collapsedSize;
    // The 40 extra pixels leave 20 of ground on each side of the notch, which drawsEachState()
    // counts on when it picks its corner pixel.
    QImage image(size.toSize() + QSize(40, 0), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(120, 140, 170));
    QPainter painter(&image);
    surface.paint(painter, image.size(), openness, QDateTime::currentDateTimeUtc(), 0);
    return image;
}

} // namespace

// Lets the two types be test data columns in dotLooks_data(). The declarations have to stand
// outside any namespace, with the full type names.
Q_DECLARE_METATYPE(orlo::NotchChipState::Tint)
Q_DECLARE_METATYPE(orlo::OrloMarkAppearance)

class NotchSurfaceTest : public QObject {
    Q_OBJECT

    orlo::test::PictureFolder m_pictures;

private slots:
    // Qt Test calls this after each test function and each data row, while that result is still
    // the current one.
    void cleanup() { m_pictures.noteResult(); }

    // The points are chosen close to the edges, so a wrong radius moves at least one of them to
    // the other side of the outline.
    void silhouette_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("bottom");
        QTest::addColumn<double>("flare");
        QTest::addColumn<QList<QPointF>>("inside");
        QTest::addColumn<QList<QPointF>>("outside");
        // A flare of 6 narrows the body to x 6 to 194. At y 20, 6.5 is therefore inside, while 5
        // at y 12 is outside. At the very top the flare reaches outwards, so (3, 0.3) is inside;
        // (7, 31.5) falls in the corner cut off by the bottom radius of 10.
        QTest::newRow("flared band") << QRectF(0, 0, 200, 32) << 10.0 << 6.0
                                     << QList<QPointF>{{3, 0.3}, {6.5, 20}, {193.5, 20}, {100, 31.5}}
                                     << QList<QPointF>{{5, 12}, {195, 12}, {7, 31.5}, {193, 31.5}};
        // Radii of 50 and 40 do not fit in a height of 20, so both come down to 10 and share it.
        // The body then runs from x 10 to 50, which leaves 9 and 51 outside.
        QTest::newRow("radii beyond the rectangle: f 10, b 10")
            << QRectF(0, 0, 60, 20) << 40.0 << 50.0 << QList<QPointF>{{30, 19.5}, {5, 0.5}}
            << QList<QPointF>{{9, 15}, {51, 15}, {12, 19.5}};
        // Points half a unit from the bottom corners are inside only if those corners are square.
        QTest::newRow("no radii: the rectangle") << QRectF(0, 0, 50, 20) << 0.0 << 0.0
                                                 << QList<QPointF>{{0.5, 19.5}, {49.5, 19.5}} << QList<QPointF>{};
        QTest::newRow("negative radii behave as none") << QRectF(0, 0, 50, 20) << -5.0 << -5.0
                                                       << QList<QPointF>{{0.5, 19.5}, {49.5, 19.5}}
                                                       << QList<QPointF>{};
    }
    void silhouette()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, bottom);
        QFETCH(double, flare);
        QFETCH(QList<QPointF>, inside);
        QFETCH(QList<QPointF>, outside);
        const QPainterPath path = NotchSilhouette::path(rect, bottom, flare);
        // The flares are cut out of the given rectangle and do not stick out of it, so a caller
        // can use the rectangle as the full extent of the shape.
        QCOMPARE(path.boundingRect(), rect);
        for (const QPointF& point : inside)
            QVERIFY2(path.contains(point), qPrintable(QStringLiteral("%1,%2").arg(point.x()).arg(point.y())));
        for (const QPointF& point : outside)
            QVERIFY2(!path.contains(point), qPrintable(QStringLiteral("%1,%2").arg(point.x()).arg(point.y())));
    }

    // The expected values follow from the plain region, with padding 24, floor 104 and cap 320.
    // The first nudge adds a quarter of itself to the padding and half to the floor; the second is
    // taken off the cap. Neither padding nor cap goes below 0.
    void bandRegions()
    {
        // The padding would be 24 - 50 and stops at 0; the floor is 104 - 100 = 4.
        const NotchBandRegion narrow = NotchBandRegion::forNudge(-200, 0);
        QCOMPARE(narrow.padding, 0.0);
        QCOMPARE(narrow.floor, 4.0);
        QCOMPARE(narrow.cap, 320.0);
        // The padding is 24 + 10 = 34 and the floor 104 + 20 = 124; the cap would be 320 - 700 and
        // stops at 0.
        const NotchBandRegion wide = NotchBandRegion::forNudge(40, 700);
        QCOMPARE(wide.padding, 34.0);
        QCOMPARE(wide.floor, 124.0);
        QCOMPARE(wide.cap, 0.0);
        const NotchBandRegion plain = NotchBandRegion::forNudge(0, 0);
        // The padding counts on both sides: 20 + 48 = 68 is raised to the floor of 104, 100 + 48 =
        // 148 stands, and 400 + 48 = 448 is held at the cap of 320.
        QCOMPARE(plain.width(20), 104.0);
        QCOMPARE(plain.width(100), 148.0);
        QCOMPARE(plain.width(400), 320.0);
    }

    void markShape()
    {
        // The mark's design is 578 by 577. In a taller rectangle it keeps its scale and is
        // centred, so the space above is (1000 - 577) / 2 = 211.5.
        const QRectF fitted = OrloMarkShape::path(QRectF(0, 0, 578, 1000)).boundingRect();
        QVERIFY(std::abs(fitted.top() - 211.5) < 0.01);
        QVERIFY(std::abs(fitted.left()) < 0.01);
        QVERIFY(fitted.height() > 576 && fitted.height() <= 577);
        // The channel between the rings' cuts, beyond the bars, is empty; the
        // rings are whole on the upper left.
        const QPainterPath design = OrloMarkShape::path(QRectF(0, 0, 578, 577));
        // At the design's own size the scale is 1, so these points can be read as design
        // coordinates.
        QVERIFY(design.contains(QPointF(284, 16)));
        QVERIFY(!design.contains(QPointF(284, 284)));
        QVERIFY(design.contains(QPointF(400, 480))); // bar 2 crosses the channel
    }

    // The second flag is the circling, which reduced motion turns off; the third is the dimming,
    // set for idle alone; the fourth is the badge, set for stalled and needs you. The first is off
    // only for idle.
    void dotLooks_data()
    {
        QTest::addColumn<Tint>("tint");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<OrloMarkAppearance>("look");
        QTest::newRow("idle: dimmed, bare") << Tint::idle << false << OrloMarkAppearance{false, false, true, false};
        QTest::newRow("working circles") << Tint::working << false << OrloMarkAppearance{true, true, false, false};
        QTest::newRow("working, reduced motion") << Tint::working << true << OrloMarkAppearance{true, false, false, false};
        QTest::newRow("done: no badge") << Tint::done << false << OrloMarkAppearance{true, false, false, false};
        QTest::newRow("stalled: badged") << Tint::stalled << false << OrloMarkAppearance{true, false, false, true};
        QTest::newRow("needs you: badged") << Tint::needsYou << false << OrloMarkAppearance{true, false, false, true};
    }
    void dotLooks()
    {
        QFETCH(Tint, tint);
        QFETCH(bool, reduceMotion);
        QFETCH(OrloMarkAppearance, look);
        QCOMPARE(OrloMarkAppearance::forTint(tint, reduceMotion), look);
    }

    void bandTexts()
    {
        // Nothing here is at work or waiting, so the clean detail names no subject, while the
        // detailed one falls back to the first item's project.
        const QList<NotchActivityItem> resting{item("a", "first", AgentActivityState::starting()),
                                               item("b", "second", AgentActivityState::idle())};
        QCOMPARE(NotchSurface::bandSubject(resting, {}, NotchDetail::clean, false), std::nullopt);
        QCOMPARE(NotchSurface::bandSubject(resting, {}, NotchDetail::detailed, false), QStringLiteral("first"));
        // A waiting row is named ahead of the activity, even with the clean detail.
        QCOMPARE(NotchSurface::bandSubject(resting, {liveRow("waiting")}, NotchDetail::clean, true),
                 QStringLiteral("waiting"));
        // An exited agent is passed over, although it comes first in the list.
        QCOMPARE(NotchSurface::bandSubject({item("a", "gone", AgentActivityState::exited()),
                                            item("b", "finished", AgentActivityState::done())},
                                           {}, NotchDetail::detailed, false),
                 QStringLiteral("finished"));

        // The session count wins over the waiting count: 3 and 2 give "3 sessions", and "2
        // waiting" appears only when the first number is 0. The clean detail shows the bare
        // number, and two zeros give no label at all.
        QCOMPARE(NotchSurface::trailingLabel(0, 0, NotchDetail::clean), std::nullopt);
        QCOMPARE(NotchSurface::trailingLabel(1, 0, NotchDetail::detailed), QStringLiteral("1 session"));
        QCOMPARE(NotchSurface::trailingLabel(3, 2, NotchDetail::detailed), QStringLiteral("3 sessions"));
        QCOMPARE(NotchSurface::trailingLabel(0, 2, NotchDetail::detailed), QStringLiteral("2 waiting"));
        QCOMPARE(NotchSurface::trailingLabel(5, 0, NotchDetail::clean), QStringLiteral("5"));
    }

    void panelTexts()
    {
        // One moment serves both as the row's reference and as the time passed to reason(), so the
        // age is exactly 300 seconds however slowly the test runs.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        InboxRow row = liveRow("orlo");
        row.since = now.addSecs(-300);
        row.detail = QString();
        QCOMPARE(NotchPanelContent::reason(row, now), QStringLiteral("Waiting on you \u00b7 5 min. ago"));
        // A detail replaces the general "Waiting on you" and keeps the age behind it.
        row.detail = QStringLiteral("Allow Bash?");
        QCOMPARE(NotchPanelContent::reason(row, now), QStringLiteral("Allow Bash? \u00b7 5 min. ago"));
        QCOMPARE(NotchPanelContent::title(row), QStringLiteral("orlo"));
        row.branch = QStringLiteral("main");
        QCOMPARE(NotchPanelContent::title(row), QStringLiteral("orlo \u00b7 main"));

        // Asides alone must stay asides and not be moved up into the empty options.
        NotchActivityItem asides = approval();
        for (auto& answer : asides.answers) {
            answer.isAside = true;
            answer.isDestructive = false;
        }
        const auto groups = NotchPanelContent::group(asides.answers);
        QVERIFY(groups.options.isEmpty());
        QCOMPARE(groups.asides.size(), 3);
        // The groups overlap, so their sizes add up to four for three answers; adding them up does
        // not count the answers.
        const auto mixed = NotchPanelContent::group(approval().answers);
        QCOMPARE(mixed.options.size(), 2);
        QCOMPARE(mixed.asides.size(), 1);
        QCOMPARE(mixed.denials.size(), 1); // an aside that denies is in both

        // The item still carries its command and answers, but an agent blocked by an error shows
        // neither.
        NotchActivityItem failed = approval();
        failed.resolvedState = AgentActivityState::blocked(C::error);
        QVERIFY(NotchPanelContent::shownAnswers(failed).isEmpty());
        QCOMPARE(NotchPanelContent::shownCommand(failed), std::nullopt);
        // A question keeps its answers and hides the command, which is shown for an approval.
        NotchActivityItem asking = approval();
        asking.resolvedState = AgentActivityState::blocked(C::question);
        QCOMPARE(NotchPanelContent::shownCommand(asking), std::nullopt);
        QCOMPARE(NotchPanelContent::shownAnswers(asking).size(), 3);

        // The onboarding preview without agents shows the rows alone.
        const double rowsAlone = NotchPanelContent{{row}, {}, true}.layout(640).height;
        // The last flag decides whether an empty activity list still takes up room. Without it the
        // panel is more than 20 higher than the rows alone; with it and no rows, the height is 0.
        const double withNothingRunning = NotchPanelContent{{row}, {}, false}.layout(640).height;
        QVERIFY(rowsAlone > 0 && withNothingRunning > rowsAlone + 20);
        QCOMPARE(NotchPanelContent({}, {}, true).layout(640).height, 0.0);
    }

    // Clicks reach the callbacks: an answer with the prompt its row shows; a
    // row of an agent without a session takes none.
    void clicks()
    {
        // Has no session to go to, so a click on it is refused and "activity p2" must be missing
        // from the list at the end.
        NotchActivityItem noSession = item("p2", "api", AgentActivityState::working(0), std::nullopt);
        NotchSurface surface = openSurface({approval(), noSession}, {liveRow("orlo")});
        QStringList got;
        surface.onAnswer = [&](const QString& panel, const QString& key,
                               const std::optional<NotchActivityItem::Prompt>& prompt) {
            got << panel + ' ' + key + ' ' + (prompt ? prompt->text.value_or("-") : "none");
        };
        surface.onSelect = [&](const InboxRow& row) { got << "row " + row.projectName; };
        surface.onSelectActivity = [&](const NotchActivityItem& each) { got << "activity " + each.id; };
        surface.onToggleMute = [&] { got << "mute"; };
        const QSizeF area = surface.expandedSize;
        const NotchSurface::Geometry g = surface.geometry(area, 1);
        const NotchPanelContent content = surface.panel();
        const NotchPanelContent::Layout layout = content.layout(g.panel.width());
        // Clicks three pixels inside each rectangle's top left corner, after moving it from panel
        // to surface coordinates. A refused click is tolerated for activity rows only, because of
        // the agent without a session; the final list shows which of them got through.
        for (const NotchPanelContent::Hit& hit : layout.hits)
            QVERIFY(surface.click(area, 1, hit.rect.topLeft() + QPointF(3, 3) + g.panel.topLeft()) ||
                    hit.kind == NotchPanelContent::Hit::Kind::activity);
        // The mute button's rectangle comes from geometry() and is already in surface coordinates,
        // so nothing is added to it.
        QVERIFY(surface.click(area, 1, g.muteButton.center()));
        QVERIFY(!surface.click(area, 0, g.muteButton.center())); // closed: nothing to press
        const QString command = approval().pendingCommand.value();
        // The order is that of the hit list: answers, then inbox rows, then activity. "p1 3" comes
        // twice because that answer is offered both as an aside and as a denial. A single "mute"
        // shows that the click at openness 0 did nothing.
        QCOMPARE(got, (QStringList{"p1 1 " + command, "p1 2 " + command, "p1 3 " + command, "p1 3 " + command,
                                   "row orlo", "activity p1", "mute"}));
    }

    // Drawn offscreen per chip state, collapsed and open, for a look; the band
    // is black and the outline leaves the top corners' flares clear below.
    void drawsEachState()
    {
        NotchActivityItem working = item("p2", "api", AgentActivityState::working(2));
        working.phrase = QStringLiteral("Editing the parser");
        NotchActivityItem question = item("p3", "docs", AgentActivityState::blocked(C::question));
        question.questionText = QStringLiteral("Which database should the cache use?");
        question.answers = {{"1", "SQLite", false, false, false}, {"2", "Postgres", false, false, false}};
        // Each name becomes the start of two picture file names, so the names have to differ.
        const QList<std::pair<const char*, NotchSurface>> cases{
            {"approval", openSurface({approval(), working}, {liveRow("orlo")})},
            {"working", openSurface({working})},
            {"question", openSurface({question, working})},
            {"idle", openSurface({item("p4", "web", AgentActivityState::idle())})},
            {"nothing", openSurface({})},
        };
        for (const auto& [name, surface] : cases) {
            const QImage open = draw(surface, 1);
            // The cases are const, so the collapsed drawing works on a copy whose expanded flag
            // matches openness 0.
            NotchSurface closedSurface = surface;
            closedSurface.expanded = false;
            const QImage closed = draw(closedSurface, 0);
            QVERIFY(open.save(m_pictures.path(QString::fromLatin1(name) + "-open.png")));
            QVERIFY(closed.save(m_pictures.path(QString::fromLatin1(name) + "-collapsed.png")));
            const int middle = closed.width() / 2;
            QCOMPARE(closed.pixelColor(middle, 2), QColor(Qt::black));
            // The notch starts 20 pixels in, so this is 2 pixels from its bottom left corner on
            // both axes. The rounded outline leaves that spot clear, and the ground colour must
            // still be there.
            QCOMPARE(open.pixelColor(20 + 2, int(open.height()) - 2), QColor(120, 140, 170)); // rounded off
        }
    }
};

QTEST_MAIN(NotchSurfaceTest)
#include "tst_NotchSurface.moc"
