/*
 * Parses an agent's free-text reply into a short list of suggested next steps, each a main step or
 * a tangent. Lines with a MAIN: or TANGENT: label become steps; if no line has a label, the whole
 * reply becomes one main step. The table in replies_data() pins down labels, markup, repeats and
 * the limit, and replies() runs each row with a limit of three.
 */
#include "OrloCore/Agents/DeriveNextSuggestions.h"

#include <QTest>

using namespace orlo;

using Suggestions = QList<DeriveNextSuggestion>;
// QTest stores column values by meta type, so addColumn and QFETCH need this type declared.
Q_DECLARE_METATYPE(Suggestions)

namespace {

DeriveNextSuggestion mainStep(const QString& text)
{
    return {DeriveNextSuggestion::Kind::mainThread, text, std::nullopt};
}
DeriveNextSuggestion tangent(const QString& text)
{
    return {DeriveNextSuggestion::Kind::tangent, text, std::nullopt};
}

} // namespace

class DeriveNextSuggestionsTest : public QObject {
    Q_OBJECT

private slots:
    void replies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Suggestions>("expected");
        QTest::newRow("empty") << "" << Suggestions{};
        QTest::newRow("blank") << " \n\t \r\n" << Suggestions{};
        QTest::newRow("nothing to do") << "No next step found" << Suggestions{};
        QTest::newRow("nothing to do, with a full stop") << "  No next step found.\n" << Suggestions{};
        QTest::newRow("nothing to do, lower case and loud") << "no next step found!" << Suggestions{};
        // The "nothing to do" sentence counts only when it is the whole reply, apart from outer
        // space, letter case and closing punctuation.
        QTest::newRow("the sentence and more is no label: the fallback")
            << "No next step found, but tests fail." << Suggestions{mainStep("No next step found, but tests fail.")};
        QTest::newRow("one main line, inner space folded")
            << "MAIN:   Finish  the\tparser " << Suggestions{mainStep("Finish the parser")};
        QTest::newRow("markup around labels")
            << "1. MAIN: Fix the build\n- TANGENT: Rename the flag\n## **main:** Ship it\n• tangent:  docs"
            << Suggestions{mainStep("Fix the build"), tangent("Rename the flag"), mainStep("Ship it")};
        // "ONE" repeats "one" despite the other label and letter case, and takes no place. So
        // "two" and "three" still fit in the limit of three, and "four" is dropped.
        QTest::newRow("the limit, a repeat not counting")
            << "MAIN: one\nTANGENT: ONE\nTANGENT: two\nprose in between\nTANGENT: three\nTANGENT: four"
            << Suggestions{mainStep("one"), tangent("two"), tangent("three")};
        // A label without text gives no step, and the fallback does not turn the labels themselves
        // into one.
        QTest::newRow("bare labels only") << "MAIN:\nTANGENT:   " << Suggestions{};
        QTest::newRow("unlabelled lines join")
            << "Finish the parser\n\nthen run the tests" << Suggestions{mainStep("Finish the parser then run the tests")};
        QTest::newRow("a label without its colon is none")
            << "MAIN Fix it\nMAIN - Fix it" << Suggestions{mainStep("MAIN Fix it MAIN - Fix it")};
        // The first line is no label, and since a labelled line exists the fallback is not used,
        // so that line is dropped.
        QTest::newRow("a colon after other words is none")
            << "MAIN step: fix\nTANGENT: real" << Suggestions{tangent("real")};
        QTest::newRow("two main steps stay two")
            << "MAIN: a\nMAIN: b" << Suggestions{mainStep("a"), mainStep("b")};
    }

    void replies()
    {
        QFETCH(QString, reply);
        QFETCH(Suggestions, expected);
        const Suggestions parsed = DeriveNextSuggestions::parse(reply, 3);
        QCOMPARE(parsed, expected);
        // The parser fills in kind and text only; content stays unset.
        for (const DeriveNextSuggestion& suggestion : parsed)
            QVERIFY(!suggestion.content);
    }

    void aLongUnlabelledReplyIsOneStep()
    {
        QString reply;
        // The limit counts steps, not lines: 10000 unlabelled lines are still joined into one.
        for (int i = 0; i < 10000; ++i)
            reply += QStringLiteral("line %1\n").arg(i);
        const Suggestions parsed = DeriveNextSuggestions::parse(reply, 3);
        QCOMPARE(parsed.size(), 1);
        QVERIFY(parsed.first().text.startsWith(QStringLiteral("line 0 line 1 ")));
        QVERIFY(!parsed.first().text.contains(QLatin1Char('\n')));
    }

    void ids()
    {
        // The kind is part of the id, so the same text as main step and as tangent gives two ids.
        QCOMPARE(mainStep("Fix it").id(), QStringLiteral("mainThread-Fix it"));
        QCOMPARE(tangent("Fix it").id(), QStringLiteral("tangent-Fix it"));
    }
};

QTEST_GUILESS_MAIN(DeriveNextSuggestionsTest)
#include "tst_DeriveNextSuggestions.moc"
