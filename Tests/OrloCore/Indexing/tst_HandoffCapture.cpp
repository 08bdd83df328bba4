/*
 * Checks how HandoffCapture reads a handoff note from fenced orlo-handoff blocks in a longer text.
 * The table gives one text per row with the outcome it should produce: a note, an explicit
 * statement that there is nothing to hand off, or no outcome at all. The last block that yields an
 * outcome wins, and a block that yields none leaves the earlier outcome standing. A separate test
 * covers extract(), which reduces the same outcome to a note or nothing.
 */
#include "OrloCore/Indexing/HandoffCapture.h"

#include <QTest>

using namespace orlo;

// Lets QVariant hold the optional, which addColumn and QFETCH need. It has to stand at global
// scope and before its first use.
Q_DECLARE_METATYPE(std::optional<HandoffOutcome>)

namespace {

// Sets the one key a block cannot do without: the rows below show that a block with a missing or
// blank next gives no note.
HandoffNote noteWith(QString next)
{
    HandoffNote note;
    note.next = std::move(next);
    return note;
}

// Puts both fences on lines of their own. Rows about malformed fences write their text out by hand
// instead.
QString block(const QString& body) { return QStringLiteral("```orlo-handoff\n") + body + QStringLiteral("\n```"); }

} // namespace

class HandoffCaptureTest : public QObject {
    Q_OBJECT

private slots:
    void outcome_data();
    void outcome();
    void extractFollowsTheLastOutcome();
};

void HandoffCaptureTest::outcome_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<HandoffOutcome>>("expected");

    // An empty optional means no outcome was found. It differs from nothing, a found outcome that
    // says there is nothing to hand off.
    const std::optional<HandoffOutcome> none;
    const auto note = [](HandoffNote value) { return std::optional<HandoffOutcome>(HandoffOutcome::note(std::move(value))); };
    const auto nothing = std::optional<HandoffOutcome>(HandoffOutcome::nothing());

    HandoffNote full = noteWith("run the tests");
    full.status = "half done";
    full.gotchas = "flaky CI";
    full.objective = "fix login";
    full.decisions = "use tokens\nno cookies";
    full.touched = "src/a.cpp\nsrc/b.cpp";
    // The second lines of decisions and touched carry no key, so they are joined to the value
    // above with a newline.
    QTest::newRow("prose around a full block")
        << "Done for today.\n" + block("status: half done\nnext: run the tests\ngotchas: flaky CI\nobjective: fix login\n"
                                       "decisions: use tokens\nno cookies\ntouched: src/a.cpp\nsrc/b.cpp")
               + "\nBye."
        << note(full);

    HandoffNote spaced = noteWith("ship it");
    spaced.status = "green";
    // Keys match in any letter case with blanks around them, a no-break space included, and values
    // are trimmed.
    QTest::newRow("key case and blanks") << block("  NEXT \t:   ship it  \n\u00A0Status:green") << note(spaced);

    HandoffNote continued = noteWith("go");
    continued.objective = "a\nb";
    continued.status = "c";
    QTest::newRow("continuation lines") << block("objective: a\nb\nstatus: c\nnext: go") << note(continued);
    // The value after the colon is empty and the continuation adds a newline and its line, hence
    // the leading newline in the expected note.
    QTest::newRow("value begun on the next line") << block("next:\nrun the tests") << note(noteWith("\nrun the tests"));
    QTest::newRow("a key given again replaces its continuation")
        << block("next: first\nmore of first\nnext: second") << note(noteWith("second"));
    // A colon alone does not make a key: "touched files" and "https" are not known keys, so both
    // lines continue next.
    QTest::newRow("unknown key after next is continued")
        << block("next: go\ntouched files: a.txt\nhttps://example.com") << note(noteWith("go\ntouched files: a.txt\nhttps://example.com"));
    QTest::newRow("unknown key before any known key is dropped") << block("touched files: a.txt\nnext: go") << note(noteWith("go"));
    QTest::newRow("list item and emphasis are not keys")
        << block("next: go\n- status: x\n**gotchas**: y") << note(noteWith("go\n- status: x\n**gotchas**: y"));

    QTest::newRow("no next") << block("status: a\nobjective: b") << none;
    QTest::newRow("empty next") << block("next:   \nstatus: a") << none;
    QTest::newRow("a block without next keeps the earlier outcome")
        << block("next: one") + "\n" + block("status: only") << note(noteWith("one"));
    QTest::newRow("sentinel in any case") << block("\n  Nothing To Hand Off  \n") << nothing;
    QTest::newRow("sentinel with a full stop") << block("nothing to hand off.") << none;
    // The sentinel counts when it is the whole content of a block. Here another line follows, so
    // it is an ordinary line before the first key and is dropped.
    QTest::newRow("sentinel with another line is a note")
        << block("nothing to hand off\nnext: go") << note(noteWith("go"));
    QTest::newRow("note then nothing") << block("next: one") + "\n" + block("nothing to hand off") << nothing;
    QTest::newRow("nothing then note") << block("nothing to hand off") + "\n" + block("next: one") << note(noteWith("one"));

    QTest::newRow("never closed") << "```orlo-handoff\nnext: go\n" << none;
    QTest::newRow("four backticks do not close") << "```orlo-handoff\nnext: go\n````" << none;
    QTest::newRow("backticks with text do not close") << "```orlo-handoff\nnext: go\n```js" << none;
    // Blanks and tabs around a fence are allowed, while the rows after this one show that the
    // label must follow the backticks directly and in lower case.
    QTest::newRow("fences with blanks around") << " \t```orlo-handoff \nnext: go\n\t```  " << note(noteWith("go"));
    QTest::newRow("label in other case") << "```Orlo-Handoff\nnext: go\n```" << none;
    QTest::newRow("blank before the label") << "``` orlo-handoff\nnext: go\n```" << none;
    QTest::newRow("carriage-return line ends") << "```orlo-handoff\r\nnext: go\r\n```\r\n" << none;
    QTest::newRow("empty block") << "```orlo-handoff\n```" << none;
    // An opening fence inside a block does not start a new one. It comes before any key and is
    // dropped like other such lines.
    QTest::newRow("a second opening fence is a line of the block")
        << "```orlo-handoff\n```orlo-handoff\nnext: go\n```" << note(noteWith("go"));
}

void HandoffCaptureTest::outcome()
{
    QFETCH(QString, text);
    QFETCH(std::optional<HandoffOutcome>, expected);
    QCOMPARE(HandoffCapture::outcome(text), expected);
}

// extract() returns nullopt both for an explicit nothing and for a text without a block, so a
// caller that must tell the two apart needs outcome(). A later nothing also cancels an earlier
// note.
void HandoffCaptureTest::extractFollowsTheLastOutcome()
{
    const QString note = block("next: one");
    const QString nothing = block("nothing to hand off");
    QCOMPARE(HandoffCapture::extract(note + "\n" + nothing), std::nullopt);
    QCOMPARE(HandoffCapture::extract(nothing + "\n" + note), noteWith("one"));
    QCOMPARE(HandoffCapture::extract("no block at all"), std::nullopt);
    QCOMPARE(HandoffCapture::nothingSentinel(), QStringLiteral("nothing to hand off"));
}

QTEST_GUILESS_MAIN(HandoffCaptureTest)
#include "tst_HandoffCapture.moc"
