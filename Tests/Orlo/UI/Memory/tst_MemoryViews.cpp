// The memory views: the rail's cards resting and open (one at a time, the
// file read once per opening, every action with its record), the sealed
// hand-off card and the card popover, each rendered in the light and the
// dark theme (kept as PNGs when ORLO_RENDER_DIR names a folder).

#include "OrloCore/Memory/MemoryCardMarkdown.h"
#include "Orlo/UI/Memory/MemoryCardPopoverView.h"
#include "Orlo/UI/Memory/MemoryRailView.h"
#include "Orlo/UI/Memory/SealedHandoffCardView.h"
#include "Orlo/UI/Sidebar/PaperCard.h"

#include "Orlo/UI/Theme/ThemeApplier.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace orlo;

namespace {

// The application's own light and dark palettes.
QPalette themed(bool dark)
{
    return ThemeApplier::palette(dark);
}

// Renders the widget on a window-coloured backdrop in both themes.
void render(QWidget& widget, const QString& name)
{
    // Light comes first and dark last. The application palette is not put back, so whatever
    // follows a call runs under the dark one.
    for (const bool dark : {false, true}) {
        QApplication::setPalette(themed(dark));
        widget.setPalette(themed(dark));
        // Lets the widgets handle the palette change before they are drawn.
        QApplication::processEvents();
        // Leaves a margin of 20 pixels on each side: a 720x420 rail is drawn at 20,20 in a 760x460
        // image.
        QImage image(widget.size() + QSize(40, 40), QImage::Format_ARGB32);
        image.fill(themed(dark).color(QPalette::Window));
        QPainter painter(&image);
        widget.render(&painter, QPoint(20, 20));
        painter.end();
        // The drawing above happens either way, so the paint code is exercised even when no
        // pictures are kept.
        if (qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
            image.save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + name + (dark ? "-dark" : "-light") + ".png");
    }
}

// Derives the session and branch from the id, so "a" gives "session-a" and "feature/a", which the
// tests below look for. The title is left unset, so the objective takes its place.
MemoryCardRecord record(const QString& id, const QString& author = QStringLiteral("agent"))
{
    MemoryCardRecord r;
    r.id = id;
    r.sessionId = QStringLiteral("session-") + id;
    r.repoPath = QStringLiteral("/r");
    r.branch = QStringLiteral("feature/") + id;
    r.author = author;
    // Counted back from now, so the card is three hours old whenever the test runs.
    r.createdAt = QDateTime::currentDateTime().addSecs(-3 * 3600);
    r.objective = QStringLiteral("Teach the parser about fenced blocks");
    r.status = QStringLiteral("Lexer done; the parser still drops the info string.");
    r.next = QStringLiteral("Keep the info string in parseFence and add the failing test.");
    return r;
}

// Builds the file that belongs to a record. Objective, status and next agree with the record,
// while decisions, gotchas and touched files exist only here; seeing them in a view shows that the
// file was read.
MemoryCard cardFile(const MemoryCardRecord& r, QStringList touched)
{
    MemoryCard card;
    card.sessionId = r.sessionId;
    card.repoPath = r.repoPath;
    card.branch = r.branch;
    card.agent = QStringLiteral("claude-code");
    card.author = r.author;
    card.createdAt = r.createdAt.toUTC();
    card.objective = r.objective;
    card.status = r.status;
    card.next = r.next;
    card.decisions = QStringLiteral("Fences keep their info string verbatim.");
    card.gotchas = QStringLiteral("Tildes open fences too.");
    card.touchedFiles = std::move(touched);
    return card;
}

// Searches the whole tree below root and gives null when no child has both the name and the type.
// The tests use that null to show that a card is not open.
template <class T>
T* named(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

QStringList labelTexts(QWidget* root)
{
    // isVisibleTo leaves out labels hidden inside root without needing root itself to be on
    // screen.
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root))
            texts.append(label->text());
    return texts;
}

} // namespace

// Tests that measure sizes or positions show the window and wait until it is exposed, because the
// layout has settled only then. Opening and closing are animated, so checks on the result either
// poll or wait a fixed time first.
class MemoryViewsTest : public QObject {
    Q_OBJECT

private slots:
    // In a column as the home screen has it, the rail grows to an opened card:
    // the whole card and its buttons are in view, without the wheel. Its
    // edges fade into the window's colour, not into black.
    void railGrowsToTheOpenCard()
    {
        // In a spine the first flag is false when the branch is gone, and the second is
        // speaksForRow.
        QList<RailSpine> spines{{record("a"), true, false}, {record("b"), true, false}};
        MemoryRailView::Actions actions;
        // Answers with the file of a whichever session is asked for, which is enough because only
        // a is opened here.
        actions.cardMarkdown = [](const QString&) -> std::optional<QString> {
            return MemoryCardMarkdown::render(cardFile(record("a"), {"src/parse.cpp", "src/lex.cpp"}));
        };
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette ground = host.palette();
        // Gives the host a known ground colour, against which the rail's edge is compared further
        // down.
        ground.setColor(QPalette::Window, TerminalTheme::palette(DesktopAppearance::effective()).chrome);
        host.setPalette(ground);
        auto* column = new QVBoxLayout(&host);
        auto* rail = new MemoryRailView(spines, actions, &host);
        column->addWidget(rail);
        // The stretch takes the spare height of the 700 pixel host, so a change in the rail's
        // height comes from the rail and not from filling the column.
        column->addStretch(1);
        host.resize(720, 700);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Taken once the layout is in place; it is the measure both for the growth and for the
        // return after closing.
        const int resting = rail->height();
        rail->toggle("a");
        QWidget* open = nullptr;
        // Polls until the open face exists. The inner parentheses keep the assignment together as
        // one condition.
        QTRY_VERIFY((open = named<QWidget>(rail->card("a"), "openFace")));
        QTest::qWait(500); // the card has grown
        QVERIFY2(rail->height() > resting, qPrintable(QString::number(rail->height())));
        for (QWidget* part : {open, static_cast<QWidget*>(named<QPushButton>(open, "resume"))}) {
            // Translates the part into viewport coordinates, so being contained means it can be
            // seen without scrolling. A part that is cut off by even one pixel fails.
            const QRect place(part->mapTo(rail->viewport(), QPoint(0, 0)), part->size());
            QVERIFY2(rail->viewport()->rect().contains(place),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in a rail %6 high").arg(part->objectName()).arg(place.x())
                                    .arg(place.y()).arg(place.width()).arg(place.height()).arg(rail->viewport()->height())));
        }
        // Grabs the host and not the rail alone, so that the ground behind the rail is in the
        // picture.
        const QImage drawn = host.grab().toImage();
        // One pixel in from the left edge at half height, where the fade must have reached the
        // window's colour exactly.
        const QPoint edge = rail->mapTo(&host, QPoint(1, rail->height() / 2));
        QCOMPARE(QColor(drawn.pixel(edge)), ground.color(QPalette::Window));
        render(*rail, "rail-open-whole");
        rail->toggle("a");
        // Closing is animated too, so the height is polled until it is back at the resting value.
        QTRY_COMPARE(rail->height(), resting);
    }

    // The steps share one rail and build on each other: each starts with the card that the step
    // before left open, so their order matters.
    void railOpensOneCardAtATime()
    {
        // The cards differ on purpose: b is written by the reaper, the branch of c is gone, and a
        // and d are ordinary.
        QList<RailSpine> spines{{record("a"), true, false}, {record("b", "orlo-reaper"), true, false},
                                {record("c"), false, false}, {record("d"), true, false}};
        // Counts file reads per session, while calls keeps each action with its record's id in the
        // order they arrive.
        QHash<QString, int> reads;
        QList<std::pair<QString, QString>> calls;
        MemoryRailView::Actions actions;
        actions.cardMarkdown = [&](const QString& sessionId) -> std::optional<QString> {
            ++reads[sessionId];
            if (sessionId == QLatin1String("session-a"))
                return MemoryCardMarkdown::render(cardFile(record("a"), {"src/parse.cpp", "src/lex.cpp"}));
            if (sessionId == QLatin1String("session-c"))
                return MemoryCardMarkdown::render(cardFile(record("c"), {}));
            // Cards b and d have no file, so they open on what their records hold.
            return std::nullopt;
        };
        const auto note = [&](const char* what) {
            // The name is captured by value because the parameter is gone once note returns; calls
            // is captured by reference so that every action writes to the same list.
            return [&, what](const MemoryCardRecord& r) { calls.append({QString::fromLatin1(what), r.id}); };
        };
        actions.onResume = note("resume");
        actions.onDelete = note("delete");
        actions.onTranscript = note("transcript");
        actions.onKeepAsNote = note("keep");
        MemoryRailView rail(spines, actions);
        rail.resize(720, 420);
        rail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rail));
        render(rail, "rail-resting");
        // Resting cards are drawn from their records alone; no file has been asked for yet.
        QCOMPARE(reads.size(), 0);
        // Resting faces: the reaper's brass dot; the gone branch badged and dimmed.
        const auto face = [&](const QString& id) { return rail.card(id)->findChild<PaperCardFace*>(); };
        QCOMPARE(face("b")->content().dotColour, PaperCardPalette::brass());
        QCOMPARE(face("a")->content().dotColour, PaperCardPalette::teal());
        QCOMPARE(face("c")->content().badge, std::optional<QString>("BRANCH GONE"));
        QVERIFY(face("c")->content().isDimmed);
        // The objective is the title here, which leaves the next step free to be the quote.
        QCOMPARE(face("a")->content().excerpt, record("a").next);

        // Opening by a click on the resting card; the file is read once.
        QTest::mouseClick(face("d")->parentWidget(), Qt::LeftButton);
        QTRY_COMPARE(rail.expanded(), std::optional<QString>("d"));
        rail.toggle("a");
        QCOMPARE(rail.expanded(), std::optional<QString>("a"));
        // Opening a takes the open face away from d at once, without a wait for the animation.
        QVERIFY(!named<QWidget>(rail.card("d"), "openFace"));
        QWidget* open = named<QWidget>(rail.card("a"), "openFace");
        QVERIFY(open);
        QCOMPARE(reads.value("session-a"), 1);
        QTest::qWait(400);
        // The count is checked again after the card has grown: resizing and repainting must not
        // read the file a second time.
        QCOMPARE(reads.value("session-a"), 1);
        const QStringList texts = labelTexts(open);
        QVERIFY(texts.contains("AGENT"));
        QVERIFY(texts.contains("DECISIONS"));
        QVERIFY(texts.contains("GOTCHAS"));
        // The touched files share one label, one path to a line.
        QVERIFY(texts.contains("src/parse.cpp\nsrc/lex.cpp"));
        QVERIFY(texts.contains(record("a").status.value()));
        // The opened card was scrolled to the centre (it is the first: as far as it goes).
        render(rail, "rail-open");

        // Every action with its record; delete only after the confirmation.
        named<QPushButton>(open, "resume")->click();
        named<QPushButton>(open, "transcript")->click();
        named<QPushButton>(open, "keepAsNote")->click();
        named<QToolButton>(open, "delete")->click();
        // The click has returned while the box is still open, so the confirmation must not block.
        // A dialog running its own event loop would hang the test at the click.
        auto* confirm = rail.findChild<QMessageBox*>("deleteConfirmation");
        QVERIFY(confirm);
        QCOMPARE(confirm->informativeText(), QStringLiteral("The card file is erased for good. If an older card exists "
                                                            "for feature/a, it takes this one's place."));
        // Finds the button by its visible text. A text that matches no button clicks nothing,
        // which would show up in the comparison of calls.
        const auto press = [](QMessageBox* box, const QString& text) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == text)
                    b->click();
        };
        press(confirm, "Cancel");
        named<QToolButton>(open, "delete")->click();
        QTRY_VERIFY(rail.findChild<QMessageBox*>("deleteConfirmation"));
        press(rail.findChild<QMessageBox*>("deleteConfirmation"), "Delete");
        // Compares number and order as well. Delete was clicked twice but is listed once, which
        // shows that Cancel reported nothing.
        QCOMPARE(calls, (QList<std::pair<QString, QString>>{{"resume", "a"}, {"transcript", "a"}, {"keep", "a"}, {"delete", "a"}}));

        // A card whose branch is gone: struck title, actions still there; no touched files, no section.
        rail.toggle("c");
        QWidget* gone = named<QWidget>(rail.card("c"), "openFace");
        QVERIFY(named<QLabel>(gone, "cardTitle")->font().strikeOut());
        QVERIFY(named<QPushButton>(gone, "resume"));
        // The file of c has an empty list of touched files, and the heading is left out along with
        // it.
        QVERIFY(!labelTexts(gone).contains("TOUCHED FILES"));
        QTest::qWait(400);
        render(rail, "rail-branch-gone");

        // The reaper's card without a file: header, title, status and next only.
        rail.toggle("b");
        QWidget* reaped = named<QWidget>(rail.card("b"), "openFace");
        QVERIFY(labelTexts(reaped).contains("ORLO-REAPER"));
        // Decisions come only from a file, and b has none.
        QVERIFY(!labelTexts(reaped).contains("DECISIONS"));
        // Its xmark closes it without a scroll.
        QTest::qWait(400);
        // Read after the opening scroll has come to rest, otherwise that movement would be
        // mistaken for one caused by closing.
        const int scrolled = rail.horizontalScrollBar()->value();
        named<QToolButton>(reaped, "collapse")->click();
        QCOMPARE(rail.expanded(), std::nullopt);
        QTest::qWait(400);
        // Not an equality: the closed card is narrower, which can shorten the scroll range and
        // pull the value back. It just must not move forward.
        QVERIFY(rail.horizontalScrollBar()->value() <= scrolled);

        // New spines keep the open card; a vanished one leaves all resting.
        rail.toggle("d");
        // The new list holds only a and b. expanded() still names d although no spine has that id
        // any more, so the open id is kept apart from the list, and a does not open in its place.
        rail.setSpines({spines[0], spines[1]});
        QCOMPARE(rail.expanded(), std::optional<QString>("d"));
        QVERIFY(!named<QWidget>(rail.card("a"), "openFace"));
        rail.setSpines({});
        // With no spines left, card() answers null for an id it knew before.
        QVERIFY(!rail.card("a"));
    }

    void openedCardIsCentred()
    {
        // Eight cards make the row wide enough to scroll, and card 5 has neighbours on both sides.
        // A card at either end could not reach the centre.
        QList<RailSpine> spines;
        for (int i = 0; i < 8; ++i)
            spines.append({record(QString::number(i)), true, false});
        // The actions are left empty, so the card opens without any callback to supply a file.
        MemoryRailView rail(spines, {});
        rail.resize(600, 400);
        rail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rail));
        rail.toggle("5");
        // Waits for both the growth and the scroll, since the card's centre moves until they end.
        QTest::qWait(600);
        QWidget* card = rail.card("5");
        const int centre = card->mapTo(rail.viewport(), QPoint(card->width() / 2, 0)).x();
        // Allows four pixels either way: in a viewport 600 wide the centre may lie from 296 to
        // 304.
        QVERIFY2(qAbs(centre - rail.viewport()->width() / 2) <= 4, qPrintable(QString::number(centre)));
    }

    void sealedCard_data()
    {
        QTest::addColumn<std::optional<QString>>("objective");
        QTest::addColumn<std::optional<QString>>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("showsStatus");
        // With nothing else to go by, the next step becomes the title and is still shown as the
        // next step.
        QTest::newRow("only next") << std::optional<QString>() << std::optional<QString>() << "Run the tests" << false;
        // A status that only repeats the objective is left out.
        QTest::newRow("status equals objective") << std::optional<QString>("Ship") << std::optional<QString>("Ship") << "Ship" << false;
        // The status is weighed against the objective and not against the title, so here "Half"
        // serves as the title and is shown as the status too.
        QTest::newRow("status without objective") << std::optional<QString>() << std::optional<QString>("Half") << "Half" << true;
    }

    void sealedCard()
    {
        QFETCH(std::optional<QString>, objective);
        QFETCH(std::optional<QString>, status);
        QFETCH(QString, title);
        QFETCH(bool, showsStatus);
        HandoffNote note;
        note.objective = objective;
        note.status = status;
        note.next = QStringLiteral("Run the tests");
        SealedHandoffCardView card(note);
        QCOMPARE(SealedHandoffCardView::title(note), title);
        // A status that is not shown has no label at all. A merely hidden one would still be found
        // by findChild.
        QCOMPARE(card.findChild<QLabel*>("cardStatus") != nullptr, showsStatus);
        // The next step is the same in every row, so it appears once, or twice when it is the
        // title as well.
        QCOMPARE(card.texts().count(QStringLiteral("Run the tests")), title == QLatin1String("Run the tests") ? 2 : 1);
    }

    void sealedCardClampsTheStatusToFourLines()
    {
        HandoffNote note;
        note.objective = QStringLiteral("Teach the parser about fenced blocks");
        // Six lines made by line breaks, so the clamp has something to cut even on a wide card.
        note.status = QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix");
        note.next = QStringLiteral("Keep the info string in parseFence and add the failing test.");
        // Hosted as the frame hosts it, with room for its shadow.
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(24, 16, 24, 32);
        auto* card = new SealedHandoffCardView(note, &host);
        layout->addWidget(card);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The clamp shortens the label's own text, so it can be checked without looking at pixels.
        const QString shown = card->findChild<QLabel*>("cardStatus")->text();
        // Only the start is fixed, which leaves room for a mark after the fourth line.
        QVERIFY2(shown.startsWith("one\ntwo\nthree\nfour") && !shown.contains("five"), qPrintable(shown));
        render(host, "sealed-card");
    }

    void popoverFallsBackWhereTheFileIsSilent()
    {
        MemoryCardPopoverView::Content content;
        content.author = QStringLiteral("agent");
        content.model = QStringLiteral("opus");
        content.branch = QStringLiteral("feature/parser");
        content.createdAt = QDateTime::currentDateTime().addSecs(-600);
        // The fallback texts differ from anything in the file, so each row shows which source it
        // came from.
        content.fallbackObjective = QStringLiteral("Fallback objective");
        content.fallbackStatus = QStringLiteral("Fallback status");
        content.fallbackNext = QStringLiteral("Fallback next");

        // No file: provenance, title and the fallbacks; no Resume button.
        MemoryCardPopoverView bare(content, {}, [] {});
        QCOMPARE(bare.rows(), (QStringList{"Written by the session's own agent (opus) \u2014 unverified self-report",
                                           "Fallback objective", "STATUS: Fallback status", "NEXT: Fallback next"}));
        QVERIFY(!bare.findChild<QPushButton*>("resume"));

        // A parsed file wins field by field.
        MemoryCard card = cardFile(record("p"), {"a.cpp"});
        // Leaves the file without an objective, so that row must use the fallback while status and
        // next come from the file.
        card.objective.reset();
        content.markdown = MemoryCardMarkdown::render(card);
        // The file still says "agent". The first row below follows this author instead, and its
        // wording leaves out the model although one is set.
        content.author = QStringLiteral("orlo-refresh");
        bool resumed = false;
        MemoryCardPopoverView full(content, [&] { resumed = true; }, [] {});
        QCOMPARE(full.rows(), (QStringList{"Written by Orlo at your request \u2014 unverified", "Fallback objective",
                                           "STATUS: " + *card.status, "NEXT: " + *card.next, "DECISIONS: " + *card.decisions,
                                           "GOTCHAS: " + *card.gotchas, "TOUCHED FILES: a.cpp"}));
        full.findChild<QPushButton*>("resume")->click();
        QVERIFY(resumed);
        // The popover was never shown or laid out, so it takes its preferred size before it is
        // drawn.
        full.adjustSize();
        render(full, "card-popover");
    }
};

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(MemoryViewsTest)
#include "tst_MemoryViews.moc"
