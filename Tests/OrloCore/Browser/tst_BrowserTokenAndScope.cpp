/*
 * Checks the browser code's tokens, drive addresses and address rule. Tokens from
 * BrowserToken::random() must fit a fixed alphabet and length and not repeat, and a grant must
 * build its WebSocket address from port and token. The table of addresses is filled by the _data
 * slot, which Qt Test runs first; the slot of the same name then runs once per row and asks
 * CredentialFreeScope for its verdict.
 */
#include "OrloCore/Browser/BrowserDriveGrant.h"
#include "OrloCore/Browser/BrowserToken.h"
#include "OrloCore/Browser/CredentialFreeScope.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace orlo;

class BrowserTokenAndScopeTest : public QObject {
    Q_OBJECT

private slots:
    void tokensAreLongRandomAndPathSafe();
    void credentialFreeScope_data();
    void credentialFreeScope();
};

void BrowserTokenAndScopeTest::tokensAreLongRandomAndPathSafe()
{
    // 32 random bytes take 43 characters in unpadded base64url: 256 bits at 6 a character, rounded
    // up. No character of this alphabet needs escaping in a URL path.
    const QRegularExpression alphabet("^[A-Za-z0-9_-]{43}$");
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString token = BrowserToken::random();
        QVERIFY2(alphabet.match(token).hasMatch(), qPrintable(token));
        seen.insert(token);
    }
    // A set keeps one copy of equal tokens, so a single repeat would leave 999.
    QCOMPARE(seen.size(), 1000);
    const BrowserDriveGrant grant{"P", 50000, "T"};
    QCOMPARE(grant.url(), QString("ws://127.0.0.1:50000/T"));
}

void BrowserTokenAndScopeTest::credentialFreeScope_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("free");
    QTest::newRow("localhost") << "http://localhost:3000/x" << true;
    QTest::newRow("capitals") << "HTTPS://LOCALHOST:8443" << true;
    QTest::newRow("a .localhost name") << "http://app.localhost/" << true;
    QTest::newRow("loopback address") << "http://127.0.0.1:5173" << true;
    QTest::newRow("IPv6 loopback with port") << "http://[::1]:8080/" << true;
    QTest::newRow("IPv6 loopback") << "http://[::1]" << true;
    // The host decides, not the text before the @.
    QTest::newRow("user information") << "http://user:pw@localhost/" << true;
    // A check by prefix would let this remote name through.
    QTest::newRow("a name that only starts with localhost") << "http://localhost.example.com/" << false;
    QTest::newRow("another loopback address") << "http://127.0.0.2/" << false;
    QTest::newRow("any address") << "http://0.0.0.0:3000/" << false;
    QTest::newRow("remote") << "https://example.com/" << false;
    QTest::newRow("websocket") << "ws://localhost:9222/" << false;
    QTest::newRow("file") << "file://localhost/etc/passwd" << false;
    QTest::newRow("about") << "about:blank" << false;
    QTest::newRow("data") << "data:text/html,hi" << false;
    QTest::newRow("no host") << "http:///path" << false;
}

void BrowserTokenAndScopeTest::credentialFreeScope()
{
    QFETCH(QString, url);
    QFETCH(bool, free);
    QCOMPARE(CredentialFreeScope::isCredentialFree(QUrl(url)), free);
}

QTEST_GUILESS_MAIN(BrowserTokenAndScopeTest)
#include "tst_BrowserTokenAndScope.moc"
