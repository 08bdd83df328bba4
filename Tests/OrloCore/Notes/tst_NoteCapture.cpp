/*
 * Checks the two halves of making a note from a memory card. The flow lets one capture run at a
 * time: begin hands out a token, and the run ends by finish with that token or by cancel with the
 * same key. The conversion then builds a draft from the card, with fallbacks for the title and a
 * heading for each section that has text.
 */
#include "OrloCore/Notes/MemoryCardNote.h"
#include "OrloCore/Notes/NoteCaptureFlow.h"

#include <QTest>

using namespace orlo;

using Button = NoteCaptureFlow::ButtonState;

namespace {

// The base card leaves title and objective unset for the rows to fill. Its "next" text appears in
// no expected body, so carrying it over would fail the test.
MemoryCard card()
{
    MemoryCard card;
    card.sessionId = "s-7";
    card.repoPath = "/work/app";
    card.branch = "main";
    card.agent = "claude";
    card.author = "agent";
    card.next = "never carried";
    return card;
}

} // namespace

class NoteCaptureTest : public QObject {
    Q_OBJECT

private slots:
    void oneCaptureAtATime();
    void staleTokensFinishNothing();
    void buttonStates();
    void draftFromCard_data();
    void draftFromCard();
};

void NoteCaptureTest::oneCaptureAtATime()
{
    NoteCaptureFlow flow;
    QVERIFY(!flow.isOrganizing());
    const auto token = flow.begin("p1");
    QVERIFY(token);
    QVERIFY(flow.isOrganizing());
    // While p1 runs, begin refuses another key and also p1 itself, so a double click starts
    // nothing new.
    QCOMPARE(flow.begin("p2"), std::nullopt);
    QCOMPARE(flow.begin("p1"), std::nullopt);
    flow.cancel("p2");
    QVERIFY(flow.isOrganizing());
    QVERIFY(flow.finish(*token));
    QVERIFY(!flow.isOrganizing());
    // A token works once, so a result delivered twice is accepted only the first time.
    QVERIFY(!flow.finish(*token));
    QCOMPARE(flow, NoteCaptureFlow());
}

void NoteCaptureTest::staleTokensFinishNothing()
{
    NoteCaptureFlow flow;
    const auto cancelled = flow.begin("p1");
    flow.cancel("p1");
    const auto current = flow.begin("p2");
    QVERIFY(cancelled && current && *cancelled != *current);
    // The late result of the cancelled p1 run must not end the p2 run that has started since.
    QVERIFY(!flow.finish(*cancelled));
    QCOMPARE(flow.button("p2", false), Button::organizing);
    QVERIFY(flow.finish(*current));
}

void NoteCaptureTest::buttonStates()
{
    NoteCaptureFlow flow;
    QCOMPARE(flow.button("p1", false), Button::hidden);
    QCOMPARE(flow.button("p1", true), Button::ready);
    flow.begin("p1");
    // For the running key the flag no longer matters. For another key it still decides between
    // hidden and busyElsewhere.
    QCOMPARE(flow.button("p1", false), Button::organizing);
    QCOMPARE(flow.button("p1", true), Button::organizing);
    QCOMPARE(flow.button("p2", false), Button::hidden);
    QCOMPARE(flow.button("p2", true), Button::busyElsewhere);
}

void NoteCaptureTest::draftFromCard_data()
{
    QTest::addColumn<MemoryCard>("card");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");

    MemoryCard full = card();
    full.title = " Login rework ";
    full.objective = "Move login to tokens\n";
    full.status = "tests green";
    full.decisions = "rotate daily";
    // A section with nothing but line feeds gets no heading: the expected body goes from Decisions
    // straight to Files.
    full.gotchas = "\n\n";
    full.touchedFiles = {"src/login.cpp", "docs/auth.md"};
    QTest::newRow("every section") << full << "Login rework"
                                   << "## Context\n\nMove login to tokens\n\n## Where it stood\n\ntests green\n\n"
                                      "## Decisions\n\nrotate daily\n\n## Files\n\n- `src/login.cpp`\n- `docs/auth.md`";

    MemoryCard blankTitle = card();
    blankTitle.title = "  ";
    // Once the objective serves as the title it is not repeated under Context, which leaves the
    // body empty.
    blankTitle.objective = " Move login ";
    QTest::newRow("objective becomes the title, no context, empty body") << blankTitle << "Move login" << "";

    // The last fallback for the title uses the card's branch, here "main".
    QTest::newRow("neither title nor objective") << card() << "Note from main" << "";
}

void NoteCaptureTest::draftFromCard()
{
    QFETCH(MemoryCard, card);
    QFETCH(QString, title);
    QFETCH(QString, body);
    const ProjectNoteDraft draft = MemoryCardNote::draft(card);
    QCOMPARE(draft.title, title);
    QCOMPARE(draft.body, body);
    QCOMPARE(draft.tags, QStringList{"from-memory"});
    QCOMPARE(draft.sourceSessionId, QStringLiteral("s-7"));
}

QTEST_GUILESS_MAIN(NoteCaptureTest)
#include "tst_NoteCapture.moc"
