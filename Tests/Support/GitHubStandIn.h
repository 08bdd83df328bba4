#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace orlo::test {

// A loopback stand-in of GitHub's API for the real GitHub command-line tool
// (`gh`): HTTPS on 127.0.0.1 with the test certificate of
// Tests/Data/GitHub (subject "localhost"), as an enterprise host. `gh` finds
// it through environment(): GH_HOST=localhost:<port>, GH_REPO, a token in
// GH_ENTERPRISE_TOKEN and SSL_CERT_FILE naming the certificate, and a
// configuration folder of its own (no prompts, no update checks).
//
// GraphQL ("POST /api/graphql") is answered by the queries a test teaches
// it: a query is picked by a text its document contains (an operation name
// such as "PullRequestForBranch", or a field) and answered with the "data"
// its handler builds from the variables. REST ("<method> /api/v3/...") is
// answered by routes taught the same way. Everything else gets GitHub's
// error shapes (a GraphQL error, a 404). Every request is recorded.
//
// setPullRequests() teaches the queries `gh pr view`, `gh pr list` (also
// its searches, "PullRequestSearch") and `gh pr checks` send, over a list of
// pull requests the test keeps up to date.
//
// The server runs on a thread of its own; members may be called from any thread.
class GitHubStandIn {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        // GraphQL requests: the query document and its variables.
        QString query;
        QJsonObject variables;
    };

    // One pull request as the stand-in serves it.
    struct PullRequest {
        qint64 number = 0;
        QString title;
        QString state = QStringLiteral("OPEN");
        QString baseRefName = QStringLiteral("main");
        QString headRefName;
        // "SUCCESS", "FAILURE", "PENDING"; empty: no checks.
        QString checks;
        bool isDraft = false;
        // Whom it concerns, for the searches "author:@me" and "review-requested:@me".
        bool authoredByMe = false;
        bool reviewRequested = false;
    };

    using GraphQLHandler = std::function<QJsonObject(const QJsonObject& variables)>;
    using RestHandler = std::function<std::pair<int, QByteArray>(const Request& request)>;

    GitHubStandIn();
    ~GitHubStandIn();
    GitHubStandIn(const GitHubStandIn&) = delete;
    GitHubStandIn& operator=(const GitHubStandIn&) = delete;

    // False when the certificate cannot be read or no port could be had.
    bool listen();
    quint16 port() const;
    // "localhost:<port>"
    QString host() const;
    // The environment to run gh with (on top of the process's): the host, the
    // repository "<host>/<owner>/<repo>", the token, the certificate and a
    // private configuration folder (made under configRoot).
    QMap<QString, QString> environment(const QString& configRoot, const QString& owner = QStringLiteral("o"),
                                       const QString& repo = QStringLiteral("r")) const;
    static QString certificatePath();

    // Answers GraphQL documents containing `marker` (the latest taught wins).
    void teachQuery(const QString& marker, GraphQLHandler handler);
    // Answers GraphQL documents containing `marker` with that HTTP status and
    // GitHub's error body, before any taught query.
    void failQuery(const QString& marker, int status);
    // Answers "<method> <path>" (path without the query).
    void teachRoute(const QByteArray& method, const QByteArray& path, RestHandler handler);
    // Teaches the pull-request queries over this list.
    void setPullRequests(const QList<PullRequest>& pullRequests);

    QList<Request> requests() const;
    // The GraphQL documents received that no taught query answered.
    QStringList unansweredQueries() const;

private:
    class Server;
    std::unique_ptr<Server> m_server;
};

} // namespace orlo::test
