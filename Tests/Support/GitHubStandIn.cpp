/*
 * Plays the GitHub API over local TLS for the gh command line tool, answering from what the test
 * has taught it. The listener and its sockets live on a thread of their own, so requests are
 * answered even while the test thread blocks waiting for gh. Bytes pass from accept() through
 * take(), which cuts out whole requests, to answer(), which picks a failure, a GraphQL handler or
 * a REST route. Test and server thread share the taught entries and the request log under one
 * mutex. Handlers run on the server thread with that mutex released. Call listen() before using
 * the port, host or environment.
 */
#include "Support/GitHubStandIn.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>

namespace orlo::test {

namespace {

const QString dataDir = QStringLiteral(ORLO_TEST_DATA_DIR "/GitHub");

// The unread bytes of one connection, kept between reads.
struct Incoming {
    QByteArray buffer;
};

// One request out of the buffer, once it is complete; the buffer keeps what follows.
std::optional<GitHubStandIn::Request> take(QByteArray& buffer)
{
    // Until the headers and the announced body are both in, the function returns nothing and
    // leaves the buffer as it was, so the next read simply appends and tries again.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    GitHubStandIn::Request request;
    // Splitting at the line feed leaves a carriage return on each line, which the later trimming
    // removes.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    // Names are stored in lower case because HTTP header names ignore case; look them up that way.
    // Lines without a colon, or with nothing before it, are skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A request without this header, such as a plain GET, counts as having no body.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < end + 4 + length)
        return std::nullopt;
    request.body = buffer.mid(end + 4, length);
    // Removes just this request. With the headers ending at 200 and a body of 50, the first 254
    // bytes go and a following request moves to the front.
    buffer.remove(0, end + 4 + length);
    // Routes are matched by path alone: "/a/b?page=2" becomes "/a/b", and the handler does not see
    // the part after the question mark.
    if (const qsizetype q = request.path.indexOf('?'); q >= 0)
        request.path.truncate(q);
    // A body that is not a JSON object parses to an empty one, which leaves the query and
    // variables empty rather than failing.
    const QJsonObject json = QJsonDocument::fromJson(request.body).object();
    request.query = json.value(QStringLiteral("query")).toString();
    request.variables = json.value(QStringLiteral("variables")).toObject();
    return request;
}

// The connection stays open after an answer, so the client relies on Content-Length, counted in
// bytes, to find where the body ends.
QByteArray response(int status, const QByteArray& body)
{
    QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Error";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nX-GitHub-Media-Type: github.v3; format=json\r\n\r\n" + body;
}

// Builds one pull request in the shape of a GraphQL node. The owner and repository come from the
// request, so the same test data fits whichever repository is asked for; number 7 in o/r gets the
// id "PR_7" and a URL path of o/r/pull/7.
QJsonObject pullRequestNode(const GitHubStandIn::PullRequest& pr, const QString& owner, const QString& repo)
{
    QJsonObject node{
        {QStringLiteral("number"), pr.number},
        {QStringLiteral("title"), pr.title},
        {QStringLiteral("state"), pr.state},
        {QStringLiteral("baseRefName"), pr.baseRefName},
        {QStringLiteral("headRefName"), pr.headRefName},
        {QStringLiteral("isDraft"), pr.isDraft},
        {QStringLiteral("url"), QStringLiteral("https://localhost/%1/%2/pull/%3").arg(owner, repo).arg(pr.number)},
        {QStringLiteral("id"), QStringLiteral("PR_%1").arg(pr.number)},
        {QStringLiteral("isCrossRepository"), false},
        {QStringLiteral("headRepositoryOwner"), QJsonObject{{QStringLiteral("login"), owner}}},
        {QStringLiteral("headRepository"), QJsonObject{{QStringLiteral("name"), repo}}},
        {QStringLiteral("maintainerCanModify"), false},
    };
    QJsonArray contexts;
    // The checks text becomes at most one check run. Empty gives no run, "PENDING" gives one in
    // progress with an empty conclusion, and any other text, such as "FAILURE", gives a completed
    // run with that text as its conclusion.
    if (!pr.checks.isEmpty()) {
        const QString conclusion = pr.checks == u"PENDING" ? QString() : pr.checks;
        contexts.append(QJsonObject{
            {QStringLiteral("__typename"), QStringLiteral("CheckRun")},
            {QStringLiteral("name"), QStringLiteral("build")},
            {QStringLiteral("status"), pr.checks == u"PENDING" ? QStringLiteral("IN_PROGRESS") : QStringLiteral("COMPLETED")},
            {QStringLiteral("conclusion"), conclusion},
            {QStringLiteral("startedAt"), QStringLiteral("2026-12-15T09:00:00Z")},
            {QStringLiteral("completedAt"), QStringLiteral("2026-12-15T09:05:00Z")},
            {QStringLiteral("detailsUrl"), QStringLiteral("https://localhost/checks/1")},
        });
    }
    const QJsonObject rollup{{QStringLiteral("contexts"),
                              QJsonObject{{QStringLiteral("nodes"), contexts},
                                          {QStringLiteral("pageInfo"), QJsonObject{{QStringLiteral("hasNextPage"), false},
                                                                                   {QStringLiteral("endCursor"), QString()}}}}}};
    // The key appears at two levels: the outer one holds a list of commits, and the one inside the
    // commit holds the check runs.
    node.insert(QStringLiteral("statusCheckRollup"),
                QJsonObject{{QStringLiteral("nodes"), QJsonArray{QJsonObject{
                                                          {QStringLiteral("commit"),
                                                           QJsonObject{{QStringLiteral("oid"), QStringLiteral("0000000")},
                                                                       {QStringLiteral("statusCheckRollup"), rollup}}}}}}});
    return node;
}

} // namespace

// Owns the thread, the listener and the shared state. The listener is created, used and deleted on
// the server thread, as Qt requires of socket objects; other threads reach it by blocking calls
// through the anchor.
class GitHubStandIn::Server {
public:
    Server()
    {
        // Calls invoked on the anchor run in the thread it belongs to, which gives listen() and
        // the destructor a way onto the server thread.
        anchor.moveToThread(&thread);
        thread.setObjectName(QStringLiteral("GitHubStandIn"));
    }

    ~Server()
    {
        // The listener has to go on its own thread while the event loop still runs, so the
        // blocking delete comes before quit(). Its sockets are its children and go with it.
        // Waiting for the thread then ensures that no handler is running when the members are
        // destroyed. This must not run on the server thread, where the blocking call would
        // deadlock.
        if (thread.isRunning()) {
            QMetaObject::invokeMethod(&anchor, [this] { delete tls; tls = nullptr; }, Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
        }
    }

    // Fails when the certificate or key file cannot be opened or the port cannot be bound. A
    // repeated call finds the listener already running and keeps its port.
    bool listen()
    {
        QFile certFile(dataDir + QStringLiteral("/localhost.crt"));
        QFile keyFile(dataDir + QStringLiteral("/localhost.key"));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
        // Clients are not asked for a certificate of their own.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        if (!thread.isRunning())
            thread.start();
        // The lambda may write to this local by reference because the blocking call returns only
        // after it has run.
        bool listening = false;
        QMetaObject::invokeMethod(
            &anchor,
            [this, &listening, config] {
                if (!tls) {
                    tls = new QSslServer;
                    tls->setSslConfiguration(config);
                    // This signal comes once a socket is in the queue, which for a TLS server is
                    // after the handshake, so accept() finds it there.
                    QObject::connect(tls, &QTcpServer::pendingConnectionAvailable, tls, [this] { accept(); });
                }
                // Port 0 lets the system pick a free one, so the real number is known only
                // afterwards.
                listening = tls->isListening() || tls->listen(QHostAddress::LocalHost, 0);
                port = tls->serverPort();
            },
            Qt::BlockingQueuedConnection);
        return listening;
    }

    void accept()
    {
        // Takes every queued connection, as several may be waiting by the time the slot runs.
        while (QTcpSocket* socket = tls->nextPendingConnection()) {
            auto incoming = std::make_shared<Incoming>();
            // Deleting the socket also drops the connected lambda and, with it, the connection's
            // buffer.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, incoming] {
                incoming->buffer += socket->readAll();
                // One read may complete several requests or none; the loop answers each whole one
                // in order and leaves the rest in the buffer.
                while (std::optional<Request> request = take(incoming->buffer))
                    socket->write(answer(*request));
            });
        }
    }

    // Logs the request before choosing an answer, so failed and unknown requests show up in
    // requests() too.
    QByteArray answer(const Request& request)
    {
        QMutexLocker lock(&mutex);
        requests.append(request);
        if (request.method == "POST" && request.path == "/api/graphql") {
            // Failures are tested first, so failQuery() overrides a handler taught for the same
            // query, whichever was added first. They are not used up and go on failing matching
            // queries.
            for (const auto& [marker, status] : std::as_const(failures))
                if (request.query.contains(marker))
                    return response(status, R"({"message":"Server Error","documentation_url":"https://docs.github.com"})");
            // Searches from the newest entry back, so a later handler wins over an earlier one
            // whose marker also matches.
            for (auto it = queries.crbegin(); it != queries.crend(); ++it) {
                if (request.query.contains(it->first)) {
                    // The handler is copied and the mutex released before the call. The handlers
                    // of setPullRequests() lock this same mutex, which is not recursive, so
                    // calling them under it would deadlock; the copy stays valid if the test
                    // thread adds entries meanwhile.
                    const GraphQLHandler handler = it->second;
                    lock.unlock();
                    const QJsonObject data = handler(request.variables);
                    return response(200, QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact));
                }
            }
            // An unknown query is kept for the test to inspect. The answer has status 200 with an
            // "errors" list, the way GraphQL reports a query error.
            unanswered.append(request.query);
            const QJsonObject error{{QStringLiteral("message"), QStringLiteral("The stand-in was not taught this query.")}};
            return response(200, QJsonDocument(QJsonObject{{QStringLiteral("errors"), QJsonArray{error}}}).toJson(QJsonDocument::Compact));
        }
        // The key is method, space and path, such as "GET /a/b", and must match exactly. As above,
        // the handler is copied before the mutex is released.
        const auto route = routes.constFind(request.method + ' ' + request.path);
        if (route != routes.cend()) {
            const RestHandler handler = *route;
            lock.unlock();
            const auto [status, body] = handler(request);
            return response(status, body);
        }
        return response(404, R"({"message":"Not Found","documentation_url":"https://docs.github.com/rest"})");
    }

    QThread thread;
    QObject anchor;
    QSslServer* tls = nullptr;
    // Written on the server thread during the blocking call in listen(), so it can be read without
    // the mutex once that has returned.
    quint16 port = 0;
    // Guards the lists and the map below, which both threads use.
    mutable QMutex mutex;
    QList<std::pair<QString, GraphQLHandler>> queries;
    QList<std::pair<QString, int>> failures;
    QMap<QByteArray, RestHandler> routes;
    QList<Request> requests;
    QStringList unanswered;
    QList<PullRequest> pullRequests;
};

GitHubStandIn::GitHubStandIn()
    : m_server(std::make_unique<Server>())
{
}

// Defined here because the unique_ptr needs the complete Server type to delete it.
GitHubStandIn::~GitHubStandIn() = default;

bool GitHubStandIn::listen()
{
    return m_server->listen();
}

// Zero until listen() has succeeded.
quint16 GitHubStandIn::port() const
{
    return m_server->port;
}

QString GitHubStandIn::host() const
{
    // By address: a machine without /etc/hosts resolves no "localhost".
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QString GitHubStandIn::certificatePath()
{
    return dataDir + QStringLiteral("/localhost.crt");
}

// Call after listen(), since the host text contains the port. A host other than github.com makes
// gh read the enterprise token variable and use the "/api/graphql" path that answer() expects. The
// certificate file lets gh accept the local server, and the separate configuration folder keeps
// the user's own logins and settings out of the test.
QMap<QString, QString> GitHubStandIn::environment(const QString& configRoot, const QString& owner, const QString& repo) const
{
    const QString config = configRoot + QStringLiteral("/gh-config");
    QDir().mkpath(config);
    return {
        {QStringLiteral("GH_HOST"), host()},
        {QStringLiteral("GH_REPO"), host() + u'/' + owner + u'/' + repo},
        {QStringLiteral("GH_ENTERPRISE_TOKEN"), QStringLiteral("standin-token")},
        {QStringLiteral("SSL_CERT_FILE"), certificatePath()},
        {QStringLiteral("GH_CONFIG_DIR"), config},
        {QStringLiteral("GH_PROMPT_DISABLED"), QStringLiteral("1")},
        {QStringLiteral("GH_NO_UPDATE_NOTIFIER"), QStringLiteral("1")},
        {QStringLiteral("NO_COLOR"), QStringLiteral("1")},
    };
}

// The marker is a piece of text looked for anywhere in the query, with case respected. The handler
// returns only the contents of "data"; answer() adds the wrapper.
void GitHubStandIn::teachQuery(const QString& marker, GraphQLHandler handler)
{
    QMutexLocker lock(&m_server->mutex);
    m_server->queries.append({marker, std::move(handler)});
}

void GitHubStandIn::failQuery(const QString& marker, int status)
{
    QMutexLocker lock(&m_server->mutex);
    m_server->failures.append({marker, status});
}

// Teaching the same method and path again replaces the handler. Give the path without a query
// string, because take() cuts that off before the lookup.
void GitHubStandIn::teachRoute(const QByteArray& method, const QByteArray& path, RestHandler handler)
{
    QMutexLocker lock(&m_server->mutex);
    m_server->routes.insert(method + ' ' + path, std::move(handler));
}

// Returns a copy made under the mutex, so the test can walk through it while the server goes on
// logging.
QList<GitHubStandIn::Request> GitHubStandIn::requests() const
{
    QMutexLocker lock(&m_server->mutex);
    return m_server->requests;
}

QStringList GitHubStandIn::unansweredQueries() const
{
    QMutexLocker lock(&m_server->mutex);
    return m_server->unanswered;
}

// The first call installs two handlers; later calls only replace the list. The handlers read that
// list anew for each request, so a change shows in the next answer.
void GitHubStandIn::setPullRequests(const QList<PullRequest>& pullRequests)
{
    Server* server = m_server.get();
    {
        // The block releases the mutex before teachQuery() below, which locks it again.
        QMutexLocker lock(&server->mutex);
        // A list that is not empty shows an earlier call. After an earlier call with an empty list
        // only the marker tells, so both are tested; otherwise the handlers would be added twice.
        const bool taught = !server->pullRequests.isEmpty() || std::any_of(server->queries.cbegin(), server->queries.cend(),
                                                                           [](const auto& q) { return q.first == u"pullRequests("; });
        server->pullRequests = pullRequests;
        if (taught)
            return;
    }
    // The pull requests of a head branch (gh pr view <branch>, gh pr checks
    // <branch>) and the lists (gh pr list): any query over the repository's
    // pull requests gets the matching ones, filtered by head branch and state.
    teachQuery(QStringLiteral("pullRequests("), [server](const QJsonObject& variables) {
        QList<PullRequest> all;
        {
            // Copies the list so that the filtering and JSON building run without holding up the
            // test thread.
            QMutexLocker lock(&server->mutex);
            all = server->pullRequests;
        }
        // A variable the query does not send reads as empty, and an empty head or state list
        // filters nothing. With head "topic" and states ["OPEN"], a merged pull request of "topic"
        // is left out.
        const QString head = variables.value(QStringLiteral("headRefName")).toString();
        const QString owner = variables.value(QStringLiteral("owner")).toString();
        const QString repo = variables.value(QStringLiteral("repo")).toString();
        QJsonArray states = variables.value(QStringLiteral("states")).toArray();
        QJsonArray nodes;
        for (const PullRequest& pr : all) {
            if (!head.isEmpty() && pr.headRefName != head)
                continue;
            if (!states.isEmpty() && !states.contains(pr.state))
                continue;
            nodes.append(pullRequestNode(pr, owner, repo));
        }
        // Everything fits on one page, whatever page size was asked for, so the client has no
        // reason to ask again.
        const QJsonObject page{{QStringLiteral("totalCount"), nodes.size()},
                               {QStringLiteral("nodes"), nodes},
                               {QStringLiteral("pageInfo"), QJsonObject{{QStringLiteral("hasNextPage"), false},
                                                                        {QStringLiteral("endCursor"), QString()}}}};
        return QJsonObject{{QStringLiteral("repository"), QJsonObject{{QStringLiteral("pullRequests"), page},
                                                                      {QStringLiteral("defaultBranchRef"),
                                                                       QJsonObject{{QStringLiteral("name"), QStringLiteral("main")}}}}}};
    });
    // gh pr list with --author or --search: a search over issues whose words
    // ("author:@me", "review-requested:@me", "state:open") filter the list.
    teachQuery(QStringLiteral("PullRequestSearch"), [server](const QJsonObject& variables) {
        QList<PullRequest> all;
        {
            QMutexLocker lock(&server->mutex);
            all = server->pullRequests;
        }
        // Filters compare whole words, so "state:open" counts only as a word of its own; words
        // without a rule below are ignored. Several filters together must all hold.
        const QStringList words = variables.value(QStringLiteral("q")).toString().split(u' ', Qt::SkipEmptyParts);
        // Used for the nodes when the search names no repository. "repo:me/app" loses its first
        // five characters and splits at the slash into "me" and "app".
        QString owner = QStringLiteral("o");
        QString repo = QStringLiteral("r");
        for (const QString& word : words)
            if (word.startsWith(u"repo:") && word.count(u'/') == 1) {
                owner = word.mid(5).section(u'/', 0, 0);
                repo = word.mid(5).section(u'/', 1, 1);
            }
        QJsonArray nodes;
        for (const PullRequest& pr : all) {
            if (words.contains(u"author:@me") && !pr.authoredByMe)
                continue;
            if (words.contains(u"review-requested:@me") && !pr.reviewRequested)
                continue;
            if (words.contains(u"state:open") && pr.state != u"OPEN")
                continue;
            nodes.append(pullRequestNode(pr, owner, repo));
        }
        const QJsonObject search{{QStringLiteral("issueCount"), nodes.size()},
                                 {QStringLiteral("nodes"), nodes},
                                 {QStringLiteral("pageInfo"), QJsonObject{{QStringLiteral("hasNextPage"), false},
                                                                          {QStringLiteral("endCursor"), QString()}}}};
        return QJsonObject{{QStringLiteral("search"), search}};
    });
}

} // namespace orlo::test
