/*
 * Drives the review widgets as a user would, with rungs, diffs, run states and settings built by
 * hand, and checks the texts, geometry, callbacks and pixels that come back. The helpers at the
 * top build the input and the plain widgets to compare with; each test slot makes its own widgets,
 * so no state passes from one test to the next. Callbacks append to local lists, which lets a test
 * check both what was called and in what order. Painting is checked by grabbing a widget and a
 * freshly made or plainly drawn counterpart at the same size and comparing the images exactly.
 * Where a widget puts work off, the test first delivers the posted layout or deletion events, or
 * polls until the work is done.
 */
#include "Orlo/UI/Review/DiffExcerptView.h"
#include "Orlo/UI/Review/ReviewChrome.h"
#include "Orlo/UI/Review/ReviewLadder.h"
#include "Orlo/UI/Review/ReviewRail.h"
#include "Orlo/UI/Review/ReviewSynthesis.h"
#include "Orlo/UI/Review/ReviewerSettingsView.h"
#include "Orlo/UI/Review/SecondOpinionControl.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "OrloShell/Review/ReviewerPrefsStore.h"

#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QPainter>
#include <QtTest>

using namespace orlo;
using LadderProgress::RungState;

namespace {

// Saves a picture of the widget for a person to look at, and does so only when ORLO_RENDER_DIR is
// set, so an ordinary run writes nothing. The result of the save is dropped: a directory that
// cannot be written to does not fail a test.
void render(QWidget& widget, const QString& name)
{
    if (qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        widget.grab().save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + name + ".png");
}

DiffFile file(const QString& path)
{
    DiffFile f;
    f.path = path;
    return f;
}

// Builds a rung whose claim starts with two blank lines and goes on after its first real one. A
// card that shows the first line as it comes would show nothing, and one that shows the whole
// claim would show too much, so the claim's text on a card tells whether the right line was
// picked.
LadderProgress::Rung rung(const QString& id, RungState state, const QString& path = QStringLiteral("src/a.c"),
                          FindingPriority priority = FindingPriority::mustFix)
{
    ReviewFinding f;
    f.id = id;
    f.path = path;
    f.priority = priority;
    f.confidence = 4;
    f.whatIFound = QStringLiteral("\n\nFirst real line of %1\nsecond line\nthird").arg(id);
    return {f, state};
}

// The rung with its finding's claim replaced.
LadderProgress::Rung claiming(const LadderProgress::Rung& r, const QString& claim)
{
    // Works on a copy of the finding, so the rung passed in keeps its own claim.
    ReviewFinding f = r.finding();
    f.whatIFound = claim;
    return {f, r.state};
}

// The selectable, word-wrapped lines of an excerpt, those shown.
QList<QLabel*> excerptLines(const DiffExcerptView& view)
{
    // The selectable flag tells the lines of text from the view's other labels. Visibility is
    // asked relative to the view, so the answer does not depend on the view itself being on
    // screen, and rows kept hidden for later use are left out.
    QList<QLabel*> lines;
    for (QLabel* line : view.findChildren<QLabel*>())
        if ((line->textInteractionFlags() & Qt::TextSelectableByMouse) && line->isVisibleTo(&view))
            lines << line;
    return lines;
}

// A plain selectable, word-wrapped label standing for an excerpt's line: its
// text, font, alignment, palette and size, hidden beside it in its cell.
std::unique_ptr<QLabel> plainLike(const QLabel& line)
{
    // The label shares the line's parent, so whatever it inherits from there is the same for both.
    // The unique_ptr deletes it before the parent goes, and a child deleted first takes itself off
    // its parent's list, so it is not deleted twice.
    auto plain = std::make_unique<QLabel>(line.parentWidget());
    // Hidden explicitly, so that it never covers the line it is compared with; grab() paints a
    // hidden widget all the same.
    plain->hide();
    plain->setFont(line.font());
    plain->setPalette(line.palette());
    plain->setWordWrap(true);
    plain->setTextFormat(Qt::PlainText);
    plain->setTextInteractionFlags(Qt::TextSelectableByMouse);
    plain->setAlignment(line.alignment());
    plain->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    plain->setText(line.text());
    // The width decides where the text wraps and the size decides how large the grabbed image is,
    // so both must equal the line's before the two are compared.
    plain->resize(line.size());
    return plain;
}

QPalette darkPalette()
{
    QPalette dark;
    // The first pair is spelled out because the list's element type is deduced from it; the bare
    // braces after it then convert to that type. Roles not named here keep the default palette's
    // colours.
    for (const auto& [role, colour] : {std::pair{QPalette::Window, QColor(0x1e, 0x1e, 0x1e)},
                                       {QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8)},
                                       {QPalette::Base, QColor(0x14, 0x14, 0x14)},
                                       {QPalette::Text, QColor(0xd0, 0xd0, 0xd0)},
                                       {QPalette::Highlight, QColor(0x2f, 0x5f, 0xa0)},
                                       {QPalette::HighlightedText, QColor(0xff, 0xff, 0xff)}})
        dark.setColor(role, colour);
    return dark;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name without the ending. A failed QCOMPARE or QVERIFY returns from the
// function it stands in, so later lines of a test may rely on earlier checks.
class ReviewWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    // The rail lists names, tells states apart and takes the glyph's clicks
    // apart from the name's (the empty space right of a name included).
    void railRowsAndClicks()
    {
        ReviewRail rail;
        rail.resize(220, 200);
        // Two separate lists, so that a click which reaches the wrong callback, or both, shows up
        // as a wrong size in one of them.
        QList<DiffFile> jumped, toggled;
        rail.onJump = [&](const DiffFile& f) { jumped << f; };
        rail.onToggleSeen = [&](const DiffFile& f) { toggled << f; };
        // The order here gives the row numbers used below: 0 is setup.md, 1 is Makefile and 2 is
        // the long path.
        rail.setFiles({file("docs/guide/setup.md"), file("Makefile"), file("src/very/long/path/to/a/file_with_a_long_name.cpp")});
        rail.setState([](const DiffFile& f) {
            return f.path == u"Makefile" ? ReviewProgress::FileState::stale
                 : f.path.endsWith(u".md") ? ReviewProgress::FileState::seen
                                            : ReviewProgress::FileState::unseen;
        });
        rail.show();
        // The rectangles read below come from the laid-out list, so the window must be up before
        // they are asked for.
        QVERIFY(QTest::qWaitForWindowExposed(&rail));
        QCOMPARE(ReviewRail::name("docs/guide/setup.md"), QStringLiteral("setup.md"));
        QCOMPARE(ReviewRail::name("Makefile"), QStringLiteral("Makefile"));
        QCOMPARE(rail.model()->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("docs/guide/setup.md"));
        QCOMPARE(ReviewRail::glyphSymbol(ReviewProgress::FileState::stale), QStringLiteral("clock.arrow.circlepath"));
        QCOMPARE(ReviewRail::glyphTooltip(ReviewProgress::FileState::unseen),
                 QStringLiteral("Not read yet \u2014 click to mark it read"));
        render(rail, "review-rail");

        QTest::mouseClick(rail.viewport(), Qt::LeftButton, {}, rail.glyphRect(1).center());
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled.first().path, QStringLiteral("Makefile"));
        QVERIFY(jumped.isEmpty());
        const QRect name = rail.nameRect(0);
        // QRect::right() is the last column inside the rectangle, so two less is still within it.
        // In a rail 220 wide that is well past the end of a name as short as setup.md, which makes
        // this a click on the empty space.
        QTest::mouseClick(rail.viewport(), Qt::LeftButton, {}, QPoint(name.right() - 2, name.center().y()));
        QCOMPARE(jumped.size(), 1);
        QCOMPARE(jumped.first().path, QStringLiteral("docs/guide/setup.md"));
        // Still one from the earlier click on the glyph: a click on the name must not mark the
        // file as well.
        QCOMPARE(toggled.size(), 1);

        rail.setFiles({});
        QCOMPARE(rail.model()->rowCount(), 0);
    }

    // One row for each situation the control can be in. Values are streamed in the order the
    // columns were added, and the test fetches them by column name, so a new column needs a value
    // in every row and a QFETCH of its own name.
    void secondOpinionControl_data()
    {
        using R = SecondOpinionState::RunState;
        QTest::addColumn<int>("agent");
        QTest::addColumn<bool>("worktree");
        QTest::addColumn<R>("run");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("orange");
        QTest::addColumn<QString>("clicks"); // what a click does: "", "start", "open", "start+open"
        QTest::newRow("no worktree") << 0 << false << R::notStarted() << "Second opinion" << false << false << "";
        // The label is made from the BranchDiffStat{10, 3, 2} that the test presents: 10 added, 3
        // removed and 2 files read as "2 files, +10 −3". The click has to start the run first and
        // open the walk after it.
        QTest::newRow("idle") << 1 << true << R::notStarted() << "Agent review \u00b7 2 files, +10 \u22123" << true << false
                              << "start+open";
        QTest::newRow("running") << 0 << true << R::running() << "Reviewing\u2026" << true << false << "open";
        QTest::newRow("one finding") << 0 << true << R::finished(1) << "1 finding" << true << false << "open";
        QTest::newRow("three findings") << 0 << true << R::finished(3) << "3 findings" << true << false << "open";
        // A finished run without findings leaves nothing to open, so the button is disabled,
        // whereas an abandoned run without findings stays enabled and starts again.
        QTest::newRow("no findings") << 0 << true << R::finished(0) << "No findings" << false << false << "";
        // What was found before the stop decides the click: with one finding it opens the walk,
        // with none, in the next row, it starts a new run. Both are orange.
        QTest::newRow("stopped with one") << 0 << true << R::abandoned(1) << "1 finding, stopped early" << true << true << "open";
        QTest::newRow("stopped with none") << 0 << true << R::abandoned(0) << "Stopped early" << true << true << "start";
        // The label falls back to the plain name; the reason given to unreadable() is not part of
        // it.
        QTest::newRow("failed") << 0 << true << R::unreadable("bad key") << "Agent review" << true << true << "start";
    }

    void secondOpinionControl()
    {
        QFETCH(int, agent);
        QFETCH(bool, worktree);
        QFETCH(SecondOpinionState::RunState, run);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        QFETCH(bool, orange);
        QFETCH(QString, clicks);
        SecondOpinionControl control;
        QStringList done;
        // Both callbacks write to one list, so the joined text holds their order too: "start+open"
        // does not match a control that opens the walk before it starts the run.
        control.onStart = [&] { done << "start"; };
        control.onOpenWalk = [&] { done << "open"; };
        control.present(agent ? AgentID::codex : AgentID::claudeCode, worktree, run, BranchDiffStat{10, 3, 2});
        QCOMPARE(control.button()->text(), label);
        QCOMPARE(control.button()->isEnabled(), enabled);
        QCOMPARE(control.isOrange(), orange);
        // The tag is a char pointer, so it is compared with a QByteArray to compare the characters
        // and not the addresses. The tooltip is checked in just these two rows.
        if (QTest::currentDataTag() == QByteArray("idle"))
            QCOMPARE(control.button()->toolTip(),
                     QStringLiteral("Runs Codex once over this worktree, on your own account. It reports findings, never a verdict."));
        if (QTest::currentDataTag() == QByteArray("no worktree"))
            QCOMPARE(control.button()->toolTip(),
                     QStringLiteral("This branch has no worktree, and Orlo won't run an agent in your main checkout."));
        // click() on a disabled button does nothing, so in the disabled rows this checks that
        // neither callback is reached.
        control.button()->click();
        QCOMPARE(done.join("+"), clicks);
    }

    // Cards in ladder order with connectors between them, the findings about
    // other files grouped below, and the settled count above.
    void ladderGroupsAndCounts()
    {
        ReviewLadder ladder;
        ladder.resize(400, 600);
        QStringList selected;
        ladder.onSelect = [&](const QString& id) { selected << id; };
        // An empty walk still has a settled count, reading 0 of 0, but no line about other files.
        ladder.setRungs({}, {});
        QCOMPARE(ladder.settledText(), QStringLiteral("0 of 0 settled"));
        QVERIFY(ladder.cards().isEmpty());
        QCOMPARE(ladder.unresolvedText(), QString());

        // With src/a.c as the only path in the diff, f1 and f2 belong to the main list and f3 to
        // the group below. Of the three states only worklisted counts as settled, hence 1 of 3.
        const QList<LadderProgress::Rung> rungs{rung("f1", RungState::worklisted), rung("f2", RungState::current),
                                                rung("f3", RungState::unread, "other/far/away/b.c", FindingPriority::couldFix)};
        ladder.setRungs(rungs, {"src/a.c"});
        QCOMPARE(ladder.settledText(), QStringLiteral("1 of 3 settled"));
        QCOMPARE(ladder.unresolvedText(), QStringLiteral("1 about files not in this diff \u2014 grouped, never dropped"));
        QCOMPARE(ladder.cards().size(), 3);
        // A connector before every card but each list's first.
        const auto connectors = [&ladder] {
            int n = 0;
            // Connectors are found by object name and counted only when shown, so one that is
            // merely hidden does not count. Here f1 and f2 need one between them and f3, alone in
            // its group, needs none.
            for (QWidget* c : ladder.findChildren<QWidget*>("connector"))
                n += c->isVisibleTo(&ladder);
            return n;
        };
        QCOMPARE(connectors(), 1);
        // The marker is looked up by object name inside a single card, so this tells which card
        // carries it and not just that one does.
        QVERIFY(!ladder.cards()[0]->findChild<QWidget*>("notInDiff"));
        QVERIFY(ladder.cards()[2]->findChild<QWidget*>("notInDiff"));
        QCOMPARE(ladder.cards()[1]->findChild<QLabel*>("claim")->text(), QStringLiteral("First real line of f2"));
        ladder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ladder));
        render(ladder, "review-ladder");
        QTest::mouseClick(ladder.cards()[2], Qt::LeftButton);
        QCOMPARE(selected, QStringList{"f3"});

        // The same rungs with no path in the diff: all three findings now belong to the lower
        // group, which makes one list of three and so two connectors instead of one.
        ladder.setRungs(rungs, {});
        QCOMPARE(ladder.unresolvedText(), QStringLiteral("3 about files not in this diff \u2014 grouped, never dropped"));
        for (QWidget* card : ladder.cards())
            QVERIFY(card->findChild<QWidget*>("notInDiff"));
        QCOMPARE(connectors(), 2);

        // A growing walk keeps the cards it has and shows them in ladder
        // order; an id written twice shows twice.
        const auto topToBottom = [&ladder] {
            // Positions are taken within the scrolled content, so they do not depend on the scroll
            // bar. The list must equal its sorted self and have no equal neighbours, which means
            // each card stands strictly below the one before it.
            QList<int> tops;
            for (QWidget* card : ladder.cards())
                tops << card->mapTo(ladder.widget(), QPoint()).y();
            QList<int> sorted = tops;
            std::sort(sorted.begin(), sorted.end());
            return tops == sorted && std::adjacent_find(tops.begin(), tops.end()) == tops.end();
        };
        // A QPointer becomes null when its widget is deleted, so if the ladder replaced this card
        // instead of keeping it, the lookup below would not find it.
        QPointer<QWidget> kept = ladder.cards()[0];
        // The next read of the file stamps every finding with its own time.
        QList<LadderProgress::Rung> reread = rungs;
        // Only the time differs from the first read, and five seconds ahead is enough to make it
        // differ for certain. A ladder that compared whole findings would take each one for
        // changed and remake its card.
        for (LadderProgress::Rung& each : reread) {
            ReviewFinding f = each.finding();
            f.createdAt = QDateTime::currentDateTimeUtc().addSecs(5);
            each = LadderProgress::Rung(f, each.state);
        }
        // One rung goes in before the three and a second f1 after them, 1 + 3 + 1 = 5 cards. Ids
        // are therefore not unique here, and a ladder that looked up cards by id alone would lose
        // one or show both at the same place.
        ladder.setRungs(QList{rung("f0", RungState::unread, "other/b.c", FindingPriority::mustFix)} + reread
                            + QList{rung("f1", RungState::unread)},
                        {});
        QCOMPARE(ladder.cards().size(), 5);
        QVERIFY(ladder.cards().contains(kept.data()));
        QVERIFY(topToBottom());
        // Taking f0 away leaves f1, f2, f3 and the second f1, so cards must move up without their
        // order changing.
        ladder.setRungs(rungs + QList{rung("f1", RungState::unread)}, {});
        QCOMPARE(ladder.cards().size(), 4);
        QVERIFY(topToBottom());
        ladder.setRungs(rungs, {});
        QCOMPARE(ladder.cards().size(), 3);
        // A widget given to deleteLater() lives until its event is delivered, and no event loop
        // runs here. Delivering those events first makes the count below cover only cards that are
        // really kept.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(ladder.findChildren<QWidget*>(QRegularExpression("^rung-")).size(), 3);
        QCOMPARE(ReviewLadder::stateSymbol(RungState::streaming), QStringLiteral("circle.dotted"));
    }

    // A walk of thousands of findings: the column is measured whole, but
    // cards are made only around what is in view, each where the column
    // puts it and as tall as its content; a decision remakes only the cards
    // whose finding shows differently.
    void ladderMakesOnlyTheCardsInView()
    {
        ReviewLadder ladder;
        ladder.resize(400, 600);
        QStringList selected;
        ladder.onSelect = [&](const QString& id) { selected << id; };
        QList<LadderProgress::Rung> rungs;
        // The remainders mix the cases at known rates. One in ten is about another file, 500 in
        // all. One in three has a long claim. A remainder of 2 by 7 is worklisted: 5000 is 714 × 7
        // + 2, and the two left over have remainders 0 and 1, so there are exactly 714.
        for (int i = 0; i < 5000; ++i) {
            LadderProgress::Rung r = rung(QStringLiteral("f%1").arg(i), i == 0 ? RungState::current : RungState::unread,
                                          i % 10 == 9 ? QStringLiteral("other/b.c") : QStringLiteral("src/a.c"));
            if (i % 3 == 1)
                r = claiming(r, QStringLiteral("A claim long enough to take a second line of the card, and more of it than fits there %1").arg(i));
            if (i % 7 == 2)
                r.state = RungState::worklisted;
            rungs << r;
        }
        ladder.setRungs(rungs, {"src/a.c"});
        ladder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ladder));
        QCOMPARE(ladder.settledText(), QStringLiteral("714 of 5000 settled"));
        QCOMPARE(ladder.unresolvedText(), QStringLiteral("500 about files not in this diff — grouped, never dropped"));
        // The ids cover the whole column, whether or not a card has been made for them.
        QCOMPARE(ladder.shownIds().size(), 5000);
        QCOMPARE(ladder.shownIds().first(), QStringLiteral("f0"));
        // The 4500 findings about src/a.c take places 0 to 4499, so the next place belongs to the
        // first finding about another file, f9.
        QCOMPARE(ladder.shownIds()[4500], QStringLiteral("f9"));

        // Every made card stands where the column puts it, one after the
        // other, as tall as its content (a two-line claim taller than one).
        const auto cardsFit = [&ladder] {
            // A layout that was asked for but not yet carried out would leave the cards with their
            // old geometry, so it is carried out before any is read.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QStringList ids = ladder.shownIds();
            int bottom = -1;
            for (QWidget* card : ladder.cards()) {
                // The object name is "rung-" and the id, so dropping five characters turns
                // "rung-f12" into "f12". The ids are unique in this test, so the first match is
                // the right place.
                const qsizetype index = ids.indexOf(card->objectName().mid(5));
                const QRect at(card->mapTo(ladder.widget(), QPoint()), card->size());
                // Both rectangles are in the coordinates of the scrolled content. Comparing tops
                // with the previous bottom also checks that cards() runs from top to bottom;
                // starting from -1 lets the first card stand at any height from 0.
                if (index < 0 || at != ladder.cardRect(index) || at.top() < bottom
                    || card->heightForWidth(card->width()) != card->height()) {
                    qWarning() << card->objectName() << at << ladder.cardRect(index) << bottom
                               << card->heightForWidth(card->width());
                    return false;
                }
                bottom = at.bottom();
            }
            return true;
        };
        const auto made = [&ladder] {
            QStringList names;
            for (QWidget* card : ladder.cards())
                names << card->objectName();
            return names;
        };
        // The number of cards depends on the font and style, so only its bounds are checked:
        // enough to fill a view 600 high, and far fewer than the 5000 findings. The names are
        // printed if it fails.
        QVERIFY2(ladder.cards().size() >= 6 && ladder.cards().size() <= 40, qPrintable(made().join(u' ')));
        QCOMPARE(ladder.cards().first()->objectName(), QStringLiteral("rung-f0"));
        QVERIFY(cardsFit());
        // f1 has the long claim, since 1 leaves remainder 1 by 3, and f0 has the one-line claim.
        QVERIFY(ladder.cardRect(1).height() > ladder.cardRect(0).height());
        // bottom() is the last row inside the rectangle, so 1 is added to get past it; the
        // remaining 12 is the space below the last card. No card for f4999 is needed for this,
        // since the column knows its place already.
        QCOMPARE(ladder.widget()->height(), ladder.cardRect(4999).bottom() + 1 + 12);

        // The far end, the findings about other files last.
        ladder.verticalScrollBar()->setValue(ladder.verticalScrollBar()->maximum());
        QVERIFY2(ladder.cards().size() <= 40, qPrintable(made().join(u' ')));
        QCOMPARE(ladder.cards().last()->objectName(), QStringLiteral("rung-f4999"));
        QVERIFY(ladder.cards().last()->findChild<QWidget*>("notInDiff"));
        QVERIFY(cardsFit());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Counts the widgets themselves and not what cards() returns, so cards left behind by the
        // jump from one end to the other would be noticed.
        QVERIFY(ladder.findChildren<QWidget*>(QRegularExpression("^rung-")).size() <= 40);
        QTest::mouseClick(ladder.cards().last(), Qt::LeftButton);
        QCOMPARE(selected, QStringList{"f4999"});

        // Decisions, taken back and moved: the cards stay, the two whose
        // state changed showing it as cards made for it would.
        ladder.verticalScrollBar()->setValue(0);
        QList<QPointer<QWidget>> before;
        for (QWidget* card : ladder.cards())
            before << card;
        // Only f0 and f1 change, and neither is among the 714 worklisted ones, so each expected
        // count is 714 plus the settled ones of these two. Dismissed counts as settled like
        // worklisted: dismissed with worklisted gives 716, dismissed with current 715, unread with
        // current 714.
        const struct {
            RungState first, second;
            QString settled;
        } steps[] = {
            {RungState::worklisted, RungState::current, QStringLiteral("715 of 5000 settled")},
            {RungState::current, RungState::unread, QStringLiteral("714 of 5000 settled")},
            {RungState::dismissed, RungState::current, QStringLiteral("715 of 5000 settled")},
            {RungState::dismissed, RungState::worklisted, QStringLiteral("716 of 5000 settled")},
            {RungState::unread, RungState::current, QStringLiteral("714 of 5000 settled")},
        };
        for (const auto& step : steps) {
            rungs[0].state = step.first;
            rungs[1].state = step.second;
            ladder.setRungs(rungs, {"src/a.c"});
            QCOMPARE(ladder.settledText(), step.settled);
            QCOMPARE(ladder.cards().size(), before.size());
            // Compares the widgets themselves, place by place. A card that was deleted would have
            // turned its QPointer null and would not match.
            for (qsizetype i = 0; i < before.size(); ++i)
                QVERIFY(ladder.cards()[i] == before[i].data());
            QVERIFY(cardsFit());
            // A ladder that never had another state is the reference. It has the same size, so its
            // claims wrap alike, and any trace of an earlier step left in the reused cards shows
            // as a different pixel.
            ReviewLadder fresh;
            fresh.resize(ladder.size());
            fresh.setRungs(rungs, {"src/a.c"});
            fresh.show();
            QVERIFY(QTest::qWaitForWindowExposed(&fresh));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCOMPARE(ladder.grab().toImage(), fresh.grab().toImage());
        }
    }

    // A claim is measured before its card shows; the rest of a long column
    // is measured a little per turn of the event loop, and the card at the
    // top of the view keeps its place on screen while the claims above it
    // turn out taller than one line.
    void ladderMeasuresTheRestOfTheColumnLater()
    {
        ReviewLadder ladder;
        ladder.resize(400, 600);
        QList<LadderProgress::Rung> rungs;
        for (int i = 0; i < 5000; ++i) {
            LadderProgress::Rung r = rung(QStringLiteral("f%1").arg(i), RungState::unread);
            r = claiming(r, QStringLiteral("A claim long enough to take a second line of the card, and more of it than fits there %1").arg(i));
            rungs << r;
        }
        // Shown before it gets its rungs, because waiting for the window runs the event loop. The
        // other way round, part of the later measuring could be done before the early height is
        // read.
        ladder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ladder));
        ladder.setRungs(rungs, {"src/a.c"});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // the scroll bar shows, narrowing the column
        // At once: the column stands, the cards in view measured.
        const int early = ladder.widget()->height();
        const QRect first = ladder.cardRect(0);
        // The card's own idea of its height at its present width must agree with the column's,
        // which shows that this claim has really been measured.
        QCOMPARE(ladder.cards().first()->heightForWidth(ladder.cards().first()->width()), first.height());
        QVERIFY(ladder.cardRect(4999).height() < ladder.cardRect(1).height()); // one line until measured
        // Halfway down there are thousands of unmeasured claims above the view, and each that
        // grows from one line to two would push the view's cards down if the ladder did not make
        // up for it.
        ladder.verticalScrollBar()->setValue(ladder.verticalScrollBar()->maximum() / 2);
        // Cards may also be made a little above the view, so one further down the list is followed
        // instead of the first: of 12 cards, the one at index 4.
        QWidget* top = ladder.cards()[ladder.cards().size() / 3];
        const QPoint onScreen = top->mapTo(ladder.viewport(), QPoint());
        // Then the rest, the card staying where it was seen.
        QTRY_COMPARE_WITH_TIMEOUT(ladder.cardRect(4999).height(), ladder.cardRect(1).height(), 10000);
        QVERIFY(ladder.widget()->height() > early);
        QCOMPARE(ladder.widget()->height(), ladder.cardRect(4999).bottom() + 1 + 12);
        // contains() compares addresses and does not touch the card, so it must stand before the
        // next line, which calls into it.
        QVERIFY(ladder.cards().contains(top));
        QCOMPARE(top->mapTo(ladder.viewport(), QPoint()), onScreen);
    }

    void confidenceDots()
    {
        const QPalette palette;
        // The lit dots are held between 0 and 5, so 7 lights five and -1 lights none, while the
        // colour turns orange at 2 and below: 2 is orange, 3 is not.
        const struct {
            qint64 value;
            int lit;
            bool orange;
        } cases[] = {{2, 2, true}, {3, 3, false}, {5, 5, false}, {0, 0, true}, {7, 5, false}, {-1, 0, true}};
        for (const auto& c : cases) {
            ConfidenceMeter meter(c.value, true);
            QCOMPARE(meter.litDots(), c.lit);
            QCOMPARE(meter.litColour() == ChromeColours::orange(), c.orange);
        }
        PriorityChip could(FindingPriority::couldFix);
        QCOMPARE(could.text(), QStringLiteral("Could fix"));
    }

    // A rounded rectangle drawn a band of rows at a time has the pixels of
    // one drawn whole: tall and short, filled or outlined only, on a
    // clipped painter.
    void roundedRectInBands()
    {
        // A missing clip leaves the painter unclipped. The boxes start at halves and quarters of a
        // pixel, so their edges are blended and a band that rounds differently shows.
        struct Case {
            QRectF box;
            qreal radius;
            QBrush fill;
            std::optional<QRect> clip;
        };
        // Translucent on purpose: a row painted by two neighbouring bands would come out darker
        // than the same row painted once, and an opaque line would hide that.
        const QColor line = QColor::fromRgbF(0.24f, 0.24f, 0.26f, 0.25f);
        const QList<Case> cases = {
            {QRectF(0.5, 0.5, 379, 371), 5, Qt::NoBrush, std::nullopt},
            {QRectF(3.5, 2.5, 200, 149), 8, QColor::fromRgbF(0.2f, 0.78f, 0.35f, 0.13f), std::nullopt},
            {QRectF(0.5, 0.5, 40, 11), 4, QColor(250, 120, 110), std::nullopt},
            {QRectF(10.25, 7.75, 300, 97), 7.5, QColor(20, 20, 20, 200), QRect(50, 20, 120, 61)},
        };
        for (const Case& c : cases) {
            QImage whole(400, 400, QImage::Format_ARGB32_Premultiplied);
            whole.fill(QColor(246, 246, 246));
            // Copied after the fill and before any painting, so both images start from the same
            // background. QImage copies share their pixels only until one is painted on.
            QImage banded = whole;
            for (QImage* image : {&whole, &banded}) {
                // The painter lives for one turn of the loop, so painting on each image has ended
                // before the two are compared.
                QPainter painter(image);
                // Set before drawing in both images. If drawing in bands replaced the caller's
                // clip with its own instead of narrowing it, pixels outside this rectangle would
                // differ.
                if (c.clip)
                    painter.setClipRect(*c.clip);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(line, 1));
                painter.setBrush(c.fill);
                if (image == &whole)
                    painter.drawRoundedRect(c.box, c.radius, c.radius);
                else
                    ReviewChrome::drawRoundedRectInBands(painter, c.box, c.radius);
            }
            QCOMPARE(banded, whole);
        }
    }

    // A scroll bar drawn in bands looks as the application's style draws
    // it: tall and short, at either end and between, its handle held down,
    // light and dark.
    void scrollBarInBands()
    {
        struct Case {
            int height, maximum, value;
            bool down;
        };
        // In order: at the start, somewhere between, at the end with the handle held, and a bar
        // only 40 high, where there is little room for bands.
        const QList<Case> cases = {{800, 2000, 0, false}, {800, 2000, 1130, false}, {613, 90, 90, true}, {40, 10, 5, false}};
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 32));
        dark.setColor(QPalette::Button, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        for (const QPalette& palette : {QPalette(), dark}) {
            for (const Case& c : cases) {
                QScrollBar plain(Qt::Vertical);
                QScrollBar banded(Qt::Vertical);
                ReviewChrome::paintScrollBarInBands(&banded);
                for (QScrollBar* bar : {&plain, &banded}) {
                    bar->setPalette(palette);
                    // The range goes first because setValue() holds the value to the range in
                    // force. A new bar ends at 99, so 1130 set before the range would become 99.
                    bar->setRange(0, c.maximum);
                    // The page step sets the handle's share of the groove: 400 of 2000 + 400 is a
                    // sixth, while 400 of 90 + 400 is over four fifths. The cases thus cover short
                    // and long handles as well.
                    bar->setPageStep(400);
                    bar->setValue(c.value);
                    bar->setSliderDown(c.down);
                    bar->resize(bar->sizeHint().width(), c.height);
                }
                QCOMPARE(banded.size(), plain.size());
                QCOMPARE(banded.grab().toImage(), plain.grab().toImage());
            }
        }
    }

    void excerptTintsAndZoomMessages()
    {
        const QPalette palette;
        // The second argument decides whether an added line is tinted: without it the line stays
        // transparent, with it the tint is green. With it, a half that has no line at all gets a
        // tint too.
        QCOMPARE(DiffExcerptView::tint(DiffLine{DiffLine::Kind::removed, "x"}, false, palette).alpha(), 33);
        QCOMPARE(DiffExcerptView::tint(DiffLine{DiffLine::Kind::added, "x"}, false, palette), QColor(Qt::transparent));
        QVERIFY(DiffExcerptView::tint(DiffLine{DiffLine::Kind::added, "x"}, true, palette).green() > 150);
        QVERIFY(DiffExcerptView::tint(std::nullopt, true, palette).alpha() > 0);

        const QList<DiffFile> files = BranchDiff::parse(
            "diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,2 +1,3 @@\n one\n-two\n+deux\n+three\n").value();
        QVERIFY(DiffExcerptView::zoom(files, "a.c", 2).rows);
        QCOMPARE(DiffExcerptView::zoom(files, "a.c", 40).message,
                 QStringLiteral("That line is not in this diff, so there is nothing to show here."));
        QCOMPARE(DiffExcerptView::zoom(files, "b.c", 1).message,
                 QStringLiteral("b.c is not in this diff, so there is nothing to show here."));
        DiffExcerptView view(*DiffExcerptView::zoom(files, "a.c", std::nullopt).rows);
        view.resize(500, 80);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        render(view, "review-excerpt");

        // A view given other rows (more of them, then fewer), and one whose
        // rows were made ahead, show them as a new view of them would: tints,
        // numbers, texts and height.
        QByteArray patch = "diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,9 +1,10 @@\n";
        // Eight context lines and one removed make the 9 old lines of the hunk header; the same
        // eight and two added make its 10 new ones. The counts must follow if lines are added
        // here. The second added line is long, so that row heights differ as well.
        for (int i = 1; i <= 9; ++i)
            patch += i == 5 ? QByteArray("-five\n+FIVE\n+five and a half, a line long enough to wrap in its half of the view\n")
                            : " line " + QByteArray::number(i) + "\n";
        const QList<DiffPairing::Row> many = *DiffExcerptView::zoom(BranchDiff::parse(patch).value(), "a.c", 5).rows;
        const QList<DiffPairing::Row> few = view.rows();
        QVERIFY(many.size() > few.size());
        DiffExcerptView ahead(few);
        // Three more rows are made ahead than will be used, so some stay spare even with the
        // longer list, and they must add nothing to the height or the picture.
        ahead.reserveRows(many.size() + 3);
        ahead.resize(500, 80);
        ahead.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ahead));
        // The longer list first and the shorter one after it, so each view has to grow and then to
        // put away rows it no longer needs.
        for (const QList<DiffPairing::Row>& rows : {many, few}) {
            for (DiffExcerptView* reused : {&view, &ahead}) {
                reused->setRows(rows);
                DiffExcerptView fresh(rows);
                fresh.show();
                QVERIFY(QTest::qWaitForWindowExposed(&fresh));
                QCOMPARE(reused->rows(), rows);
                // The heights are compared before either view is resized to them; after that both
                // have the same size and their pictures can be compared.
                QCOMPARE(reused->heightForWidth(500), fresh.heightForWidth(500));
                reused->resize(500, fresh.heightForWidth(500));
                fresh.resize(reused->size());
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCOMPARE(reused->grab().toImage(), fresh.grab().toImage());
            }
        }

        // Each line's text stands as a selectable, word-wrapped label of it
        // would, whatever the line holds.
        const QString odd = QString::fromUtf8("\t\tindented by tabs, then (a call) and some-hyphenated-words | "
                                              "\xe6\xbc\xa2\xe5\xad\x97 \xf0\x9f\x98\x80 \xe2\x80\xa8 after a line separator | "
                                              "averyveryverylongtokenwithoutanyplacetobreakitthatgoesonandonandonandonandonandon");
        // The hunk counts four lines on each side: the context line x and one for each of the
        // three pieces the text splits into. Each piece is removed once and added twice over,
        // which gives the new side longer lines to wrap.
        QByteArray oddPatch = "diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,4 +1,4 @@\n x\n";
        for (const QString& piece : odd.split(u'|'))
            oddPatch += "-" + piece.toUtf8() + "\n+" + piece.toUtf8() + piece.toUtf8() + "\n";
        view.setRows(*DiffExcerptView::zoom(BranchDiff::parse(oddPatch).value(), "a.c", 2).rows);
        int lines = 0;
        for (QLabel* line : view.findChildren<QLabel*>()) {
            if (!(line->textInteractionFlags() & Qt::TextSelectableByMouse) || line->isHidden())
                continue;
            ++lines;
            QLabel plain;
            plain.setFont(line->font());
            plain.setWordWrap(true);
            plain.setTextFormat(Qt::PlainText);
            plain.setTextInteractionFlags(Qt::TextSelectableByMouse);
            plain.setAlignment(line->alignment());
            plain.setText(line->text());
            plain.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            QCOMPARE(line->sizeHint().height(), plain.sizeHint().height());
            QCOMPARE(line->minimumSizeHint().height(), plain.minimumSizeHint().height());
        }
        // Two halves of the context line, three removed lines and three added ones make eight.
        // Without this the loop above would also pass if it found no line to check.
        QVERIFY(lines >= 8);
    }

    // Each line of an excerpt looks as a plain selectable, word-wrapped label
    // of its text does, pixel for pixel, and takes the same size hints, in a
    // light and a dark palette at narrow and wide widths: tabs, wide and
    // emoji characters, line and paragraph separators, carriage returns,
    // right-to-left text, an unbreakable word, marks, soft hyphens, an object
    // replacement character, a blank and an empty half.
    void excerptLinesLookAsLabels()
    {
        const QStringList texts = {
            QStringLiteral("\t\tindented by tabs, then (a call) and some-hyphenated-words"),
            QString::fromUtf8("\xe6\xbc\xa2\xe5\xad\x97 \xf0\x9f\x98\x80 \xe2\x80\xa8 after a line separator"),
            QStringLiteral("averyveryverylongtokenwithoutanyplacetobreakitthatgoesonandonandonandonandonandon"),
            QStringLiteral("int main(int argc, char** argv) { return run(argc, argv) ? 0 : 1; } // done"),
            QStringLiteral("a\tb\tc\td\te\tf\tg\th\ti\tj\tk\tl\tm\tn"),
            QStringLiteral("   leading spaces, and trailing ones   "),
            QStringLiteral("a line of a file with CR LF endings\r"),
            QStringLiteral("two\r\nparagraphs, \u2029and a third one after them"),
            QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd and then some words"),
            QStringLiteral("\u2067\u05e9\u05dc\u05d5\u05dd\u2069 an isolate before the words"),
            QStringLiteral("e\u0301\u0301 marks and a zero\u200bwidth\u200bspace"),
            QStringLiteral("soft\u00adhyphen\u00adated words soft\u00adhyphen\u00adated words"),
            QStringLiteral("an object \ufffc replacement character"),
            QStringLiteral("\u2028"),
            QStringLiteral(" "),
            QStringLiteral("x"),
        };
        QList<DiffPairing::Row> rows;
        // Texts at even places become a removed line beside an added one holding the text twice,
        // so the halves wrap differently. Those at odd places become context, the same on both
        // sides.
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString& text = texts[i];
            if (i % 2)
                rows << DiffPairing::Row{DiffLine{DiffLine::Kind::context, text}, DiffLine{DiffLine::Kind::context, text}, i, i};
            else
                rows << DiffPairing::Row{DiffLine{DiffLine::Kind::removed, text}, DiffLine{DiffLine::Kind::added, text + " " + text}, i, i};
        }
        rows << DiffPairing::Row{DiffLine{DiffLine::Kind::removed, "gone"}, std::nullopt, 99, std::nullopt};

        DiffExcerptView view(rows);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (const QPalette& palette : {QPalette(), darkPalette()}) {
            view.setPalette(palette);
            for (const int width : {180, 460, 1100}) {
                view.resize(width, view.sizeHint().height());
                // Lays the rows out at once instead of when the posted request arrives, since the
                // plain labels copy each line's size.
                view.layout()->activate();
                const QList<QLabel*> lines = excerptLines(view);
                // The row with nothing on its right still counts for two: 16 texts and that row
                // make 17 rows and 34 lines, so an empty half has to have a label of its own.
                QCOMPARE(lines.size(), 2 * rows.size());
                for (QLabel* line : lines) {
                    const std::unique_ptr<QLabel> plain = plainLike(*line);
                    const QString what = QStringLiteral("%1 wide: %2").arg(width).arg(line->text());
                    // Compared by hand so that a failure names the width and the text, which among
                    // 34 lines, three widths and two palettes says which one differs.
                    QVERIFY2(line->grab().toImage() == plain->grab().toImage(), qPrintable(what));
                    QVERIFY2(line->sizeHint() == plain->sizeHint(), qPrintable(what));
                    QVERIFY2(line->minimumSizeHint().height() == plain->minimumSizeHint().height(), qPrintable(what));
                }
            }
        }
    }

    // A line selects as a label does: a double-click takes a word, a drag a
    // run of characters, which Ctrl+C copies; the selection shows, and the
    // line's next text shows none of it.
    void excerptLinesSelectWithTheMouse()
    {
        const QString text = QStringLiteral("alpha beta gamma delta");
        DiffExcerptView view({DiffPairing::Row{DiffLine{DiffLine::Kind::context, text}, DiffLine{DiffLine::Kind::context, text}, 1, 1}});
        view.resize(700, view.sizeHint().height());
        view.show();
        // Key presses go to the widget with the focus, which needs an active window, so the test
        // waits for activation and not just for exposure.
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // value() gives a null pointer for an empty list where an index would be out of bounds;
        // the next line then fails the test cleanly.
        QLabel* line = excerptLines(view).value(0);
        QVERIFY(line);
        QCOMPARE(line->text(), text);
        // Mouse events are sent to the window, not to the label, so Qt itself has to find the
        // widget under the pointer, as it does for a real mouse.
        QWindow* window = view.windowHandle();
        const QFontMetricsF metrics(line->font());
        // The width of one letter stands for all of them, so the positions below hold only as long
        // as the line's font gives each character the same width.
        const qreal advance = metrics.horizontalAdvance(u'a');
        // The point a third of a character past the given number of them.
        const auto at = [&](qreal characters) {
            return line->mapTo(&view, QPoint(qRound((characters + 0.3) * advance), qRound(metrics.height() / 2)));
        };
        // Before any press, the line paints as a plain label.
        QCOMPARE(line->grab().toImage(), plainLike(*line)->grab().toImage());

        // Character 7 is inside beta, which takes places 6 to 9, so the double-click must take the
        // word and leave the spaces on both sides.
        QTest::mouseDClick(window, Qt::LeftButton, {}, at(7));
        QCOMPARE(line->selectedText(), QStringLiteral("beta"));
        QVERIFY2(line->grab().toImage() != plainLike(*line)->grab().toImage(), "the selection does not show");

        // A third of a character past a boundary is nearer to that boundary than to the next, so
        // the drag runs from 0 to 9 and takes the nine characters of "alpha bet". The stop at 4
        // makes it a drag of several moves, of which the last decides.
        QTest::mousePress(window, Qt::LeftButton, {}, at(0));
        QTest::mouseMove(window, at(4));
        QTest::mouseMove(window, at(9));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at(9));
        QCOMPARE(line->selectedText(), QStringLiteral("alpha bet"));
        QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("alpha bet"));
        // Not every platform has a separate mouse selection, so it is checked only where the
        // clipboard says it does.
        if (QGuiApplication::clipboard()->supportsSelection())
            QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("alpha bet"));

        const QString next = QStringLiteral("epsilon zeta eta theta");
        // The view keeps the label and gives it new text, which is why the old pointer is still
        // used below. The selection belonged to the old text and must go with it.
        view.setRows({DiffPairing::Row{DiffLine{DiffLine::Kind::context, next}, DiffLine{DiffLine::Kind::context, next}, 2, 2}});
        QCOMPARE(line->text(), next);
        QCOMPARE(line->grab().toImage(), plainLike(*line)->grab().toImage());
        QCOMPARE(line->selectedText(), QString());
    }

    // Idle texts by the number undecided; the document's buttons confirm for
    // 2.5 s, one at a time; a blank document offers none.
    void synthesisStatesAndConfirmations()
    {
        QCOMPARE(ReviewSynthesis::writeTitle(0), QStringLiteral("Write the instruction"));
        QCOMPARE(ReviewSynthesis::writeTitle(2), QStringLiteral("Write the instruction \u00b7 2 still undecided"));
        QVERIFY(ReviewSynthesis::writeTooltip(1).contains(QStringLiteral(" 1 finding nobody")));
        QCOMPARE(ReviewSynthesis::writeTooltip(3),
                 QStringLiteral("Runs an agent pass now. 3 findings nobody has ruled on will be judged on merit rather than by you."));

        ReviewSynthesis view;
        view.resize(600, 300);
        // Each decision gives the idle pass a new count: the button and the
        // caption follow it, whichever way it goes.
        const QString costs = QStringLiteral("Deciding the rest first costs nothing; this pass costs a run.");
        // The count falls, reaches zero, stays there and rises again, so the view has to put the
        // caption back as well as take it away.
        for (const qsizetype undecided : {3, 2, 0, 0, 1}) {
            view.setState({SynthesisState::Idle{undecided}});
            QCOMPARE(view.runButton()->text(), ReviewSynthesis::writeTitle(undecided));
            QCOMPARE(view.runButton()->toolTip(), ReviewSynthesis::writeTooltip(undecided));
            bool captioned = false;
            // Looks at all the labels, hidden ones included, so at zero the caption's text must be
            // gone from the view and not merely out of sight.
            for (const QLabel* label : view.findChildren<QLabel*>())
                captioned = captioned || label->text() == costs;
            QCOMPARE(captioned, undecided >= 1);
        }
        view.setState({SynthesisState::Absent{}});
        QVERIFY(!view.isVisibleTo(nullptr) || !view.isVisible());
        // Text made only of spaces and a line break counts as no document, so no copy button is
        // offered for it.
        view.setState({SynthesisState::Ready{"   \n"}});
        QVERIFY(!view.actionButton(SynthesisActions::Action::copy));

        QStringList calls;
        view.onCopy = [&](const QString& t) { calls << "copy:" + t; };
        // This callback answers whether the text was taken. It answers true here, and the button
        // then confirms with "Added to Next".
        view.onAddAsNext = [&](const QString& t) {
            calls << "add:" + t;
            return true;
        };
        view.onDispatch = [&](const QString& t) { calls << "run:" + t; };
        // The line breaks around the text must reach the callbacks untouched; the list of calls
        // below checks that nothing trims them.
        view.setState({SynthesisState::Ready{"\nFix it.\n"}});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        render(view, "review-synthesis-ready");
        QPushButton* copy = view.actionButton(SynthesisActions::Action::copy);
        QPushButton* add = view.actionButton(SynthesisActions::Action::addAsNext);
        QPushButton* run = view.actionButton(SynthesisActions::Action::run);
        copy->click();
        QCOMPARE(copy->text(), QStringLiteral("Copied"));
        QVERIFY(!copy->isEnabled());
        // Clicking the second button must end the first one's confirmation at once, long before
        // its time is up, as only one may show.
        add->click();
        QCOMPARE(copy->text(), QStringLiteral("Copy"));
        QVERIFY(copy->isEnabled());
        QCOMPARE(add->text(), QStringLiteral("Added to Next"));
        // Running has no confirmation: the button keeps its title and stays enabled, so a second
        // click is a second call.
        run->click();
        run->click();
        QCOMPARE(run->text(), QStringLiteral("Run it"));
        QCOMPARE(calls, (QStringList{"copy:\nFix it.\n", "add:\nFix it.\n", "run:\nFix it.\n", "run:\nFix it.\n"}));
        // Polls for up to 4 seconds, which leaves room beyond the 2.5 the confirmation lasts.
        QTRY_COMPARE_WITH_TIMEOUT(add->text(), QStringLiteral("Add as Next"), 4000);
        QVERIFY(add->isEnabled());
    }

    void reviewerSettingsEditTheStore()
    {
        // The settings live in a file in a temporary directory, so the user's own are not touched.
        // The order of these declarations matters: they are destroyed in reverse, the view before
        // its store, the store before its settings and the directory last.
        QTemporaryDir dir;
        QSettings settings(dir.filePath("orlo.ini"), QSettings::IniFormat);
        ReviewerPrefsStore store(&settings);
        ReviewerSettingsView view(&store);
        view.resize(620, 640);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.agentPicker()->itemText(0), QStringLiteral("Automatic"));
        // The entry for the automatic choice comes on top of one for each agent the store lets the
        // user select.
        QCOMPARE(view.agentPicker()->count(), 1 + ReviewerPrefsStore::selectable().size());
        QVERIFY(view.promptText().contains(QStringLiteral("You are reviewing the branch `<this branch>` against `<base branch>`")));
        QVERIFY(view.promptText().contains(QStringLiteral("`git diff <base branch>...HEAD`")));
        QVERIFY(view.promptText().contains(QStringLiteral("\"runId\": \"<run id>\"")));
        QVERIFY(view.modelFooter().startsWith(QStringLiteral("Leave this empty to use Claude Code's own default. ")));
        render(view, "reviewer-settings");

        view.agentPicker()->setCurrentIndex(view.agentPicker()->findText("Codex"));
        // Setting the index from code does not send activated(), which Qt keeps for choices made
        // by the user, so the test sends it.
        emit view.agentPicker()->activated(view.agentPicker()->currentIndex());
        QCOMPARE(store.agentId(), std::optional(AgentID::codex));
        QVERIFY(view.modelFooter().startsWith(QStringLiteral("Leave this empty to use Codex's own default. ")));
        QCOMPARE(view.modelField()->placeholderText(), QStringLiteral("gpt-5.6-sol"));
        // Typed key by key with a space on either side; the store must end up with the trimmed
        // "o3". The next checks read it through the store and then straight from the settings, to
        // show that it was written there.
        QTest::keyClicks(view.modelField(), QStringLiteral(" o3 "));
        QCOMPARE(store.modelId(), std::optional<QString>("o3"));
        QCOMPARE(settings.value(ReviewerPrefsStore::modelKey).toString(), QStringLiteral("o3"));
    }
};

// Defines main() with an application object and runs the slots. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header, and its
// generated code needs to see that definition.
QTEST_MAIN(ReviewWidgetsTest)
#include "tst_ReviewWidgets.moc"
