/*
 * Checks the rules for the cards of the break overlay and the list of feeds it offers. Rows built
 * by row() go through the static functions of BreakField, which take a card list and return a new
 * list, a jump target, an accent or a title, so a test can feed one result into the next call.
 * BreakProvider is checked apart from that, against fixed ids, paths and flags.
 */
#include "OrloCore/Overlays/BreakField.h"
#include "OrloCore/Overlays/BreakProvider.h"

#include <QTest>

using namespace orlo;
using Kind = InboxRow::Kind;

namespace {

// The project name also serves as project id and as the end of the repository path, so tests can
// tell rows apart by one short string. Session and branch stay unset unless given, which the jump
// and title tests depend on.
InboxRow row(Kind kind, const QString& project, std::optional<QString> session = std::nullopt,
             std::optional<QString> branch = std::nullopt)
{
    InboxRow r;
    r.kind = kind;
    r.projectId = project;
    r.projectName = project;
    r.repoPath = QStringLiteral("/r/") + project;
    r.sessionId = std::move(session);
    r.branch = std::move(branch);
    return r;
}

QStringList projects(const QList<InboxRow>& cards)
{
    QStringList names;
    for (const InboxRow& card : cards)
        names << card.projectName;
    return names;
}

} // namespace

// The tables in jumpAndAccent_data() use these optionals as column types, and QTest finds column
// types through Qt's meta-type system.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<orlo::BreakAccent>)

class BreakFieldTest : public QObject {
    Q_OBJECT

private slots:
    // New rows go on top in their order; a row announced again while its
    // card shows keeps the card's place and content.
    void announcing()
    {
        const InboxRow a = row(Kind::blocked, QStringLiteral("a"), QStringLiteral("sa"));
        // This row is not const because its detail is changed later to stand for a repeated
        // announcement.
        InboxRow b = row(Kind::errored, QStringLiteral("b"), QStringLiteral("sb"));
        const InboxRow c = row(Kind::checksFailed, QStringLiteral("c"));
        const InboxRow d = row(Kind::awaitingReview, QStringLiteral("d"));
        QCOMPARE(BreakField::cards({}, {}), QList<InboxRow>());
        const QList<InboxRow> first = BreakField::cards({a, b}, {c});
        QCOMPARE(projects(first), (QStringList{"a", "b", "c"}));
        b.detail = QStringLiteral("a newer reason");
        // Only d is new here, so it goes on top of a, b and c. The repeated b is not moved to the
        // front and does not appear twice.
        const QList<InboxRow> second = BreakField::cards({b, d}, first);
        QCOMPARE(projects(second), (QStringList{"d", "a", "b", "c"}));
        // Index 2 is b. Its detail is still unset, so the card shown earlier won over the newer
        // row.
        QCOMPARE(second.at(2).detail, std::nullopt);
    }

    void dismissing()
    {
        const InboxRow a = row(Kind::blocked, QStringLiteral("a"), QStringLiteral("sa"));
        const InboxRow b = row(Kind::errored, QStringLiteral("b"), QStringLiteral("sb"));
        // An id that matches no card leaves the list as it was, so a late or repeated dismissal
        // does no harm to the other cards.
        QCOMPARE(BreakField::cardsDismissing(QStringLiteral("nothing"), {a, b}), (QList<InboxRow>{a, b}));
        QCOMPARE(BreakField::cardsDismissing(b.id(), {a, b}), QList<InboxRow>{a});
        QCOMPARE(BreakField::cardsDismissing(a.id(), {a}), QList<InboxRow>());
        // Twice is once.
        QCOMPARE(BreakField::cardsDismissing(a.id(), BreakField::cardsDismissing(a.id(), {a, b})), QList<InboxRow>{b});
    }

    // The jump skips cards without a session; the edge takes the most
    // pressing kind.
    void jumpAndAccent_data()
    {
        QTest::addColumn<QList<InboxRow>>("cards");
        QTest::addColumn<std::optional<QString>>("jump");
        QTest::addColumn<std::optional<BreakAccent>>("accent");
        // The variable gives the empty value the exact column type; a bare std::nullopt streamed
        // into the row would not have it.
        const auto none = std::optional<QString>();
        QTest::newRow("none") << QList<InboxRow>() << none << std::optional<BreakAccent>();
        // The two answers come from different cards. The jump takes the first card in list order
        // that has a session, s1 of the errored row, while the accent is urgent because of the
        // blocked row further down.
        QTest::newRow("review, errored, blocked")
            << QList<InboxRow>{row(Kind::awaitingReview, QStringLiteral("r")), row(Kind::errored, QStringLiteral("e"), QStringLiteral("s1")),
                               row(Kind::blocked, QStringLiteral("b"), QStringLiteral("s2"))}
            << std::optional(QStringLiteral("s1")) << std::optional(BreakAccent::urgent);
        QTest::newRow("reviews") << QList<InboxRow>{row(Kind::awaitingReview, QStringLiteral("r")), row(Kind::awaitingReview, QStringLiteral("q"))}
                                 << none << std::optional(BreakAccent::neutral);
        // The errored card decides the accent although a review stands before it. Neither card has
        // a session, so there is nowhere to jump.
        QTest::newRow("errored and review")
            << QList<InboxRow>{row(Kind::awaitingReview, QStringLiteral("r")), row(Kind::errored, QStringLiteral("e"))} << none
            << std::optional(BreakAccent::failure);
        // Failed checks share the failure accent with errored sessions.
        QTest::newRow("checks failed") << QList<InboxRow>{row(Kind::checksFailed, QStringLiteral("c"))} << none
                                       << std::optional(BreakAccent::failure);
    }
    void jumpAndAccent()
    {
        QFETCH(QList<InboxRow>, cards);
        QFETCH(std::optional<QString>, jump);
        QFETCH(std::optional<BreakAccent>, accent);
        QCOMPARE(BreakField::jumpTarget(cards), jump);
        QCOMPARE(BreakField::edgeAccent(cards), accent);
    }

    void titles()
    {
        const auto title = [](std::optional<QString> branch) {
            return BreakField::cardTitle(row(Kind::blocked, QStringLiteral("api"), std::nullopt, std::move(branch)));
        };
        QCOMPARE(title(QStringLiteral("main")), QStringLiteral("api \u00B7 main"));
        // A branch that is set but empty is treated like no branch, so no separator is left
        // hanging after the project name.
        QCOMPARE(title(QString()), QStringLiteral("api"));
        QCOMPARE(title(std::nullopt), QStringLiteral("api"));
    }

    // The switcher's order, and which feed keeps its own place.
    void providers()
    {
        const QList<BreakProvider> all = BreakProvider::all();
        // The size is checked first because at(0) and at(1) below need both entries to exist.
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(0).id, QStringLiteral("youtube-shorts"));
        QCOMPARE(all.at(0).url.path(), QStringLiteral("/shorts"));
        QVERIFY(all.at(0).restoresPositionItself);
        QCOMPARE(all.at(1).id, QStringLiteral("instagram-reels"));
        // The paths are compared exactly, so the trailing slash here counts, as does its absence
        // in the other feed's path.
        QCOMPARE(all.at(1).url.path(), QStringLiteral("/reels/"));
        QVERIFY(!all.at(1).restoresPositionItself);
        for (const BreakProvider& provider : all)
            QCOMPARE(provider.url.scheme(), QStringLiteral("https"));
    }
};

QTEST_GUILESS_MAIN(BreakFieldTest)
#include "tst_BreakField.moc"
