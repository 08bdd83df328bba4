// How memory cards are titled, quoted and attributed, and which panel a
// card's Resume wakes.

#include "Orlo/UI/Memory/MemoryRailPresentation.h"
#include "Orlo/UI/Memory/MemoryResume.h"

#include <QtTest>

using namespace orlo;
using OptionalText = std::optional<QString>;

// Registers the optional string with Qt's meta-type system, through which addColumn and QFETCH
// look up and check a column's type.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Sets the four texts the presentation functions choose between; ids are fixed and the remaining
// fields keep their defaults.
MemoryCardRecord card(OptionalText title, OptionalText objective, OptionalText status, OptionalText next)
{
    MemoryCardRecord record;
    record.id = QStringLiteral("c1");
    record.sessionId = QStringLiteral("s1");
    record.title = std::move(title);
    record.objective = std::move(objective);
    record.status = std::move(status);
    record.next = std::move(next);
    return record;
}

// An absent field. It differs from OptionalText(""), which is present but empty, and several rows
// below turn on that difference.
const OptionalText none;

} // namespace

// Qt Test runs a slot named with _data first, then calls its partner once per row, so column names
// and types must match the QFETCH lines.
class MemoryPresentationTest : public QObject {
    Q_OBJECT

private slots:
    void spineTitle_data()
    {
        QTest::addColumn<OptionalText>("title");
        QTest::addColumn<OptionalText>("objective");
        QTest::addColumn<OptionalText>("status");
        QTest::addColumn<OptionalText>("next");
        QTest::addColumn<QString>("expected");
        // A title of whitespace alone counts as missing: " \n " trims to nothing, so the objective
        // "Ship" is used.
        QTest::newRow("blank title falls to the objective") << OptionalText(" \n ") << OptionalText("Ship") << none << none << "Ship";
        QTest::newRow("title trimmed") << OptionalText("  Fix the build \n") << OptionalText("x") << none << none
                                       << "Fix the build";
        // The objective only has to be present. An empty one is taken as it stands, giving ""
        // although the status "s" is there.
        QTest::newRow("empty objective stops the search") << none << OptionalText("") << OptionalText("s")
                                                          << OptionalText("n") << "";
        // Trimming belongs to the title alone; a status standing in for it keeps its spaces.
        QTest::newRow("status untrimmed") << none << none << OptionalText(" half done ") << none << " half done ";
        QTest::newRow("nothing at all") << none << none << none << none << "Untitled card";
    }

    void spineTitle()
    {
        QFETCH(OptionalText, title);
        QFETCH(OptionalText, objective);
        QFETCH(OptionalText, status);
        QFETCH(OptionalText, next);
        QFETCH(QString, expected);
        QCOMPARE(MemoryRailPresentation::spineTitle(card(title, objective, status, next)), expected);
    }

    void restingQuote_data()
    {
        QTest::addColumn<OptionalText>("objective");
        QTest::addColumn<OptionalText>("next");
        QTest::addColumn<bool>("speaksForRow");
        QTest::addColumn<OptionalText>("expected");
        QTest::newRow("next step under the objective") << OptionalText("Ship") << OptionalText("Run the tests") << false
                                                       << OptionalText("Run the tests");
        // Without title, objective or status the next step already serves as the title, so quoting
        // it would show it twice.
        QTest::newRow("next step that is the title") << none << OptionalText("Run the tests") << false << none;
        // Only an empty string suppresses the quote; the text is neither trimmed nor tested for
        // blanks.
        QTest::newRow("spaces are a quote") << OptionalText("Ship") << OptionalText("   ") << false << OptionalText("   ");
        QTest::newRow("empty next") << OptionalText("Ship") << OptionalText("") << false << none;
        QTest::newRow("speaks for a visible row") << OptionalText("Ship") << OptionalText("Run") << true << none;
    }

    void restingQuote()
    {
        QFETCH(OptionalText, objective);
        QFETCH(OptionalText, next);
        QFETCH(bool, speaksForRow);
        QFETCH(OptionalText, expected);
        // Title and status stay absent, so the objective alone decides whether the next step is
        // already used as the title.
        const RailSpine spine{card(none, objective, none, next), true, speaksForRow};
        QCOMPARE(MemoryRailPresentation::restingQuote(spine), expected);
    }

    // Every author's line: a card is never claimed by the user unless the
    // user wrote it.
    void provenanceLine_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<OptionalText>("model");
        QTest::addColumn<QString>("expected");
        QTest::newRow("agent with model") << "agent" << OptionalText("opus") << "Written by the session's own agent (opus) \u2014 unverified self-report";
        // An empty model still counts as given and leaves bare parentheses; only an absent one
        // drops them.
        QTest::newRow("agent, empty model") << "agent" << OptionalText("") << "Written by the session's own agent () \u2014 unverified self-report";
        QTest::newRow("agent without model") << "agent" << none << "Written by the session's own agent \u2014 unverified self-report";
        QTest::newRow("reaper, model not shown") << "orlo-reaper" << OptionalText("opus")
                                                 << "Written by the Orlo reaper from the transcript \u2014 unverified self-report";
        QTest::newRow("refresh pass") << "orlo-refresh" << none << "Written by Orlo at your request \u2014 unverified";
        QTest::newRow("user") << "user" << OptionalText("opus") << "Written by you";
        // Author names are matched with case, so "Agent" gets the same line as "user".
        QTest::newRow("capital A is not the agent") << "Agent" << none << "Written by you";
    }

    void provenanceLine()
    {
        QFETCH(QString, author);
        QFETCH(OptionalText, model);
        QFETCH(QString, expected);
        QCOMPARE(MemoryRailPresentation::provenanceLine(author, model), expected);
    }

    void wakePanel()
    {
        using P = MemoryResume::PanelCandidate;
        // The first three candidates each miss one condition: no session, another session, a false
        // flag. The last two both qualify for s1, so list order decides between them.
        const QList<P> panels{{"unbound", std::nullopt, true},
                              {"other", QString("s2"), true},
                              {"stale", QString("s1"), false},
                              {"first", QString("s1"), true},
                              {"second", QString("s1"), true}};
        QCOMPARE(MemoryResume::wakePanelId("s1", panels), OptionalText("first"));
        // No panel has s3, and the unbound one is not taken as a substitute.
        QCOMPARE(MemoryResume::wakePanelId("s3", panels), none);
        QCOMPARE(MemoryResume::wakePanelId("s1", {}), none);
    }
};

// No widget is created here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(MemoryPresentationTest)
#include "tst_MemoryPresentation.moc"
