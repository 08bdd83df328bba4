/*
 * Checks how an account's e-mail address is read for Claude Code and Codex: from a JSON account
 * file, or from the payload of an ID token kept inside one. Table rows supply file text or a
 * token, and each data-driven test writes that text into a fresh temporary folder, or passes the
 * token directly, and compares an optional string. A missing value and an empty string are
 * different results throughout. The home folder lookups depend on HOME being redirected before any
 * other test runs.
 */
#include "OrloShell/Accounts/AccountIdentityReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;

// Lets QTest store an optional string in a data column, so a row can expect "no address" as
// something distinct from an address that is empty.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Creates the parent folders first, because QFile does not create them. A failed open or a short
// write gives false, so callers wrap the call in QVERIFY. The file closes when the function
// returns, which flushes the data before any reader opens it.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QString dataDir(const QString& name)
{
    return QStringLiteral(ORLO_TEST_DATA_DIR) + "/Probes/" + name;
}

// A token with a fake signature whose payload is the given JSON.
QString token(const QByteArray& payload)
{
    // The payload is the middle of three pieces separated by dots. It uses the URL alphabet
    // without "=" padding, so the reader has to restore the padding itself before or while
    // decoding.
    return "eyJhbGciOiJub25lIn0."
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + ".FAKE-SIGNATURE";
}

} // namespace

class AccountIdentityReaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void claudeAccountFile_data();
    void claudeAccountFile();
    void codexAuthFile_data();
    void codexAuthFile();
    void tokenClaim_data();
    void tokenClaim();
    void homeFilesAndRecordedFiles();

private:
    QTemporaryDir m_home;
};

// HOME is changed for the whole process, so a lookup without a configuration folder ends in the
// temporary folder and not in the home of whoever runs the test. The folder is a member, so it
// outlives every test in the class.
void AccountIdentityReaderTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
}

void AccountIdentityReaderTest::claudeAccountFile_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("address") << QByteArray(R"({"oauthAccount":{"emailAddress":"a@example.com"},"projects":5})")
                             << std::optional<QString>("a@example.com");
    // The expected value is an optional that holds "", which does not compare equal to an empty
    // optional. A reader that treated a blank address as absent would fail here.
    QTest::newRow("empty address is kept") << QByteArray(R"({"oauthAccount":{"emailAddress":""}})")
                                           << std::optional<QString>("");
    QTest::newRow("no oauthAccount") << QByteArray(R"({"mcpServers":{}})") << std::optional<QString>();
    QTest::newRow("no address") << QByteArray(R"({"oauthAccount":{}})") << std::optional<QString>();
    QTest::newRow("address of another type") << QByteArray(R"({"oauthAccount":{"emailAddress":7}})")
                                             << std::optional<QString>();
    // The address is present as text but one level too high, so it must not be picked up from
    // there.
    QTest::newRow("oauthAccount of another type") << QByteArray(R"({"oauthAccount":"a@example.com"})")
                                                  << std::optional<QString>();
    QTest::newRow("invalid JSON") << QByteArray("{\"oauthAccount\":") << std::optional<QString>();
}

void AccountIdentityReaderTest::claudeAccountFile()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<QString>, expected);
    // Each row gets its own folder, passed as the configuration folder, so no file from an earlier
    // row can supply the answer.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(".claude.json"), json));
    QCOMPARE(AccountIdentityReader::email(AgentID::claudeCode, dir.path()), expected);
}

void AccountIdentityReaderTest::codexAuthFile_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<QString>>("expected");
    // The JSON is joined from three parts around the generated token. Converting the token to
    // Latin-1 loses nothing, as base64url text and the dots are plain ASCII.
    QTest::newRow("token with an e-mail claim")
        << (R"({"tokens":{"id_token":")" + token(R"({"email":"c@example.com"})").toLatin1() + R"("}})")
        << std::optional<QString>("c@example.com");
    QTest::newRow("no tokens") << QByteArray(R"({"OPENAI_API_KEY":"sk-FAKE"})") << std::optional<QString>();
    QTest::newRow("no id token") << QByteArray(R"({"tokens":{"access_token":"FAKE"}})") << std::optional<QString>();
    QTest::newRow("id token of another type") << QByteArray(R"({"tokens":{"id_token":5}})") << std::optional<QString>();
    QTest::newRow("invalid JSON") << QByteArray("not json") << std::optional<QString>();
}

void AccountIdentityReaderTest::codexAuthFile()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<QString>, expected);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("auth.json"), json));
    QCOMPARE(AccountIdentityReader::email(AgentID::codex, dir.path()), expected);
}

void AccountIdentityReaderTest::tokenClaim_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<std::optional<QString>>("expected");
    // Payload length 2 modulo 4: two "=" are appended.
    QTest::newRow("padding of two") << "h.eyJlbWFpbCI6ImZha2UudXNlckBleGFtcGxlLmludmFsaWQifQ.s"
                                    << std::optional<QString>("fake.user@example.invalid");
    // Payload with "-" and "_", length 3 modulo 4.
    QTest::newRow("url alphabet") << "h.eyJlbWFpbCI6Ing_Pz4-fn5AZXhhbXBsZS5pbnZhbGlkIn0.s"
                                  << std::optional<QString>("x?\?>>~~@example.invalid");
    // Two pieces are enough, since the payload is the second one and the signature is not needed
    // to read the claim. The "one piece" row below has no second piece and so gives nothing.
    QTest::newRow("no signature piece is fine") << "h.eyJlbWFpbCI6ImZha2UudXNlckBleGFtcGxlLmludmFsaWQifQ"
                                                << std::optional<QString>("fake.user@example.invalid");
    // Splitting on dots gives "", "", "h", "", and then the payload. With the empty pieces gone,
    // "h" is first and the payload second; if they were kept, the second piece would be empty.
    QTest::newRow("empty pieces are dropped") << "..h..eyJlbWFpbCI6ImZha2UudXNlckBleGFtcGxlLmludmFsaWQifQ"
                                              << std::optional<QString>("fake.user@example.invalid");
    QTest::newRow("one piece") << "eyJlbWFpbCI6ImZha2UudXNlckBleGFtcGxlLmludmFsaWQifQ" << std::optional<QString>();
    QTest::newRow("payload not base64") << "h.e$J9.s" << std::optional<QString>();
    // The helper encodes the bytes "email" correctly, so decoding succeeds and it is the JSON step
    // that has to refuse them.
    QTest::newRow("payload not JSON") << token("email") << std::optional<QString>();
    QTest::newRow("no email claim") << token(R"({"sub":"x"})") << std::optional<QString>();
    QTest::newRow("email of another type") << token(R"({"email":["x"]})") << std::optional<QString>();
    QTest::newRow("payload with non-Latin letters") << "h.é.s" << std::optional<QString>();
}

void AccountIdentityReaderTest::tokenClaim()
{
    QFETCH(QString, token);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(AccountIdentityReader::jwtEmailClaim(token), expected);
}

// Covers the lookup without a configuration folder, then recorded files, then folders that hold no
// account file. It relies on the HOME set in initTestCase().
void AccountIdentityReaderTest::homeFilesAndRecordedFiles()
{
    // The home Claude Code account file sits in the home folder itself.
    QVERIFY(writeFile(m_home.filePath(".claude.json"), R"({"oauthAccount":{"emailAddress":"home@example.com"}})"));
    QVERIFY(writeFile(m_home.filePath(".claude/.claude.json"), R"({"oauthAccount":{"emailAddress":"no@example.com"}})"));
    QCOMPARE(AccountIdentityReader::email(AgentID::claudeCode, std::nullopt), std::optional<QString>("home@example.com"));

    // QFile::copy() does not create folders, so the target folder has to exist before the copy
    // below.
    QVERIFY(QDir().mkpath(m_home.filePath(".codex")));
    QVERIFY(QFile::copy(dataDir("codex-home/auth.json"), m_home.filePath(".codex/auth.json")));
    QCOMPARE(AccountIdentityReader::email(AgentID::codex, std::nullopt),
             std::optional<QString>("fake.user@example.invalid"));

    QCOMPARE(AccountIdentityReader::email(AgentID::claudeCode, dataDir("claude-identity")),
             std::optional<QString>("fake.identity@example.invalid"));
    // A recorded account file that holds only server settings.
    QCOMPARE(AccountIdentityReader::email(AgentID::claudeCode,
                                          QStringLiteral(ORLO_FIXTURES_DIR) + "/agent-config/claude/Ardakilic__dotfiles"),
             std::nullopt);
    // A folder without either agent's file gives no value for both agents, the same result as a
    // file without an address.
    QTemporaryDir empty;
    QCOMPARE(AccountIdentityReader::email(AgentID::claudeCode, empty.path()), std::nullopt);
    QCOMPARE(AccountIdentityReader::email(AgentID::codex, empty.path()), std::nullopt);
}

QTEST_GUILESS_MAIN(AccountIdentityReaderTest)
#include "tst_AccountIdentityReader.moc"
