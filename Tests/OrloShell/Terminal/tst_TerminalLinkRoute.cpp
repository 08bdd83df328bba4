/*
 * Runs link texts from a terminal through the steps that turn them into actions. The route's
 * parsing helpers and its resolver are checked first, against a small tree of files that
 * initTestCase() builds once and the later tests only read. The resolver is handed the working
 * directory, the home directory and the disk probe as arguments, so the user's own home plays no
 * part. The opener is then checked twice: with handlers that merely record what they are given,
 * and with its built-in behaviour while the session bus cannot be reached, which main() arranges
 * before the application object exists.
 */
#include "OrloCore/Browser/NavigatorRoute.h"
#include "OrloShell/Terminal/TerminalLinkOpener.h"
#include "OrloShell/Terminal/TerminalLinkRoute.h"

#include <QtTest>

using namespace orlo;

namespace {

// QVERIFY returns from this helper alone, so after a failed open initTestCase() goes on to its
// next line. The failure is still recorded, and Qt Test then runs none of the test functions.
void writeFile(const QString& path, qint64 bytes)
{
    // QFile::open() creates the file but not missing folders above it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Sets the length without writing any text: the routes under test depend on a file's name,
    // size and place, not on what it says.
    file.resize(bytes);
}

} // namespace

class TerminalLinkRouteTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void navigatorDestination_data();
    void navigatorDestination();
    void resolve_data();
    void resolve();
    void scheme_data();
    void scheme();
    void candidatesAndCleaning();
    void onlyWebAndMailReachTheDesktop_data();
    void onlyWebAndMailReachTheDesktop();
    void revealFailuresAreReported_data();
    void revealFailuresAreReported();

private:
    // Removed with its content when the test object goes, at the end of main().
    QTemporaryDir m_root;
    // Both paths are filled in by initTestCase(), which Qt Test calls before the first data
    // function, so the rows may use them too. The home directory lies beside the project, not
    // inside it, so a target shows which of the two a link was resolved against.
    QString m_cwd;
    QString m_home;
};

void TerminalLinkRouteTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Canonical, because resolve() answers with the file behind symbolic links. If the temporary
    // directory were itself reached through a link, the expected paths would otherwise not match.
    m_cwd = QDir(m_root.path()).canonicalPath() + QStringLiteral("/project");
    m_home = QDir(m_root.path()).canonicalPath() + QStringLiteral("/home");
    writeFile(m_cwd + QStringLiteral("/src/main.c"), 100);
    writeFile(m_cwd + QStringLiteral("/docs/plan.md"), 1024);
    // 3 * 1024 * 1024 is 3145728 bytes, which must stay above maxDocumentBytes: the rows for this
    // file expect it to be revealed, not opened as a document.
    writeFile(m_cwd + QStringLiteral("/docs/big.markdown"), 3 * 1024 * 1024);
    // Exactly the limit, to pin down that the bound is inclusive: a file of this size still counts
    // as a document.
    writeFile(m_cwd + QStringLiteral("/docs/limit.markdown"), TerminalLinkRoute::maxDocumentBytes);
    writeFile(m_cwd + QStringLiteral("/docs/UPPER.MD"), 10);
    writeFile(m_cwd + QStringLiteral("/a b"), 5);
    writeFile(m_cwd + QStringLiteral("/with space.md"), 1024);
    writeFile(m_home + QStringLiteral("/notes/todo.txt"), 5);
    // Two links whose names mislead: a .txt name for a markdown file, and a harmless-looking .md
    // name for the file over the limit.
    QVERIFY(QFile::link(m_cwd + QStringLiteral("/docs/plan.md"), m_cwd + QStringLiteral("/alias.txt")));
    QVERIFY(QFile::link(m_cwd + QStringLiteral("/docs/big.markdown"), m_cwd + QStringLiteral("/small-name.md")));
}

void TerminalLinkRouteTest::navigatorDestination_data()
{
    QTest::addColumn<QString>("link");
    // The kind travels as an int, which test data and failure messages can handle without the enum
    // being registered with Qt.
    QTest::addColumn<int>("kind");
    // QUrl lower-cases the scheme while parsing, so the route sees "https" here.
    QTest::newRow("upper-case https") << QStringLiteral("HTTPS://x.y") << int(NavigatorDestination::Kind::navigator);
    QTest::newRow("about") << QStringLiteral("about:blank") << int(NavigatorDestination::Kind::navigator);
    QTest::newRow("data") << QStringLiteral("data:text/plain,hi") << int(NavigatorDestination::Kind::navigator);
    QTest::newRow("mailto") << QStringLiteral("mailto:a") << int(NavigatorDestination::Kind::system);
    QTest::newRow("tel") << QStringLiteral("tel:123") << int(NavigatorDestination::Kind::system);
    QTest::newRow("file") << QStringLiteral("file:///tmp/x") << int(NavigatorDestination::Kind::system);
    // Without a scheme QUrl takes this for a relative path, even though it looks like a host name.
    QTest::newRow("no scheme") << QStringLiteral("example.com/a") << int(NavigatorDestination::Kind::ignore);
}

void TerminalLinkRouteTest::navigatorDestination()
{
    QFETCH(QString, link);
    QFETCH(int, kind);
    const QUrl url(link);
    const NavigatorDestination destination = NavigatorRoute::destination(url);
    QCOMPARE(int(destination.kind), kind);
    // For an ignored link only the kind is compared.
    if (destination.kind != NavigatorDestination::Kind::ignore)
        QCOMPARE(destination.url, url);
}

void TerminalLinkRouteTest::resolve_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("withCwd");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target"); // a path under the root, or an address
    using K = TerminalLinkTarget::Kind;
    QTest::newRow("only spaces") << QStringLiteral("   ") << true << int(K::ignore) << QString();
    QTest::newRow("https") << QStringLiteral(" https://example.com/a ") << true << int(K::navigator) << QStringLiteral("https://example.com/a");
    QTest::newRow("mailto") << QStringLiteral("mailto:someone@example.com") << true << int(K::system) << QStringLiteral("mailto:someone@example.com");
    QTest::newRow("ssh") << QStringLiteral("ssh://host/path") << true << int(K::system) << QStringLiteral("ssh://host/path");
    // The %1 is replaced by the working directory in resolve(), giving an absolute file link whose
    // %20 must come back as a blank.
    QTest::newRow("file link with an encoded space") << QStringLiteral("file://%1/with%20space.md") << true << int(K::document)
                                                     << QStringLiteral("project/with space.md");
    // The comma at the end hides the position, so both must come off: "src/main.c:42:7," becomes
    // "src/main.c". The file exists but is no markdown, hence reveal.
    QTest::newRow("path with position and comma") << QStringLiteral("src/main.c:42:7,") << true << int(K::reveal) << QStringLiteral("project/src/main.c");
    // The same file exists, but a relative path has nothing to start from when no working
    // directory is known.
    QTest::newRow("same without a working directory") << QStringLiteral("src/main.c:42:7,") << false << int(K::ignore) << QString();
    QTest::newRow("markdown over the limit") << QStringLiteral("docs/big.markdown") << true << int(K::reveal) << QStringLiteral("project/docs/big.markdown");
    QTest::newRow("markdown at the limit") << QStringLiteral("docs/limit.markdown") << true << int(K::document)
                                           << QStringLiteral("project/docs/limit.markdown");
    QTest::newRow("upper-case extension") << QStringLiteral("docs/UPPER.MD") << true << int(K::document) << QStringLiteral("project/docs/UPPER.MD");
    QTest::newRow("bracketed and quoted") << QStringLiteral("(`docs/plan.md`).") << true << int(K::document) << QStringLiteral("project/docs/plan.md");
    QTest::newRow("home alone") << QStringLiteral("~") << true << int(K::reveal) << QStringLiteral("home");
    // No working directory is given here: a path under "~" needs only the home directory.
    QTest::newRow("under home") << QStringLiteral("~/notes/todo.txt") << false << int(K::reveal) << QStringLiteral("home/notes/todo.txt");
    QTest::newRow("folder") << QStringLiteral("docs") << true << int(K::reveal) << QStringLiteral("project/docs");
    // scheme() finds none in this text, as its own rows show, so it can only be a path, and the
    // tree has no such file.
    QTest::newRow("host and port is no address") << QStringLiteral("localhost:3000") << true << int(K::ignore) << QString();
    // Guesses run from the longest down: "a b c d", "a b c", then "a b", which is a file in the
    // project.
    QTest::newRow("path with a space found at the third guess") << QStringLiteral("a b c d") << true << int(K::reveal) << QStringLiteral("project/a b");
    QTest::newRow("words after a path") << QStringLiteral("docs/plan.md and more") << true << int(K::document) << QStringLiteral("project/docs/plan.md");
    QTest::newRow("link to a markdown file") << QStringLiteral("alias.txt") << true << int(K::document) << QStringLiteral("project/docs/plan.md");
    // The name ends in .md, yet the file behind it is the 3 MiB one, so size and address both come
    // from big.markdown.
    QTest::newRow("judged by the link's target") << QStringLiteral("small-name.md") << true << int(K::reveal)
                                                 << QStringLiteral("project/docs/big.markdown");
    QTest::newRow("dot dot") << QStringLiteral("src/../docs/plan.md") << true << int(K::document) << QStringLiteral("project/docs/plan.md");
    QTest::newRow("missing") << QStringLiteral("nothing/here.txt") << true << int(K::ignore) << QString();
    // Nineteen words, and candidates() stops after 17 guesses, the last being "a b c". The
    // existing file "a b" would be the eighteenth, so it is not found and the link is ignored.
    QTest::newRow("more than sixteen spaces") << QStringLiteral("a b c d e f g h i j k l m n o p q r s") << true << int(K::ignore) << QString();
}

void TerminalLinkRouteTest::resolve()
{
    QFETCH(QString, link);
    QFETCH(bool, withCwd);
    QFETCH(int, kind);
    QFETCH(QString, target);
    const QString root = QDir(m_root.path()).canonicalPath();
    // arg() fills the lowest-numbered marker only. In "%1/with%20space.md" that is %1; the %20
    // reads as marker 20 and survives as the encoded blank. Rows without %1 skip this, since arg()
    // would warn about a missing marker.
    if (link.contains(QStringLiteral("%1")))
        link = link.arg(m_cwd);
    const auto result = TerminalLinkRoute::resolve(link, withCwd ? std::optional<QString>(m_cwd) : std::nullopt, m_home,
                                                   &TerminalLinkRoute::diskFileKind);
    QCOMPARE(int(result.kind), kind);
    // The kind already equals the expected one here, as QCOMPARE returns on a mismatch. Addresses
    // are compared as given; documents and revealed files, in the default branch, as local files
    // under the root.
    switch (result.kind) {
    case TerminalLinkTarget::Kind::ignore:
        break;
    case TerminalLinkTarget::Kind::navigator:
    case TerminalLinkTarget::Kind::system:
        QCOMPARE(result.url, QUrl(target));
        break;
    default:
        QCOMPARE(result.url, QUrl::fromLocalFile(root + u'/' + target));
    }
}

void TerminalLinkRouteTest::scheme_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("known") << QStringLiteral("HTTP://a") << QStringLiteral("http");
    QTest::newRow("mailto without slashes") << QStringLiteral("mailto:x") << QStringLiteral("mailto");
    QTest::newRow("unknown with slashes") << QStringLiteral("vscode://file/x") << QStringLiteral("vscode");
    // A scheme that is not known counts only with "://" after it; otherwise every host with a port
    // would look like an address.
    QTest::newRow("unknown without slashes") << QStringLiteral("localhost:3000") << QString();
    QTest::newRow("dot rules out") << QStringLiteral("main.c:12") << QString();
    QTest::newRow("first is no letter") << QStringLiteral("1http://x") << QString();
    QTest::newRow("no colon") << QStringLiteral("plain") << QString();
}

void TerminalLinkRouteTest::scheme()
{
    QFETCH(QString, text);
    QFETCH(QString, scheme);
    const auto found = TerminalLinkRoute::scheme(text);
    // An empty string in the row stands for no scheme found.
    QCOMPARE(found.value_or(QString()), scheme);
}

void TerminalLinkRouteTest::candidatesAndCleaning()
{
    QCOMPARE(TerminalLinkRoute::candidates(QStringLiteral("docs/plan.md and more")),
             (QStringList{QStringLiteral("docs/plan.md and more"), QStringLiteral("docs/plan.md and"), QStringLiteral("docs/plan.md")}));
    QString many;
    for (int i = 0; i < 30; ++i)
        many += QStringLiteral("w ");
    // Thirty words, but the whole text and at most sixteen shortened forms are tried, which bounds
    // the disk lookups for a long line.
    QCOMPARE(TerminalLinkRoute::candidates(many).size(), 17);
    // The position ends the text only once the comma and the bracket are gone:
    // "(src/app.ts:12:5)," to "src/app.ts:12:5" to "src/app.ts".
    QCOMPARE(TerminalLinkRoute::clean(QStringLiteral("(src/app.ts:12:5),")), QStringLiteral("src/app.ts"));
    QCOMPARE(TerminalLinkRoute::clean(QStringLiteral("<'x'>")), QStringLiteral("x"));
    QCOMPARE(TerminalLinkRoute::filePath(QStringLiteral("file:///tmp/a%20b.md")), QStringLiteral("/tmp/a b.md"));
    // "%zz" is no valid escape, so the path is kept as written instead of being decoded or
    // dropped.
    QCOMPARE(TerminalLinkRoute::filePath(QStringLiteral("file:relative/%zz")), QStringLiteral("relative/%zz"));
}

void TerminalLinkRouteTest::onlyWebAndMailReachTheDesktop_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << QStringLiteral("https://example.com") << true;
    QTest::newRow("http") << QStringLiteral("http://localhost:5173/") << true;
    QTest::newRow("mailto") << QStringLiteral("mailto:dev@example.com") << true;
    // NavigatorRoute sends data addresses to the navigator, so this row shows that the opener does
    // not pass them on to the desktop in its place.
    QTest::newRow("data url is not handed out") << QStringLiteral("data:text/html,<script>") << false;
    QTest::newRow("application scheme is refused") << QStringLiteral("vscode://file/etc/passwd") << false;
    QTest::newRow("file url is refused") << QStringLiteral("file:///usr/bin/xterm") << false;
    QTest::newRow("ssh is refused") << QStringLiteral("ssh://host") << false;
}

void TerminalLinkRouteTest::onlyWebAndMailReachTheDesktop()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);
    QList<QUrl> handed;
    // Only openWithDesktop is set for the first call. A web address meant for the navigator must
    // therefore fall through to the desktop, while the refused rows must end without calling it.
    TerminalLinkOpener::Handlers handlers;
    handlers.openWithDesktop = [&handed](const QUrl& url) {
        handed.append(url);
        return true;
    };
    const QUrl url(link);
    const NavigatorDestination destination = NavigatorRoute::destination(url);
    // Whatever is not for the navigator is wrapped as a system target, so the refusals of file,
    // ssh and application schemes are perform()'s own.
    const TerminalLinkTarget target = destination.kind == NavigatorDestination::Kind::navigator ? TerminalLinkTarget::navigator(url)
                                                                                                : TerminalLinkTarget::system(url);
    QCOMPARE(TerminalLinkOpener::perform(target, handlers), opened);
    QCOMPARE(handed.size(), opened ? 1 : 0);

    // Documents and folders never go to the desktop's opener.
    QList<QUrl> revealed;
    handlers.reveal = [&revealed](const QUrl& file) { revealed.append(file); };
    // With no handler for documents set, a document is revealed instead, and the count of
    // addresses handed to the desktop stays as it was.
    QVERIFY(TerminalLinkOpener::perform(TerminalLinkTarget::document(QUrl::fromLocalFile(QStringLiteral("/tmp/x.md"))), handlers));
    QCOMPARE(revealed.size(), 1);
    QCOMPARE(handed.size(), opened ? 1 : 0);
}

void TerminalLinkRouteTest::revealFailuresAreReported_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::newRow("local file without a session bus") << QUrl::fromLocalFile(m_cwd + QStringLiteral("/src/main.c"));
    QTest::newRow("not a local file") << QUrl(QStringLiteral("sftp://host/src/main.c"));
}

void TerminalLinkRouteTest::revealFailuresAreReported()
{
    // main() points the session bus at an address where none listens.
    QFETCH(QUrl, url);
    // Called without handlers, perform() takes its built-in way, so false here means that the
    // failure to reveal came back to the caller.
    QVERIFY(!TerminalLinkOpener::perform(TerminalLinkTarget::reveal(url)));
    QVERIFY(!TerminalLinkOpener::perform(TerminalLinkTarget::document(url)));
}

int main(int argc, char** argv)
{
    // Must come before anything connects to the session bus, since the address is read from the
    // environment at that time. This is why main() is written out instead of using QTEST_MAIN.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orlo-test-bus");
    QCoreApplication app(argc, argv);
    TerminalLinkRouteTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_TerminalLinkRoute.moc"
