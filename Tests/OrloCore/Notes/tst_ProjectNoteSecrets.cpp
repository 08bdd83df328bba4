#include "OrloCore/Notes/ProjectNoteSecrets.h"

#include <QTest>

using namespace orlo;

Q_DECLARE_METATYPE(std::optional<ProjectNoteSecretKind>)

class ProjectNoteSecretsTest : public QObject {
    Q_OBJECT

private slots:
    void warnings_data();
    void warnings();
    void everyKindOnceInOrder();
    void rawValues();
};

void ProjectNoteSecretsTest::warnings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<ProjectNoteSecretKind>>("expected");
    const std::optional<ProjectNoteSecretKind> none;
    const auto kind = [](ProjectNoteSecretKind value) { return std::optional<ProjectNoteSecretKind>(value); };
    const auto privateKey = kind(ProjectNoteSecretKind::privateKey);
    const auto bearer = kind(ProjectNoteSecretKind::bearerToken);
    const auto assignment = kind(ProjectNoteSecretKind::credentialAssignment);
    const auto apiKey = kind(ProjectNoteSecretKind::apiKey);

    QTest::newRow("empty") << "" << none;
    QTest::newRow("ordinary note") << "Deploy with `make release`; the token cache lives in ~/.cache." << none;

    QTest::newRow("OpenSSH key") << "Key:\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmU=\n" << privateKey;
    QTest::newRow("PKCS #8 key") << "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n" << privateKey;
    QTest::newRow("RSA key") << "  -----BEGIN RSA PRIVATE KEY-----" << privateKey;
    QTest::newRow("EC key") << "-----BEGIN EC PRIVATE KEY-----" << privateKey;
    QTest::newRow("encrypted PKCS #8 key") << "-----BEGIN ENCRYPTED PRIVATE KEY-----" << privateKey;
    QTest::newRow("public key") << "-----BEGIN PUBLIC KEY-----" << none;
    QTest::newRow("certificate") << "-----BEGIN CERTIFICATE-----" << none;
    QTest::newRow("DSA key") << "-----BEGIN DSA PRIVATE KEY-----" << privateKey;
    QTest::newRow("any other private key label") << "-----BEGIN ED25519 PRIVATE KEY-----" << privateKey;
    QTest::newRow("PGP key block") << "-----BEGIN PGP PUBLIC KEY BLOCK-----" << none;
    QTest::newRow("lower-case header") << "-----begin private key-----" << none;
    QTest::newRow("header without hyphens") << "BEGIN PRIVATE KEY" << none;

    QTest::newRow("JWT bearer") << "curl -H 'Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln'" << bearer;
    QTest::newRow("bearer over a line break") << "BEARER\n  abcdefghijkl" << bearer;
    QTest::newRow("twelve token characters") << "Bearer a1b2c3d4e5f6" << bearer;
    QTest::newRow("eleven token characters") << "Bearer a1b2c3d4e5f" << none;
    QTest::newRow("bearer inside a word") << "Cupbearer abcdefghijklmnop" << none;
    QTest::newRow("the word in prose") << "the bearer of bad news" << none;

    QTest::newRow("password assignment") << "DATABASE_PASSWORD=hunter2hunter2" << assignment;
    QTest::newRow("spaced assignment on its line") << "notes\n  api_key = Zm9vYmFyYmF6\t\nmore" << assignment;
    QTest::newRow("secret in the name") << "STRIPE_SECRET_V2=whsec_1234567890" << assignment;
    QTest::newRow("assignment followed by a comment") << "DATABASE_PASSWORD=hunter2hunter2 # rotate" << assignment;
    QTest::newRow("exported assignment opening its line") << "  export AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG" << assignment;
    QTest::newRow("export inside a sentence") << "then export GH_TOKEN=abcdefgh12" << none;
    QTest::newRow("bare PASSWORD on its line") << "PASSWORD=hunter2hunter2" << assignment;
    QTest::newRow("bare token in lower case") << "setup:\ntoken=abcdefgh12\n" << assignment;
    QTest::newRow("bare KEY") << "KEY = Zm9vYmFyYmF6" << assignment;
    QTest::newRow("bare SECRET exported") << "export Secret=whsec_1234567890" << assignment;
    QTest::newRow("name starting with a digit") << "1PASSWORD=hunter2hunter2" << none;
    QTest::newRow("name starting with an underscore") << "_TOKEN=abcdefgh12" << none;
    QTest::newRow("seven-character value") << "DB_PASSWORD=hunter2" << none;
    QTest::newRow("value with spaces") << "PASSWORD = correct horse battery" << none;
    QTest::newRow("name without a credential word") << "LOG_LEVEL=debugging" << none;

    QTest::newRow("OpenAI project key") << "key sk-proj-4f9QzT1xWmK2pLr8vYb3 here" << apiKey;
    QTest::newRow("OpenAI live key") << "sk-live-abcdefghijklmnop" << apiKey;
    QTest::newRow("GitHub personal token") << "ghp_abcdefghijklmnop" << apiKey;
    QTest::newRow("GitHub prefixes in capitals") << "GHS_ABCDEFGHIJKLMNOPQRST" << apiKey;
    QTest::newRow("GitHub refresh token") << "(ghr_1234567890abcdefXYZ)" << apiKey;
    QTest::newRow("GitHub fine-grained token")
        << "GH=github_pat_11ABCDEFG0aBcDeFgHiJkL_mNoPqRsTuVwXyZ0123456789abcdefghijklmnopqrstuvwxyzABCDE" << apiKey;
    QTest::newRow("fine-grained prefix and fifteen characters") << "github_pat_abcdefghijklmno" << none;
    QTest::newRow("fifteen characters after the prefix") << "ghp_abcdefghijklmno" << none;
    QTest::newRow("prefix inside a word") << "task-manager-service-deployment" << none;
    QTest::newRow("unknown prefix") << "ghx_abcdefghijklmnopqrst" << none;
    QTest::newRow("AWS access key id") << "aws_access_key_id: AKIAIOSFODNN7EXAMPLE" << apiKey;
    QTest::newRow("AWS session key id") << "(ASIAY34FZKBOKMUTVV7A)" << apiKey;
    QTest::newRow("AWS key id in lower case") << "akiaiosfodnn7example" << none;
    QTest::newRow("AWS key id one short") << "AKIAIOSFODNN7EXAMPL" << none;
}

void ProjectNoteSecretsTest::warnings()
{
    QFETCH(QString, text);
    QFETCH(std::optional<ProjectNoteSecretKind>, expected);
    const auto found = ProjectNoteSecrets::warnings(text);
    if (!expected) {
        QCOMPARE(found, QList<ProjectNoteSecretWarning>{});
        return;
    }
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().kind, *expected);
}

void ProjectNoteSecretsTest::everyKindOnceInOrder()
{
    const QString text = "ghp_abcdefghijklmnop and ghp_bcdefghijklmnopq\nGH_TOKEN=abcdefgh12\nBearer abcdefghijklmnop\n"
                         "-----BEGIN PRIVATE KEY-----\n-----BEGIN RSA PRIVATE KEY-----\n";
    const QList<ProjectNoteSecretWarning> expected{
        {ProjectNoteSecretKind::privateKey, "This note appears to contain a private key."},
        {ProjectNoteSecretKind::bearerToken, "This note appears to contain a bearer token."},
        {ProjectNoteSecretKind::credentialAssignment, "This note appears to contain a credential assignment."},
        {ProjectNoteSecretKind::apiKey, "This note appears to contain an API key."},
    };
    QCOMPARE(ProjectNoteSecrets::warnings(text), expected);
}

void ProjectNoteSecretsTest::rawValues()
{
    for (const auto kind : {ProjectNoteSecretKind::privateKey, ProjectNoteSecretKind::bearerToken,
                            ProjectNoteSecretKind::credentialAssignment, ProjectNoteSecretKind::apiKey})
        QCOMPARE(projectNoteSecretKind(rawValue(kind)), kind);
    QCOMPARE(projectNoteSecretKind("PrivateKey"), std::nullopt);
}

QTEST_GUILESS_MAIN(ProjectNoteSecretsTest)
#include "tst_ProjectNoteSecrets.moc"
