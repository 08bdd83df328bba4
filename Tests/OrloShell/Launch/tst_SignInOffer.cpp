/*
 * Checks when an agent panel that has ended should offer a sign-in, when its run proves that the
 * login works, and how the files behind this are read. The screen tests build a panel with
 * agentPanel and hand it to SignInOffer with the text on screen and, for offers and proofs, an
 * exit. The file tests work in a fresh temporary folder, where a missing, malformed or irregular
 * file must give an empty ledger or no refresh time. The tests share no state, so each can run
 * alone.
 */
#include "Support/PlantedFile.h"
#include "Support/TestSupport.h"
#include "OrloShell/Launch/LoginFailureFile.h"
#include "OrloShell/Launch/SignInOffer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using orlo::test::writeFile;

using namespace orlo;

namespace {

// Builds a panel that qualifies for the agent's own login: the backend is the agent's own, and
// launchOverride and modelId stay unset. Tests change one thing from here, so a different answer
// comes from that change. Agents other than Codex get the Anthropic backend.
Panel agentPanel(AgentID agent = AgentID::claudeCode)
{
    Panel panel;
    panel.id = "P1";
    panel.kind = PanelKind::agent;
    panel.agentId = agent;
    panel.backendId = agent == AgentID::codex ? BackendID::openAI() : BackendID::anthropic();
    return panel;
}

} // namespace

class SignInOfferTest : public QObject {
    Q_OBJECT

private slots:
    void offersAndProofs_data();
    void offersAndProofs();
    void panelsThatNeverQualify_data();
    void panelsThatNeverQualify();
    void onlyTheLastEightNonBlankLinesCount();
    void theNewestStatusLineDecides_data();
    void theNewestStatusLineDecides();
    void ledgerFile();
    void codexLastRefresh_data();
    void codexLastRefresh();
    void filesThatAreNoFiles_data();
    void filesThatAreNoFiles();
};

void SignInOfferTest::offersAndProofs_data()
{
    QTest::addColumn<int>("code"); // -1000: none
    QTest::addColumn<double>("ranFor");
    QTest::addColumn<bool>("authScreen");
    QTest::addColumn<bool>("offer");
    QTest::addColumn<bool>("proves");

    // After 3.0 a failure on screen leads to an offer unless the code is 0; after 1.5 it does so
    // even with code 0. A proof needs the longer run and no failure on screen, but not code 0:
    // code 1 after 3.0 still counts.
    QTest::newRow("clean run, no failure") << 0 << 3.0 << false << false << true;
    QTest::newRow("clean run, failure on screen") << 0 << 3.0 << true << false << false;
    QTest::newRow("failed run with failure") << 1 << 3.0 << true << true << false;
    QTest::newRow("failed run without failure") << 1 << 3.0 << false << false << true;
    QTest::newRow("no code, failure") << -1000 << 3.0 << true << true << false;
    QTest::newRow("quick clean exit with failure") << 0 << 1.5 << true << true << false;
    QTest::newRow("quick exit without failure") << 1 << 1.5 << false << false << false;
}

void SignInOfferTest::offersAndProofs()
{
    QFETCH(int, code);
    QFETCH(double, ranFor);
    QFETCH(bool, authScreen);
    QFETCH(bool, offer);
    QFETCH(bool, proves);

    const QString screen = authScreen ? "Welcome\n\nError\nPlease run /login\n" : "Welcome\nAll done\n";
    // An int column cannot hold a missing code, so -1000 from the table becomes nullopt here.
    const PanelExit exit{code == -1000 ? std::nullopt : std::optional<qint32>(code), ranFor};
    QCOMPARE(SignInOffer::shouldOffer(agentPanel(), exit, screen), offer);
    QCOMPARE(SignInOffer::provesLoginWorks(agentPanel(), exit, screen), proves);
}

void SignInOfferTest::panelsThatNeverQualify_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("shell panel") << "shell";
    QTest::newRow("launch override") << "override";
    QTest::newRow("chosen model") << "model";
    QTest::newRow("local model server") << "ollama";
}

// Changes one field of a qualifying panel per row, then tries an exit that speaks for an offer
// (failure on screen) and one that speaks for a proof (10 seconds, no failure). The answer must be
// no each time.
void SignInOfferTest::panelsThatNeverQualify()
{
    QFETCH(QString, change);
    Panel panel = agentPanel();
    // A word not named here falls through to the Ollama backend, so a new kind of change needs its
    // own branch.
    if (change == "shell")
        panel.kind = PanelKind::shell;
    else if (change == "override")
        panel.launchOverride = "claude";
    else if (change == "model")
        panel.modelId = "opus";
    else
        panel.backendId = BackendID::ollama(BackendID::defaultOllamaHost());
    QVERIFY(!SignInOffer::usesOwnLogin(panel));
    QVERIFY(!SignInOffer::shouldOffer(panel, PanelExit{1, 1.0}, "Please run /login"));
    QVERIFY(!SignInOffer::provesLoginWorks(panel, PanelExit{0, 10.0}, "fine"));
}

void SignInOfferTest::onlyTheLastEightNonBlankLinesCount()
{
    // Each round adds one filled line and two blank ones. That makes 25 lines, nine of them
    // non-blank, with the sign-in text ninth from the end, just outside the eight.
    QStringList lines{"Please run /login"};
    for (int i = 0; i < 8; ++i)
        lines << QString("line %1").arg(i) << "   " << "";
    const QString scrolledAway = lines.join('\n');
    QVERIFY(!SignInOffer::showsAuthFailure(agentPanel(), scrolledAway));
    // Blank lines do not use up the eight: with seven others it still counts.
    QStringList seven{"Please run /login"};
    // One round fewer leaves eight non-blank lines among 22, so the sign-in text is the last one
    // that still counts. Joining with \r\n also checks that Windows line ends do not upset the
    // count.
    for (int i = 0; i < 7; ++i)
        seven << QString("line %1").arg(i) << " \t" << "";
    QVERIFY(SignInOffer::showsAuthFailure(agentPanel(), seven.join("\r\n")));
    // Codex uses its own patterns.
    QVERIFY(SignInOffer::showsAuthFailure(agentPanel(AgentID::codex), "Your refresh token expired\u2028please sign in again"));
    // This text counts for Claude Code, so the patterns must be picked by the panel's agent.
    QVERIFY(!SignInOffer::showsAuthFailure(agentPanel(AgentID::codex), "Please run /login"));
    QVERIFY(!SignInOffer::showsAuthFailure(agentPanel(), ""));
}

// Screens recorded from the real agents: the newest status line decides
// between a sign-in failure and a rate limit.
void SignInOfferTest::theNewestStatusLineDecides_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<AgentID>("agent");
    QTest::addColumn<bool>("failed");
    QTest::newRow("Codex: 401, then 429") << "codex/rate-limit.txt" << AgentID::codex << false;
    QTest::newRow("Codex: 401") << "codex/sign-in-failed.txt" << AgentID::codex << true;
    QTest::newRow("Claude Code: 429 retrying") << "claude-code/rate-limit-retrying.txt" << AgentID::claudeCode << false;
    QTest::newRow("Claude Code: 401") << "claude-code/sign-in-failed.txt" << AgentID::claudeCode << true;
    // A turn ended on another error is no failed sign-in.
    for (const char* file : {"server-error.txt", "bad-request.txt", "connection-dropped.txt"}) {
        QTest::addRow("Codex: %s", file) << QString("codex/") + file << AgentID::codex << false;
        QTest::addRow("Claude Code: %s", file) << QString("claude-code/") + file << AgentID::claudeCode << false;
    }
}

// Compares the verdict on a recorded screen with the row. Codex screens without a sign-in failure,
// both the rate limit and the other errors, are then checked again with a 401 line added at the
// end, which must reverse the verdict.
void SignInOfferTest::theNewestStatusLineDecides()
{
    QFETCH(QString, fixture);
    QFETCH(AgentID, agent);
    QFETCH(bool, failed);
    const QString screen = QString::fromUtf8(test::readFile(test::fixturePath("screens/" + fixture)));
    // An empty screen shows no failure, so without this check an empty fixture would pass each row
    // that expects false.
    QVERIFY(!screen.isEmpty());
    QCOMPARE(SignInOffer::showsAuthFailure(agentPanel(agent), screen), failed);
    // A 401 after the rate limit is a sign-in failure again.
    if (agent == AgentID::codex && !failed)
        QVERIFY(SignInOffer::showsAuthFailure(agentPanel(agent), screen + "\n\u25A0 unexpected status 401 Unauthorized"));
}

void SignInOfferTest::ledgerFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("login-failures.json");
    QCOMPARE(LoginFailureFile::load(path), LoginFailureLedger{});
    QVERIFY(!QFile::exists(path));

    LoginFailureLedger ledger;
    const QDateTime at = QDateTime::fromString("2025-03-04T09:15:27Z", Qt::ISODate);
    ledger.record(LoginKey{AgentID::codex, QString("/home/ann/.orlo/identities/work/codex")}, at, "P1");
    QVERIFY(LoginFailureFile::save(ledger, path).ok());
    QCOMPARE(LoginFailureFile::load(path), ledger);

    // A folder that does not exist is not created.
    const QString nowhere = dir.filePath("missing/login-failures.json");
    QVERIFY(!LoginFailureFile::save(ledger, nowhere).ok());
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));

    // An entry naming an unknown agent: the whole file reads as empty and is
    // left untouched until the next save.
    const QByteArray unknown = R"({"failures":[{"failure":{"failedAt":"2025-03-04T09:15:27Z","panelId":"P"},"key":{"agentId":"gemini"}}]})";
    // Replaces the good ledger saved above, so the empty result must come from rejecting this
    // content and not from a missing file.
    writeFile(path, unknown);
    QCOMPARE(LoginFailureFile::load(path), LoginFailureLedger{});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), unknown);
    QCOMPARE(LoginFailureFile::load(dir.path()), LoginFailureLedger{});
}

void SignInOfferTest::codexLastRefresh_data()
{
    QTest::addColumn<QByteArray>("auth"); // empty: no file
    QTest::addColumn<QString>("expected"); // empty: none

    // Expected values use UTC with milliseconds, the form the test prints, so a time without a
    // fraction ends in .000.
    QTest::newRow("with a fraction") << QByteArray(R"({"last_refresh":"2025-03-04T09:15:27.123Z","tokens":{}})") << "2025-03-04T09:15:27.123Z";
    QTest::newRow("without a fraction") << QByteArray(R"({"last_refresh":"2025-03-04T09:15:27Z"})") << "2025-03-04T09:15:27.000Z";
    QTest::newRow("a number") << QByteArray(R"({"last_refresh":1741079727})") << QString();
    QTest::newRow("null") << QByteArray(R"({"last_refresh":null})") << QString();
    QTest::newRow("not JSON") << QByteArray("last_refresh=yesterday") << QString();
    QTest::newRow("not a date") << QByteArray(R"({"last_refresh":"yesterday"})") << QString();
    QTest::newRow("no file") << QByteArray() << QString();
}

// Writes auth.json only if the row has content, then passes the folder, not the file, to
// codexLastRefresh. Bad JSON, a value of the wrong type and an unreadable date must all give no
// time.
void SignInOfferTest::codexLastRefresh()
{
    QFETCH(QByteArray, auth);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    if (!auth.isEmpty())
        writeFile(dir.filePath("auth.json"), auth);
    const auto refreshed = LoginFailureFile::codexLastRefresh(dir.path());
    if (expected.isEmpty())
        QVERIFY(!refreshed);
    else
        QCOMPARE(refreshed->toUTC().toString(Qt::ISODateWithMs), expected);
}

// The ledger and Codex's auth.json are read only as regular files: a FIFO
// nobody writes to, or a link to /dev/zero, gives the empty ledger and no
// refresh time at once, with nothing read from it.
void SignInOfferTest::filesThatAreNoFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    for (const char* file : {"login-failures.json", "auth.json"}) {
        QTest::addRow("%s: FIFO", file) << file << "fifo";
        QTest::addRow("%s: link to /dev/zero", file) << file << "zero";
    }
}

// Plants one of the two files and leaves the other missing, then runs both readers. Each row thus
// tests the planted kind on its own reader, while the other reader finds no file.
void SignInOfferTest::filesThatAreNoFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QVERIFY(test::plant(kind, path));
    LoginFailureLedger ledger;
    std::optional<QDateTime> refreshed;
    const bool ended = test::endsByItself(path, [&] {
        ledger = LoginFailureFile::load(dir.filePath("login-failures.json"));
        refreshed = LoginFailureFile::codexLastRefresh(dir.path());
    });
    QVERIFY2(ended, "the reader waited on the FIFO or read the device without end");
    QCOMPARE(ledger, LoginFailureLedger{});
    QVERIFY(!refreshed);
}

// Runs the slots on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(SignInOfferTest)
#include "tst_SignInOffer.moc"
