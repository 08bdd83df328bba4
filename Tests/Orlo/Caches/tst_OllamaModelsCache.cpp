/*
 * Runs OllamaModelsCache against a FakeOllamaServer and checks the strings that LocalModelLaunch
 * builds. A cache test scripts the server's answers, starts it, calls refresh or beginSignIn, and
 * then runs the event loop through QSignalSpy::wait or the QTRY macros, because results land
 * asynchronously. Where the five-second limit or the end of the watch is under test, time comes
 * from an injected clock, so nothing waits for it in real time. The launch tests use no cache:
 * they parse the settings as JSON and pass the command's arguments through /bin/sh.
 */
#include "Orlo/Caches/OllamaModelsCache.h"

#include "Support/FakeOllamaServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace orlo;
using orlo::test::FakeOllamaServer;

namespace {

const QByteArray tags = R"j({"models":[{"name":"llama3.2:3b","details":{"parameter_size":"3.2B"}}]})j";
const QByteArray signedIn = R"j({"name":"ada","email":"ada@example.com"})j";
const QByteArray signedOut = R"j({"error":"unauthorized","signin_url":"https://ollama.com/connect?key=abc"})j";

// Instants are offsets from one fixed UTC time, so a clock started at at(0) and an expected
// timestamp compare equal on any machine and in any time zone.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate).addSecs(seconds);
}

} // namespace

// The local-models cache against a loopback stand-in of the model server, and
// the local-model command line read back by a real shell.
class OllamaModelsCacheTest : public QObject {
    Q_OBJECT

private slots:
    void refreshFetchesBothAtMostEveryFiveSeconds();
    void stoppedServer();
    void signInWatch();
    void signInWatchGivesUp();
    // Qt Test pairs this slot with the one below by the _data suffix: it runs first and supplies
    // the rows, and the test then runs once per row.
    void settingsCarryOnlyTheIntendedKeys_data();
    void settingsCarryOnlyTheIntendedKeys();
    void commandLine();
};

void OllamaModelsCacheTest::refreshFetchesBothAtMostEveryFiveSeconds()
{
    FakeOllamaServer server;
    server.answers.insert("/api/tags", {200, tags});
    server.answers.insert("/api/me", {200, signedIn});
    QVERIFY(server.start());
    ManualClock clock(at(0));
    OllamaModelsCache cache(clock.clock());
    QSignalSpy changed(&cache, &OllamaModelsCache::changed);

    // The second call comes while the first fetch is still in flight and must add no request,
    // which the counts of 1 below confirm.
    cache.refresh(server.host());
    cache.refresh(server.host());
    QVERIFY(cache.isInFlight());
    QVERIFY(changed.wait(5000));
    QVERIFY(!cache.isInFlight());
    QCOMPARE(server.count("/api/tags"), 1);
    QCOMPARE(server.count("/api/me"), 1);
    QCOMPARE(server.requests.last().method.isEmpty(), false);
    QVERIFY(cache.list() && cache.list()->asModels());
    QCOMPARE(cache.list()->asModels()->first().name, QString("llama3.2:3b"));
    QCOMPARE(cache.account().asSignedIn()->account.name, QString("ada"));
    QCOMPARE(cache.fetchedAt(), at(0));

    // The limit is inclusive: at 4999 ms after the fetch a refresh does nothing, and one more
    // millisecond, 5000 in all, lets it fetch again.
    clock.advance(4999);
    cache.refresh(server.host());
    QVERIFY(!cache.isInFlight());
    clock.advance(1);
    cache.refresh(server.host());
    QVERIFY(changed.wait(5000));
    QCOMPARE(server.count("/api/tags"), 2);
}

void OllamaModelsCacheTest::stoppedServer()
{
    // Listening on port 0 makes the system pick a free port, so after the close the address is
    // well formed but refuses connections.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close(); // nothing listens there now
    OllamaModelsCache cache;
    QSignalSpy changed(&cache, &OllamaModelsCache::changed);
    cache.refresh(host);
    QVERIFY(changed.wait(5000));
    // A failed fetch still publishes: the list becomes a value that says unreachable, while the
    // account stays unknown and does not turn into signed out.
    QVERIFY(cache.list()->isUnreachable());
    QVERIFY(cache.account().isUnknown());
    QVERIFY(!cache.isInFlight());
}

// The watch polls until signed in (here at the tenth poll), then makes the
// next refresh fetch at once; a second sign-in replaces the first watch.
void OllamaModelsCacheTest::signInWatch()
{
    FakeOllamaServer server;
    int polls = 0;
    // Every path other than /api/tags counts as a poll, so the account fetch of a plain refresh is
    // counted too. The first refresh therefore takes poll 1, and the watches below make polls 2 to
    // 10.
    server.respond = [&](const FakeOllamaServer::Request& request) -> FakeOllamaServer::Answer {
        if (request.path == "/api/tags")
            return {200, tags};
        ++polls;
        return polls >= 10 ? FakeOllamaServer::Answer{200, signedIn} : FakeOllamaServer::Answer{401, signedOut};
    };
    QVERIFY(server.start());
    OllamaModelsCache cache;
    cache.setSignInPollInterval(20);
    QSignalSpy changed(&cache, &OllamaModelsCache::changed);
    cache.refresh(server.host());
    QVERIFY(changed.wait(5000));
    // The 401 is a regular answer here, not a failure: its signin_url field becomes the signInURL
    // that the sign-in starts from.
    QVERIFY(cache.account().asSignedOut());
    QCOMPARE(cache.account().asSignedOut()->signInURL, QUrl("https://ollama.com/connect?key=abc"));
    QVERIFY(cache.fetchedAt());

    // The opener only records the URL, so no browser starts. It must be called within beginSignIn
    // itself, since the list is compared right after the second call without running the event
    // loop.
    QList<QUrl> opened;
    const auto open = [&](const QUrl& url) { opened.append(url); };
    const QUrl url = cache.account().asSignedOut()->signInURL.value();
    cache.beginSignIn(url, server.host(), open);
    QTRY_VERIFY_WITH_TIMEOUT(polls >= 2, 5000); // the first watch is polling
    const int pollsOfFirst = polls;
    cache.beginSignIn(url, server.host(), open);
    QCOMPARE(opened, (QList<QUrl>{url, url}));
    QTRY_VERIFY_WITH_TIMEOUT(cache.account().asSignedIn(), 10000);
    QTRY_VERIFY(!cache.isWatchingSignIn());
    // Exactly 10 shows that polling ended with the first signed-in answer; another poll by either
    // watch would push the count past it.
    QCOMPARE(polls, 10);
    QVERIFY(pollsOfFirst >= 2);
    QVERIFY(!cache.fetchedAt()); // the next refresh fetches at once
    // Without the cleared fetch time, this refresh could fall within five seconds of the first one
    // and send nothing.
    const int tagsBefore = server.count("/api/tags");
    cache.refresh(server.host());
    QVERIFY(changed.wait(5000));
    QCOMPARE(server.count("/api/tags"), tagsBefore + 1);
    // 100 ms is five poll intervals of 20 ms, long enough for a watch that was still alive to
    // raise the count above 11.
    QTest::qWait(100);
    QCOMPARE(polls, 11); // the refresh's own account fetch; the watch is over
}

// Polls run every 5 ms of real time while the watch's age is measured on the injected clock, so
// the 300-second limit is reached within a fraction of a second.
void OllamaModelsCacheTest::signInWatchGivesUp()
{
    FakeOllamaServer server;
    server.answers.insert("/api/me", {401, signedOut});
    QVERIFY(server.start());
    OllamaModelsCache cache;
    cache.setSignInPollInterval(5);
    // Every reading of the injected clock is 40 seconds later: the poll that
    // reads 320 seconds is the first at or past 300 and the last.
    auto seconds = std::make_shared<qint64>(0);
    // The counter sits behind a shared pointer so that copies of this clock advance the same time,
    // and it stays alive as long as a copy does.
    cache.beginSignIn(QUrl("https://ollama.com/connect"), server.host(), {}, [seconds] {
        const QDateTime now = at(*seconds);
        *seconds += 40;
        return now;
    });
    QTRY_VERIFY_WITH_TIMEOUT(!cache.isWatchingSignIn(), 10000);
    // The start reads 0 and the polls read 40, 80 and so on up to 320, which makes 320 / 40 = 8
    // requests.
    QCOMPARE(server.count("/api/me"), 8);
    QVERIFY(cache.account().asSignedOut());
}

void OllamaModelsCacheTest::settingsCarryOnlyTheIntendedKeys_data()
{
    QTest::addColumn<QString>("model");
    QTest::newRow("plain") << "qwen3-coder:30b";
    // Pasted in without escaping, this name would end its string and add a key of its own; the
    // next row would close both objects early.
    QTest::newRow("quote and key") << R"j(m","ANTHROPIC_API_KEY":"x)j";
    QTest::newRow("closing braces") << R"j(m"}},"extra":{"a":"b)j";
    // Escaping the quotes but not the backslashes would turn \" into \\", which ends the string,
    // so both need escaping.
    QTest::newRow("backslash") << R"j(m\",\"k\":\"v)j";
    QTest::newRow("single quote") << "it's";
    // JSON allows no raw control characters inside a string, so these must be escaped in the
    // settings, yet reach the shell unchanged in the model argument.
    QTest::newRow("control characters") << QString("m\n\t\x01");
    QTest::newRow("non-ASCII") << "modèle/日本";
}

// A model name from the server, whatever it holds, is one string value of the
// settings: the JSON parses to exactly the six intended keys.
void OllamaModelsCacheTest::settingsCarryOnlyTheIntendedKeys()
{
    QFETCH(QString, model);
    const QString settings = LocalModelLaunch::settingsJSON("127.0.0.1:11434", model);
    // The settings are compact JSON: a space can come only from the model name.
    QVERIFY(!settings.contains(' ') || model.contains(' '));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(settings.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.object().keys(), QStringList{"env"});
    const QJsonObject env = document.object().value("env").toObject();
    // QJsonObject returns its keys sorted, so this list has to be alphabetical whatever order the
    // text uses.
    QCOMPARE(env.keys(), (QStringList{"ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_BASE_URL", "ANTHROPIC_DEFAULT_HAIKU_MODEL",
                                      "ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL",
                                      "CLAUDE_CODE_SUBAGENT_MODEL"}));
    for (const char* key : {"ANTHROPIC_DEFAULT_HAIKU_MODEL", "ANTHROPIC_DEFAULT_OPUS_MODEL",
                               "ANTHROPIC_DEFAULT_SONNET_MODEL", "CLAUDE_CODE_SUBAGENT_MODEL"})
        QCOMPARE(env.value(key).toString(), model);
    QCOMPARE(env.value("ANTHROPIC_BASE_URL").toString(), QString("http://127.0.0.1:11434"));
    QCOMPARE(env.value("ANTHROPIC_AUTH_TOKEN").toString().size(), 6);

    // The whole command read back by a shell gives the model and the settings
    // as single words.
    const QString line = LocalModelLaunch::command(AgentID::claudeCode, model, "127.0.0.1:11434", false);
    QProcess shell;
    // The 20 characters of "ollama launch claude" are cut off and the rest becomes the shell's
    // positional parameters. The -- after set keeps --model from being read as an option of set.
    // Each word is printed with a NUL behind it, a byte no argument can contain, so the row with a
    // newline still splits correctly.
    shell.start("/bin/sh", {"-c", "set -- " + line.mid(QString("ollama launch claude").size()) + "; for a; do printf '%s\\0' \"$a\"; done"});
    QVERIFY(shell.waitForFinished(5000));
    const QList<QByteArray> words = shell.readAllStandardOutput().split('\0');
    // Five words, each ended by a NUL, split into six pieces, the last one empty.
    QCOMPARE(words.size(), 6); // --model, model, --, --settings, settings, ""
    QCOMPARE(QString::fromUtf8(words[0]), QString("--model"));
    QCOMPARE(QString::fromUtf8(words[1]), model);
    QCOMPARE(QString::fromUtf8(words[2]), QString("--"));
    QCOMPARE(QString::fromUtf8(words[4]), settings);
}

void OllamaModelsCacheTest::commandLine()
{
    const QString settings = LocalModelLaunch::settingsJSON("127.0.0.1:11434", "it's");
    // A single-quoted shell string cannot hold a single quote, so it's becomes 'it' followed by \'
    // and 's': close, escaped quote, reopen.
    QCOMPARE(LocalModelLaunch::command(AgentID::claudeCode, "it's", "127.0.0.1:11434", false),
             "ollama launch claude --model 'it'\\''s' -- --settings " + LocalModelLaunch::quoted(settings));
    // JSON leaves the apostrophe as it is, so the settings need the same shell quoting as the
    // model name.
    QVERIFY(LocalModelLaunch::quoted(settings).contains("'\\''"));
    QCOMPARE(LocalModelLaunch::command(AgentID::codex, "m", "h:1", true),
             "ollama launch codex --model 'm' --yes -- --settings " + LocalModelLaunch::quoted(LocalModelLaunch::settingsJSON("h:1", "m")));
    // Parsing would hide the order of the keys; these two checks pin the raw text, with the token
    // first and the subagent model last.
    const QString head = R"j({"env":{"ANTHROPIC_AUTH_TOKEN":")j";
    const QString tail = R"j("CLAUDE_CODE_SUBAGENT_MODEL":"it's"}})j";
    QVERIFY(settings.startsWith(head));
    QVERIFY(settings.endsWith(tail));
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// below for the program to link.
QTEST_MAIN(OllamaModelsCacheTest)
#include "tst_OllamaModelsCache.moc"
