/*
 * Pins the rules by which cards are matched to a query: how text becomes tokens, which sections of
 * a card count, how rare words weigh more, how a score adds up, how hits are ordered and where an
 * excerpt is cut. Everything runs on literals in memory, with no database and no card files. Most
 * tests are tables: a function ending in _data fills the rows and its namesake is run once for
 * each of them. Scores and excerpts are compared with worked-out values, so changing a constant in
 * the ranking code shows up here.
 */
#include "OrloCore/Memory/MemoryRetrievalCorpusStats.h"
#include "OrloCore/Memory/MemoryRetrievalExcerpt.h"
#include "OrloCore/Memory/MemoryRetrievalNarrative.h"
#include "OrloCore/Memory/MemoryRetrievalRanker.h"

#include <QTest>

using namespace orlo;

// Makes the set known to Qt's metatype system, through which test tables store their columns.
Q_DECLARE_METATYPE(QSet<QString>)

namespace {

const QDateTime day = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// Repository, branch and agent are the same for each document, so only session, age, title and
// text can make a difference. The age counts back from `day`: 0 is the newest.
MemoryRetrievalDocument document(const QString& sessionId, int ageInDays, const QString& title, const QString& text)
{
    // Filled by position, so these values have to follow the order of the struct's fields.
    return {sessionId, "/work/app", "main", "claude", title, day.addDays(-ageInDays), text};
}

// A small project's cards, newest first as the store gives them.
QList<MemoryRetrievalDocument> corpus()
{
    // Six cards for five sessions. The expected orders further down hang on single words:
    // "keychain" is in one card, "tests" in two, "cookies" only in the older login card. Rewording
    // a card can therefore change a ranking.
    return {
        document("s-ci", 0, "Fix flaky CI",
                 "Tests time out on two cores in CI\nctest runs the watcher test alone\nDecided to give the watcher test "
                 "a longer time-out instead of skipping it"),
        document("s-auth", 1, "Session tokens for login",
                 "Move login to session tokens\nRefresh tokens rotate every 24 hours and live in the keychain\nThe mock "
                 "server caches tokens between tests, so restart it per test"),
        document("s-migration", 2, "Account migration plan",
                 "Account migration was decided: copy rows in batches of 500 behind a resumable cursor\nThe old accounts "
                 "table stays read-only until the copy is verified"),
        document("s-sidebar", 3, "Sidebar redesign",
                 "The sidebar becomes a tree of projects and panels\nDrag and drop moves panels between projects"),
        // An older card of the login session: only its best card counts.
        document("s-auth", 5, "Login with cookies", "First attempt used cookies; dropped for tokens"),
        document("s-export", 6, "(untitled card)", "Export to CSV writes dates in UTC"),
    };
}

// Keeps the order of the hits and drops the rest, so a comparison shows nothing but the ranking.
QStringList sessionsOf(const QList<MemoryRetrievalRanker::Scored>& hits)
{
    QStringList sessions;
    for (const auto& hit : hits)
        sessions.append(hit.document.sessionId);
    return sessions;
}

} // namespace

class MemoryRetrievalRankingTest : public QObject {
    Q_OBJECT

private slots:
    void tokens_data();
    void tokens();
    void narrative_data();
    void narrative();
    void weights();
    void lexicalScore_data();
    void lexicalScore();
    void rankOrdersTheCorpus_data();
    void rankOrdersTheCorpus();
    void rankKeepsTheBestCardOfASession();
    void excerpt_data();
    void excerpt();
};

void MemoryRetrievalRankingTest::tokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSet<QString>>("expected");
    // "The" is a stopword and "2x" is too short. The apostrophe splits "don't" into "don" and a
    // "t" that is dropped, and the underscore separates as well. What remains is in lower case.
    QTest::newRow("punctuation, stopwords and short pieces")
        << "The API-2x rollout, don't: 2024_plan" << QSet<QString>{"api", "rollout", "don", "2024", "plan"};
    QTest::newRow("accented letters stay") << "Café naïve" << QSet<QString>{"café", "naïve"};
    // The accent is kept as a separate code point, not merged into one letter. "ab" with an accent
    // has three code points but only two letters, and is dropped as too short.
    QTest::newRow("a combining accent belongs to its letter") << "cafe\u0301 ab\u0301" << QSet<QString>{"cafe\u0301"};
    QTest::newRow("other scripts and numerals") << "Привет мир ٣٤٥ 東京都" << QSet<QString>{"привет", "мир", "٣٤٥", "東京都"};
    QTest::newRow("empty") << "" << QSet<QString>{};
    // "way" has three letters and stays, so three is long enough where two is not.
    QTest::newRow("only stopwords and short words") << "What is the way to do it? Is it about you" << QSet<QString>{"way"};
}

void MemoryRetrievalRankingTest::tokens()
{
    QFETCH(QString, text);
    QFETCH(QSet<QString>, expected);
    QCOMPARE(MemoryRetrievalRanker::tokens(text), expected);
}

void MemoryRetrievalRankingTest::narrative_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("expected");
    const QString front = "---\nsession: s\nrepo: /r\n---\n";
    // Title and touched files are left out. Each wanted section is trimmed, and the two are joined
    // by one line break.
    QTest::newRow("only decisions and gotchas")
        << front + "\n## Title\nT\n\n## Decisions\nuse tokens\n\n## Gotchas\n  mock caches  \n\n## Touched files\n- a.cpp\n"
        << "use tokens\nmock caches";
    QTest::newRow("no front matter") << "intro\n## Gotchas\ng" << "g";
    // An opening "---" without its closing line must not swallow the card: the section after it is
    // still found.
    QTest::newRow("front matter never closed") << "---\nsession: s\n## Decisions\nd" << "d";
    // Four near misses: lower case, a colon, no blank after the hashes, and three hashes. The name
    // has to match exactly under a heading of level two.
    QTest::newRow("headings that are not wanted")
        << "## decisions\na\n## Decisions:\nb\n##Decisions\nc\n###  Decisions\nd" << "";
    QTest::newRow("blanks around the heading name") << "## \t Decisions  \nkept" << "kept";
    // The empty section leaves no line break in front of the "d".
    QTest::newRow("a blank-only section adds nothing") << "## Gotchas\n \n\t\n## Decisions\nd" << "d";
}

void MemoryRetrievalRankingTest::narrative()
{
    QFETCH(QString, card);
    QFETCH(QString, expected);
    QCOMPARE(MemoryRetrievalNarrative::signal(card), expected);
}

void MemoryRetrievalRankingTest::weights()
{
    // The words stand in the titles, with no text at all, so titles count too. Of four documents
    // "alpha" is in 4, "beta" in 2 and "gamma" in 1.
    const QList<MemoryRetrievalDocument> four{document("a", 0, "alpha beta", ""), document("b", 0, "alpha beta", ""),
                                              document("c", 0, "alpha", ""), document("d", 0, "alpha gamma", "")};
    const auto stats = MemoryRetrievalCorpusStats::over(four);
    QCOMPARE(stats.documentCount, 4);
    QCOMPARE(stats.weight("alpha"), 0.0);
    // The values fit log(N / n) / log(N), with N documents of which n hold the word: log(4 / 2) /
    // log(4) = 0.5, while n = 4 gives 0 and n = 1 gives 1.
    QCOMPARE(stats.weight("beta"), 0.5);
    QCOMPARE(stats.weight("gamma"), 1.0);
    // A word found in no document has full weight, as if it were in one.
    QCOMPARE(stats.weight("delta"), 1.0);
    // With a single document log(N) is zero and the quotient has no value; the weight is 1.0 in
    // that case.
    QCOMPARE(MemoryRetrievalCorpusStats::over({four.first()}).weight("alpha"), 1.0);
    QCOMPARE(MemoryRetrievalCorpusStats::uniform().weight("alpha"), 1.0);
}

void MemoryRetrievalRankingTest::lexicalScore_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    // With weight 1 a token found adds 0.04. It may sit inside a longer word, and case does not
    // matter.
    QTest::newRow("a token inside a longer word") << "test" << "Testing the parser" << 0.04;
    QTest::newRow("one word never earns the phrase") << "migration" << "migration" << 0.04;
    // Two tokens give 0.08 and the whole phrase adds 0.35.
    QTest::newRow("phrase in other case") << "account migration" << "Account migration was decided" << 0.08 + 0.35;
    QTest::newRow("phrase broken by two spaces") << "account migration" << "account  migration" << 0.08;
    // Six tokens would give 0.24, but their sum stops at 0.2; the phrase is added on top of that.
    QTest::newRow("token part is capped") << "alpha bravo charlie delta echo foxtrot" << "alpha bravo charlie delta echo foxtrot"
                                          << 0.2 + 0.35;
    // The query leaves no tokens, yet the phrase still counts: it is taken from the query itself
    // and not from its tokens.
    QTest::newRow("no tokens and no phrase") << "how is it" << "how is it done" << 0.35;
    QTest::newRow("nothing found") << "kubernetes" << "a text about cats" << 0.0;
}

void MemoryRetrievalRankingTest::lexicalScore()
{
    QFETCH(QString, query);
    QFETCH(QString, text);
    QFETCH(double, expected);
    // A constant weight keeps the corpus out of the sum. QCOMPARE compares doubles with a small
    // tolerance, so rounding in 0.08 + 0.35 does no harm.
    QCOMPARE(MemoryRetrievalRanker::lexicalScore(query, text, [](const QString&) { return 1.0; }), expected);
}

void MemoryRetrievalRankingTest::rankOrdersTheCorpus_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    // Zero scores are hits too, newest first.
    QTest::newRow("a phrase wins") << "account migration"
                                   << QStringList{"s-migration", "s-ci", "s-auth", "s-sidebar", "s-export"};
    // s-auth holds both words and s-ci only "tests". The others score zero and follow by age.
    QTest::newRow("a rare word outweighs a common one")
        << "keychain tests" << QStringList{"s-auth", "s-ci", "s-migration", "s-sidebar", "s-export"};
    QTest::newRow("words found inside longer words") << "project panel"
                                                     << QStringList{"s-sidebar", "s-ci", "s-auth", "s-migration", "s-export"};
    // The newer login card lacks the word, so the session can come first only through its older
    // card.
    QTest::newRow("an older card of a session counts for it")
        << "cookies" << QStringList{"s-auth", "s-ci", "s-migration", "s-sidebar", "s-export"};
    QTest::newRow("stopwords only: newest first")
        << "what was that about" << QStringList{"s-ci", "s-auth", "s-migration", "s-sidebar", "s-export"};
    QTest::newRow("the untitled card is found by its text")
        << "csv export dates" << QStringList{"s-export", "s-ci", "s-auth", "s-migration", "s-sidebar"};
}

void MemoryRetrievalRankingTest::rankOrdersTheCorpus()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    // The limit of 20 is above the five sessions, so nothing is cut off and the whole order is
    // compared.
    QCOMPARE(sessionsOf(MemoryRetrievalRanker::rank(query, corpus(), 20)), expected);
}

void MemoryRetrievalRankingTest::rankKeepsTheBestCardOfASession()
{
    // No other session mentions cookies, so the second hit has a lower score and merely fills the
    // limit.
    const auto hits = MemoryRetrievalRanker::rank("cookies", corpus(), 2);
    QCOMPARE(hits.size(), 2);
    QCOMPARE(hits[0].document.title, QStringLiteral("Login with cookies"));
    QCOMPARE(hits[0].excerpt, QStringLiteral("First attempt used cookies; dropped for tokens"));
    QVERIFY(hits[0].score > hits[1].score);
    // Equal scores: newer first, then session id.
    const QList<MemoryRetrievalDocument> ties{document("b2", 0, "x", ""), document("a1", 0, "x", ""), document("c3", 1, "x", "")};
    // a1 and b2 have the same date and are swapped by id, while c3 is a day older and comes last.
    QCOMPARE(sessionsOf(MemoryRetrievalRanker::rank("x", ties, 5)), (QStringList{"a1", "b2", "c3"}));
    // On equal scores the earlier card of a session stays.
    const QList<MemoryRetrievalDocument> sameSession{document("s", 0, "first", ""), document("s", 1, "second", "")};
    QCOMPARE(MemoryRetrievalRanker::rank("nothing", sameSession, 5).first().document.title, QStringLiteral("first"));
    // Zero or less asks for nothing and gets an empty list, not the whole corpus.
    QCOMPARE(MemoryRetrievalRanker::rank("x", corpus(), 0), QList<MemoryRetrievalRanker::Scored>{});
    QCOMPARE(MemoryRetrievalRanker::rank("x", corpus(), -1), QList<MemoryRetrievalRanker::Scored>{});
}

void MemoryRetrievalRankingTest::excerpt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    const QString filler = QString(1000, 'x');
    const QString ellipsis = QString(QChar(0x2026));
    QString middle = filler;
    // Five characters replace five, so the text stays 1000 long and the word starts at 500.
    middle.replace(500, 5, "zebra");
    QString nearEnd = filler;
    nearEnd.replace(990, 5, "zebra");

    // The line break becomes a blank and the ends are trimmed. Three blanks in a row come out as
    // two, not as one.
    QTest::newRow("short text is folded whole") << "  first line\nsecond   line  " << "zebra" << "first line second  line";
    // The window opens a third of its width before the word: 500 - 200 / 3 = 434 in whole numbers.
    // Text is cut on both sides, hence two ellipses.
    QTest::newRow("anchor in the middle") << middle << "zebra" << ellipsis + middle.mid(434, 200) + ellipsis;
    // 990 - 66 = 924 would leave just 76 characters, so the window moves back to 1000 - 200 = 800
    // and no ellipsis follows it.
    QTest::newRow("anchor near the end") << nearEnd << "Zebra" << ellipsis + nearEnd.mid(800, 200);
    QTest::newRow("no anchor") << filler << "zebra" << filler.left(200) + ellipsis;
    // "grid panel" first occurs at 613; its words alone would anchor at 301.
    const QString twice = QString(300, 'x') + " panel grid " + QString(300, 'y') + " grid panel " + filler;
    // 613 - 66 = 547 is the start of the window; anchored on the first single word it would start
    // at 301 - 66 = 235.
    QTest::newRow("the phrase anchors before its words") << twice << "grid panel" << ellipsis + twice.mid(547, 200) + ellipsis;
    // This character takes two UTF-16 code units, so a cut counted in code units could split it.
    // The text has 305 characters; the last 200 are 195 of these and "zebra".
    const QString emoji = QString("\U0001F600");
    QTest::newRow("characters, not code units")
        << emoji.repeated(300) + "zebra" << "zebra" << ellipsis + emoji.repeated(195) + "zebra";
}

void MemoryRetrievalRankingTest::excerpt()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    // The 200 is the width of the text alone; an ellipsis comes on top of it.
    QCOMPARE(MemoryRetrievalExcerpt::best(text, query, 200), expected);
}

QTEST_GUILESS_MAIN(MemoryRetrievalRankingTest)
#include "tst_MemoryRetrievalRanking.moc"
