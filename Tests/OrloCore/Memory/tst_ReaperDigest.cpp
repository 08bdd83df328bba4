/*
 * Checks how a transcript of one JSON object per line is reduced to a short text of user and
 * assistant turns, and how that text is wrapped in a prompt that asks for a hand-off. The tests
 * give ReaperDigest::make a recorded fixture or a small file written to a temporary folder,
 * together with a shared reader, a tail size in bytes and a limit on events. The result is "role:
 * text" entries joined by newlines, or nullopt when no conversation text is left. The last test
 * runs a reply through HandoffCapture, so that the prompt and the reader of its answer stay in
 * step.
 */
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/HandoffCapture.h"
#include "OrloCore/Memory/ReaperDigest.h"

#include "Support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace orlo;

namespace {

const QString recordedSession = QStringLiteral(
    "transcripts/claude/handgemacht-ai__claude-code-log/test/test_data/real_projects/-experiments-ideas/"
    "03eb5929-52b3-4b13-ada3-b93ae35806b8.jsonl");

// Builds one transcript record. Compact JSON holds no raw newline, since one inside the text is
// escaped, so the appended '\n' is the sole line break and records can be joined with +.
QByteArray line(const QString& role, const QString& text, bool sidechain = false)
{
    const QJsonObject object{{"type", role},
                             {"isSidechain", sidechain},
                             {"message", QJsonObject{{"role", role}, {"content", text}}}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

class ReaperDigestTest : public QObject {
    Q_OBJECT

private slots:
    void recordedSessionReadWhole();
    void recordedSessionTailDropsItsFirstLine();
    void realAgentSessionWithoutWhatWasSentToTheModel();
    void keepsOnlyConversationText();
    void keepsTheLastEventsAndCutsLongTexts();
    void tailStartingInsideACharacter();
    void nothingToDigest();
    void promptWrapsTheDigest();

private:
    // Shared by the test functions of this object, so each file written here needs a name of its
    // own.
    QTemporaryDir m_folder;
    ClaudeTranscriptReader m_reader;

    QString write(const QString& name, const QByteArray& contents)
    {
        const QString path = m_folder.path() + "/" + name;
        test::writeFile(path, contents);
        return path;
    }
};

void ReaperDigestTest::recordedSessionReadWhole()
{
    const auto digest = ReaperDigest::make(test::fixturePath(recordedSession), m_reader, ReaperDigest::defaultTailBytes,
                                           ReaperDigest::defaultMaxEvents);
    QVERIFY(digest);
    // Shorter than the tail: read from its start, first line kept.
    QVERIFY(digest->startsWith("user: Ok, so there's isn't much to see here"));
    // The closing entry has no newline after it: newlines stand between entries, not behind them.
    QVERIFY(digest->endsWith("\nuser: <local-command-stdout>See ya!</local-command-stdout>"));
    QVERIFY(digest->contains("\nassistant: Let me take a look at what's here.\n"));
    // Tool calls and results, thinking, progress and system lines say nothing.
    QVERIFY(!digest->contains("tool_use"));
    QVERIFY(!digest->contains("hook_progress"));
}

void ReaperDigestTest::recordedSessionTailDropsItsFirstLine()
{
    const QString path = test::fixturePath(recordedSession);
    const QByteArray contents = test::readFile(path);
    // The search starts at size - 2 to step over the newline that ends the file. It finds the one
    // before the last record, and + 1 moves to that record's first byte.
    const qsizetype lastLineStart = contents.lastIndexOf('\n', contents.size() - 2) + 1;
    // Turns a position in the file into the tail length that makes reading start there: in a file
    // of 1000 bytes, offset 900 needs a tail of 100.
    const auto tailFrom = [&](qsizetype offset) { return static_cast<quint64>(contents.size() - offset); };

    // Cut inside the line before the last: that line goes, the last stays.
    QCOMPARE(ReaperDigest::make(path, m_reader, tailFrom(lastLineStart - 10), 60),
             QStringLiteral("user: <local-command-stdout>See ya!</local-command-stdout>"));
    // Cut exactly at the last line's start: it is dropped too, leaving nothing.
    QCOMPARE(ReaperDigest::make(path, m_reader, tailFrom(lastLineStart), 60), std::nullopt);
}

void ReaperDigestTest::realAgentSessionWithoutWhatWasSentToTheModel()
{
    // The pinned Claude Code also logs what it sent the model: its system
    // prompt and system reminders, under roles "system" and "user".
    const QString path = test::fixturePath(QStringLiteral("transcripts/claude/stand-in/9dede5b9-25bf-4e48-951d-c7c2fe2c0df6.jsonl"));
    // Proves that the fixture does hold a reminder. Without it the comparison below would pass
    // even if nothing had been filtered out.
    QVERIFY(test::readFile(path).contains("<system-reminder>"));
    QCOMPARE(ReaperDigest::make(path, m_reader, ReaperDigest::defaultTailBytes, ReaperDigest::defaultMaxEvents),
             QStringLiteral("user: Set up the service\n"
                            "assistant: The service is set up.\n"
                            "user: Read the notes\n"
                            "user: [Request interrupted by user]\n"
                            "user: Say hi\n"
                            "assistant: Invalid API key \u00b7 Fix external API key"));
}

void ReaperDigestTest::keepsOnlyConversationText()
{
    // Three of the eight records survive. The side chain, the empty text, the record without a
    // message, the line that is not JSON and the "system" role each drop out without ending the
    // read.
    const QString path = write("filtered.jsonl",
                               line("user", "Please fix the login") + line("assistant", "On it")
                                   + line("assistant", "side chain work", true) + line("assistant", "")
                                   + R"({"type":"system","subtype":"turn_duration","durationMs":5})" "\n"
                                   + "not json at all\n"
                                   + line("system", "You are Claude Code") + line("assistant", "Fixed.\nTwo lines."));
    // The newline inside the last text comes back as a real one, so an entry may span several
    // lines of the digest.
    QCOMPARE(ReaperDigest::make(path, m_reader, 524288, 60),
             QStringLiteral("user: Please fix the login\nassistant: On it\nassistant: Fixed.\nTwo lines."));
}

void ReaperDigestTest::keepsTheLastEventsAndCutsLongTexts()
{
    QByteArray lines;
    // Writes 61 messages, 0 to 60, one more than the limit of 60 used below, so that just message
    // 0 has to go.
    for (int i = 0; i <= 60; ++i)
        lines += line("user", QString("message %1").arg(i));
    const QString many = write("many.jsonl", lines);
    const auto digest = ReaperDigest::make(many, m_reader, 524288, 60);
    QVERIFY(digest->startsWith("user: message 1\n"));
    QVERIFY(digest->endsWith("\nuser: message 60"));
    // 60 entries of one line each are joined by 59 newlines.
    QCOMPARE(digest->count('\n'), 59);

    // One character outside the basic plane, which QString stores as two UTF-16 units.
    const QString emoji = QString("\U0001F600");
    const QString longText = QString(499, 'a') + emoji + QString(100, 'b');
    const QString longPath = write("long.jsonl", line("assistant", longText));
    // The text is cut after 500 characters: 499 letters and the emoji, which makes 501 UTF-16
    // units. A cut at 500 units would leave half of the surrogate pair behind.
    QCOMPARE(ReaperDigest::make(longPath, m_reader, 524288, 60), "assistant: " + QString(499, 'a') + emoji);
}

void ReaperDigestTest::tailStartingInsideACharacter()
{
    const QByteArray first = line("user", "ééééé");
    const QString path = write("cut.jsonl", first + line("assistant", "ünïcode kept"));
    // QJsonDocument writes the é as the two UTF-8 bytes C3 A9, so the + 1 lands on A9, which
    // cannot begin a character.
    const qsizetype inside = first.indexOf("\xc3\xa9") + 1; // the second byte of the first é
    // indexOf gives -1 when the bytes are not found, which the + 1 turns into 0.
    QVERIFY(inside > 0);
    const quint64 tail = static_cast<quint64>(test::readFile(path).size() - inside);
    // The broken character belongs to the partial first line, which is dropped, so the multi-byte
    // text of the next record arrives whole.
    QCOMPARE(ReaperDigest::make(path, m_reader, tail, 60), QStringLiteral("assistant: ünïcode kept"));
}

void ReaperDigestTest::nothingToDigest()
{
    QCOMPARE(ReaperDigest::make(m_folder.path() + "/missing.jsonl", m_reader, 524288, 60), std::nullopt);
    QCOMPARE(ReaperDigest::make(write("empty.jsonl", ""), m_reader, 524288, 60), std::nullopt);
    // A named pipe under a transcript's name gives nothing at once.
    const QString pipe = m_folder.path() + "/pipe.jsonl";
    // Opening a pipe for reading normally blocks until a writer appears, and there is none here,
    // so a plain open would hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QCOMPARE(ReaperDigest::make(pipe, m_reader, 524288, 60), std::nullopt);
    // Both records are well formed, but one has empty text and the other is a side chain. A file
    // with records but no conversation gives nullopt, not an empty string.
    QCOMPARE(ReaperDigest::make(write("tools.jsonl", line("assistant", "", false) + line("user", "x", true)), m_reader, 524288, 60),
             std::nullopt);
}

void ReaperDigestTest::promptWrapsTheDigest()
{
    const QString prompt = ReaperPrompt::make(QString());
    QVERIFY(prompt.startsWith(ReaperPrompt::signature() + " Summarize it as a handoff.\nReply with ONLY a fenced code block "
                                                          "labeled orlo-handoff \u2014 no prose before or after \u2014 with"));
    QVERIFY(prompt.endsWith("if it is too sparse to summarize, use `next: review the transcript manually`.\n\nTRANSCRIPT TAIL:\n"));
    // The digest goes in unchanged as the very end of the prompt, behind the heading.
    QVERIFY(ReaperPrompt::make("user: hi").endsWith("TRANSCRIPT TAIL:\nuser: hi"));
    // The block the prompt asks for is one the hand-off reader takes.
    const auto reply = HandoffCapture::extract("```orlo-handoff\nobjective: x\nnext: " + ReaperPrompt::sparseFallback() + "\n```");
    // The fallback text has to survive the parser unchanged, so a change to its wording or to the
    // block format shows up here.
    QCOMPARE(reply->next, ReaperPrompt::sparseFallback());
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(ReaperDigestTest)
#include "tst_ReaperDigest.moc"
