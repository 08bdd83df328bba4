/*
 * Answers questions about pull requests by running gh as a child process and decoding the JSON it
 * prints. The two list calls share one path: a filter goes to gh, and the answer becomes a list or
 * a failure. The single-branch call chains three runs, each started only if the one before gave
 * something to go on: git for the upstream, gh for the pull request, gh for its checks. No state
 * is kept between calls.
 */
#include "OrloShell/Git/GitHub.h"

#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/ProcessRunner.h"
#include "OrloShell/Git/EditorHandoff.h"
#include "OrloShell/Git/GitRunner.h"
#include "OrloShell/Git/WorktreeManager.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace orlo::GitHub {

namespace {

// These must cover the keys decodePRView requires: a field dropped here would make each pull
// request fail to decode.
const QString viewFields = QStringLiteral("number,title,state,baseRefName,headRefName");

// One gh run: its standard output only; its error text is dropped.
Git::RunResult run(const QString& repoPath, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    // Without a folder gh would answer for the application's own working folder.
    if (repoPath.isEmpty())
        return Git::RunResult{-1, QStringLiteral("No repository folder was given."), false};

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // env looks gh up on this PATH, which replaces the inherited one.
    environment.insert(QStringLiteral("PATH"), EditorHandoff::searchPath().join(QLatin1Char(':')));

    QProcess process;
    // Since env is what starts, a gh that isn't found shows up as env's exit status 127, not as a
    // failed start.
    process.setProgram(QStringLiteral("/usr/bin/env"));
    process.setArguments(QStringList{QStringLiteral("gh")} + arguments);
    process.setWorkingDirectory(repoPath);
    process.setProcessEnvironment(environment);
    // A prompt from gh meets end of file instead of waiting for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // waitOrEndGroup ends a whole process group, so gh must not share the application's.
    process.setChildProcessModifier(&ProcessRunner::startOwnSession);
    process.start();
    if (!process.waitForStarted(-1))
        return Git::RunResult{-1, process.errorString(), false};
    if (ProcessRunner::waitOrEndGroup(process, timeout))
        return Git::RunResult{-1, Git::timedOutText(QStringLiteral("gh"), timeout), true};
    // A gh that crashed has no usable exit code and counts as -1, like one that never started.
    const qint32 status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return Git::RunResult{status, QString::fromUtf8(process.readAllStandardOutput()), false};
}

// A pull request from one JSON object with number, title, state, baseRefName and
// headRefName; none when one is missing or of another type.
std::optional<PRStatus> decodePRView(const QJsonObject& object, bool reviewRequested)
{
    json::ObjectReader reader(object);
    PRStatus status;
    status.number = reader.requiredInteger(QStringLiteral("number"));
    status.title = reader.requiredString(QStringLiteral("title"));
    status.state = reader.requiredString(QStringLiteral("state"));
    status.baseRefName = reader.requiredString(QStringLiteral("baseRefName"));
    status.headRefName = reader.requiredString(QStringLiteral("headRefName"));
    // Only prStatus asks for checks and overwrites this; entries of a list keep it.
    status.checksState = ChecksState::none;
    status.reviewRequested = reviewRequested;
    if (!reader.ok())
        return std::nullopt;
    return status;
}

// The worst bucket wins: "pass", "pending", "fail" gives failing, and without the "fail" it gives
// pending. Any other bucket counts as passing. One unreadable row turns the whole answer into
// none, even after a failing row.
ChecksState parseChecksState(const QString& output)
{
    const Result<QJsonArray> rows = json::parseArray(output.toUtf8());
    if (!rows.ok() || rows->isEmpty())
        return ChecksState::none;
    bool anyFailing = false;
    bool anyPending = false;
    for (const QJsonValue& row : *rows) {
        if (!row.isObject())
            return ChecksState::none;
        json::ObjectReader reader(row.toObject());
        const QString bucket = reader.requiredString(QStringLiteral("bucket"));
        if (!reader.ok())
            return ChecksState::none;
        anyFailing = anyFailing || bucket == QLatin1String("fail");
        anyPending = anyPending || bucket == QLatin1String("pending");
    }
    if (anyFailing)
        return ChecksState::failing;
    if (anyPending)
        return ChecksState::pending;
    return ChecksState::passing;
}

// listPRs writes this text and isSignedOut compares against it, so the status travels inside the
// failure's reason.
QString listEndedText(int status)
{
    return QStringLiteral("gh pr list ended with status %1").arg(status);
}

// Elements that do not decode are dropped; a text that is not an array is a
// failure, as is a run that did not end well: only gh's answer is a list.
Result<QList<PRStatus>> listPRs(const QString& repoPath, const QStringList& filter, bool reviewRequested,
                                std::chrono::milliseconds timeout)
{
    const Git::RunResult result = run(repoPath, QStringList{QStringLiteral("pr"), QStringLiteral("list")} + filter
                                                    + QStringList{QStringLiteral("--state"), QStringLiteral("open"),
                                                                  QStringLiteral("--json"), viewFields},
                                      timeout);
    if (result.timedOut)
        return Failure{result.output};
    // Below zero the output normally holds run()'s own error text; above zero it is gh's standard
    // output, so the status is reported instead.
    if (result.status != 0)
        return Failure{result.status < 0 ? result.output : listEndedText(result.status)};
    const Result<QJsonArray> elements = json::parseArray(result.output.toUtf8());
    if (!elements.ok())
        return Failure{QStringLiteral("gh pr list answered no list: ") + elements.reason()};
    QList<PRStatus> statuses;
    for (const QJsonValue& element : *elements) {
        if (!element.isObject())
            continue;
        if (auto status = decodePRView(element.toObject(), reviewRequested))
            statuses.append(*status);
    }
    return statuses;
}

} // namespace

Result<std::optional<PRStatus>> prStatus(const QString& repoPath, const QString& branch, std::chrono::milliseconds timeout)
{
    // A success holding no value, which callers can tell from the Failure a time-out gives.
    const std::optional<PRStatus> none;
    // The branch comes from data: it must be a branch name and stays an operand.
    if (!WorktreeManager::isValidBranchName(repoPath, branch))
        return none;
    // For "topic" git resolves "topic@{u}", which fails when no upstream is set, so gh is not
    // asked at all.
    const Git::RunResult upstream
        = Git::read(repoPath, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("--verify"),
                              QStringLiteral("--end-of-options"), branch + QStringLiteral("@{u}")},
                   timeout);
    if (upstream.timedOut)
        return Failure{upstream.output};
    if (upstream.status != 0)
        return none;

    const Git::RunResult view = run(repoPath, {QStringLiteral("pr"), QStringLiteral("view"), QStringLiteral("--json"),
                                               viewFields, QStringLiteral("--"), branch},
                                    timeout);
    if (view.timedOut)
        return Failure{view.output};
    if (view.status != 0)
        return none;
    const Result<QJsonObject> object = json::parseObject(view.output.toUtf8());
    if (!object.ok())
        return none;
    std::optional<PRStatus> status = decodePRView(*object, false);
    if (!status)
        return none;

    // Each of the three runs gets the full timeout: at the default 60 s they can take 180 s
    // together. A time-out here also discards the pull request already decoded.
    const Git::RunResult checks = run(repoPath, {QStringLiteral("pr"), QStringLiteral("checks"), QStringLiteral("--json"),
                                                 QStringLiteral("bucket"), QStringLiteral("--"), branch},
                                      timeout);
    if (checks.timedOut)
        return Failure{checks.output};
    // The exit status is not consulted: output that isn't a JSON array, such as a start error,
    // gives none.
    status->checksState = parseChecksState(checks.output);
    return status;
}

Result<QList<PRStatus>> authoredPRs(const QString& repoPath, std::chrono::milliseconds timeout)
{
    return listPRs(repoPath, {QStringLiteral("--author"), QStringLiteral("@me")}, false, timeout);
}

// The review flag comes from which list was asked, not from gh's answer.
Result<QList<PRStatus>> reviewRequestedPRs(const QString& repoPath, std::chrono::milliseconds timeout)
{
    return listPRs(repoPath, {QStringLiteral("--search"), QStringLiteral("review-requested:@me")}, true, timeout);
}

// The match is exact: status 40, a time-out or a start error doesn't count.
bool isSignedOut(const QString& failureReason)
{
    // gh's status when it has no sign-in to use.
    return failureReason == listEndedText(4);
}

// Compare stamps only for equality. The file's content is never read.
QString signInStamp()
{
    QString folder = qEnvironmentVariable("GH_CONFIG_DIR");
    if (folder.isEmpty()) {
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        // Only this fallback appends "/gh": XDG_CONFIG_HOME=/x gives /x/gh/hosts.yml, while
        // GH_CONFIG_DIR=/x gives /x/hosts.yml. A variable set to nothing counts as unset.
        folder = (config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : config) + QStringLiteral("/gh");
    }
    const QFileInfo hosts(folder + QStringLiteral("/hosts.yml"));
    if (!hosts.exists())
        return QStringLiteral("none");
    return QStringLiteral("%1 %2").arg(hosts.size()).arg(hosts.lastModified().toMSecsSinceEpoch());
}

} // namespace orlo::GitHub
