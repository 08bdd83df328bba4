// The panel-tools server's speed: tools/list and a panel_list call against a
// small in-memory workspace, each over a new connection (the server keeps none
// alive): the round trip of one client (median, 95th percentile) and the calls
// per second of 8 clients at once. Then, when node is present, the same calls
// through the official SDK client against this server and against the SDK's
// own Node server serving the same tool list.
//
// It prints "url: <address>" first, so an outside client can be pointed at the
// server while it runs.
//
// Usage: orlo-bench-tools [--calls N] [--clients N] [--serve SECONDS] [--no-sdk] [--flood] [--flood-seconds N]
//                         [--server-cpus LIST] [--client-cpus LIST]
//   --serve SECONDS  keep serving that long and measure nothing
//   --server-cpus, --client-cpus  the processors (as "2" or "0-3,6") the
//                    server's threads and the clients (threads and node
//                    processes) run on, so clients do not take the server's
//                    processor; unset, every thread may run anywhere
//   --flood          also open 1,000 connections at once and time how long a
//                    well-behaved client then waits to be served, then keep
//                    reconnecting idle connections for --flood-seconds (10)
//                    beside two clients with the token, one calling back to
//                    back and one at an agent's pace, and report how often
//                    and how fast each is served

#include "OrloCore/Tools/PanelToolRouter.h"
#include "OrloCore/Tools/PanelToolTable.h"
#include "OrloShell/PanelTools/MCPEndpoint.h"
#include "OrloShell/PanelTools/PanelToolDispatch.h"
#include "OrloShell/PanelTools/PanelToolService.h"
#include "Support/IdleConnectionFlood.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orlo;
using Steady = std::chrono::steady_clock;

namespace {

// A processor list such as "0-3,6"; empty when it names none.
std::optional<cpu_set_t> cpuSet(const QString& list)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    bool any = false;
    for (const QString& range : list.split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = range.split(u'-');
        const int first = ends.value(0).toInt();
        const int last = ends.size() > 1 ? ends[1].toInt() : first;
        for (int cpu = first; cpu <= last && cpu < CPU_SETSIZE; ++cpu) {
            CPU_SET(cpu, &set);
            any = true;
        }
    }
    return any ? std::optional(set) : std::nullopt;
}

// Keeps the calling thread, and the threads and processes it starts, on set.
void runOn(const std::optional<cpu_set_t>& set)
{
    if (set)
        ::sched_setaffinity(0, sizeof *set, &*set);
}

// Where the clients run (set once at start, read by every client thread).
std::optional<cpu_set_t> clientCpus;

const QString token = QStringLiteral("bench-token-0123456789abcdefghijklmnopqrstuvw");

// The workspace the tools see: one space, a project of four panels (the
// calling agent, a second agent in a worktree, a shell, a browser page) and a
// workstream with one agent. Its folders exist below root, so resolving their
// paths costs what it costs for real ones.
class BenchWorkspace : public PanelToolController {
public:
    explicit BenchWorkspace(const QString& root)
    {
        const QString app = root + QStringLiteral("/src/app");
        const QString fix = app + QStringLiteral("/.claude/worktrees/fix");
        QDir().mkpath(fix);
        m_worktrees = {{app, QStringLiteral("main")}, {fix, QStringLiteral("fix")}};
        Project project{QStringLiteral("P1"), QStringLiteral("app"), app};
        Panel caller{QStringLiteral("A1"), PanelKind::agent, QStringLiteral("claude")};
        caller.cwd = app;
        caller.sessionId = QStringLiteral("S1");
        Panel second{QStringLiteral("A2"), PanelKind::agent, QStringLiteral("codex")};
        second.cwd = fix;
        second.agentId = AgentID::codex;
        second.parentPanelId = QStringLiteral("A1");
        Panel shell{QStringLiteral("T1"), PanelKind::shell, QStringLiteral("zsh")};
        Panel page{QStringLiteral("B1"), PanelKind::browser, QStringLiteral("localhost")};
        page.url = QStringLiteral("http://localhost:5173/");
        project.panels = {caller, second, shell, page};
        Project stream{QStringLiteral("W1"), QStringLiteral("docs"), app};
        stream.parentProjectId = QStringLiteral("P1");
        Panel writer{QStringLiteral("A3"), PanelKind::agent, QStringLiteral("claude")};
        writer.cwd = app;
        stream.panels = {writer};
        Space space;
        space.id = QStringLiteral("S");
        space.projects = {project, stream};
        m_workspace.spaces = {space};
    }

    const PanelToolHooks& hooks() const override { return m_hooks; }
    std::optional<QString> agentPanelId(const QString& candidate) const override
    {
        return candidate == token ? std::optional(QStringLiteral("A1")) : std::nullopt;
    }
    std::optional<QString> projectId(const QString& panelId) const override
    {
        const auto place = locatePanel(panelId);
        return place ? std::optional(projects()[place->projectIndex].id) : std::nullopt;
    }
    std::optional<Panel> panel(const QString& panelId) const override
    {
        for (const Project& project : projects())
            for (const Panel& panel : project.panels)
                if (panel.id == panelId)
                    return panel;
        return std::nullopt;
    }
    std::optional<Project> project(const QString& id) const override
    {
        for (const Project& project : projects())
            if (project.id == id)
                return project;
        return std::nullopt;
    }
    std::optional<Project> parent(const QString& id) const override
    {
        const auto child = project(id);
        return child && child->parentProjectId ? project(*child->parentProjectId) : std::nullopt;
    }
    QList<Panel> panels(const QString& panelId) const override
    {
        const auto place = locatePanel(panelId);
        return place ? projects()[place->projectIndex].panels : QList<Panel>();
    }
    QList<MessagePeer> messagePeers() const override
    {
        QList<MessagePeer> peers;
        for (const Project& project : projects())
            for (const Panel& panel : project.panels)
                if (panel.kind == PanelKind::agent)
                    peers.append({panel.id, project.id, true, true, panel.parentPanelId, rawValue(panel.agentId)});
        return peers;
    }
    std::optional<PanelPlace> locatePanel(const QString& panelId) const override
    {
        for (qsizetype p = 0; p < projects().size(); ++p)
            for (const Panel& panel : projects()[p].panels)
                if (panel.id == panelId)
                    return PanelPlace{0, p};
        return std::nullopt;
    }
    const Workspace& workspace() const override { return m_workspace; }
    std::optional<QString> agentDisplayPanel(const QString&) const override { return std::nullopt; }
    bool loadInLiveBrowser(const QString&, const QUrl&) override { return false; }
    Result<Panel> openBrowserPanel(const QString&, const QUrl&, bool, const std::optional<PanelPin>&) override
    {
        return Result<Panel>::failure("not measured");
    }
    void recordAgentOpenedBrowser(const QString&, const QString&) override {}
    Result<Panel> openShellPanel(const QString&, bool, const std::optional<QString>&) override
    {
        return Result<Panel>::failure("not measured");
    }
    void setAgentTitle(const QString&, const QString&) override {}
    std::optional<QString> browserDriver(const QString& panelId) const override
    {
        return panelId == QLatin1String("B1") ? std::optional(QStringLiteral("A1")) : std::nullopt;
    }
    bool isPinnedToLoopback(const QString& panelId) const override { return panelId == QLatin1String("B1"); }
    bool hasPendingBriefProposal() const override { return false; }

    // The project's worktrees, as git would list them.
    const QList<WorktreeEntry>& worktrees() const { return m_worktrees; }

private:
    const QList<Project>& projects() const { return m_workspace.spaces.first().projects; }
    Workspace m_workspace;
    PanelToolHooks m_hooks;
    QList<WorktreeEntry> m_worktrees;
};

// How a call that was not answered 200 ended.
enum class Failure { none, connect, send, closed, reset, other };

// One request over a new connection; true when it was answered 200.
bool roundTrip(quint16 port, const QByteArray& request, QByteArray* answer = nullptr, Failure* failure = nullptr)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Failure how = Failure::none;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        how = Failure::connect;
    else if (::send(descriptor, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != ssize_t(request.size()))
        how = Failure::send;
    QByteArray received;
    char chunk[65536];
    while (how == Failure::none) {
        const ssize_t count = ::recv(descriptor, chunk, sizeof chunk, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && received.isEmpty())
            how = errno == ECONNRESET ? Failure::reset : Failure::other;
        if (count <= 0)
            break;
        received.append(chunk, count);
    }
    ::close(descriptor);
    if (answer)
        *answer = received;
    const bool served = how == Failure::none && received.startsWith("HTTP/1.1 200 ");
    if (failure)
        *failure = served ? Failure::none : how != Failure::none ? how : received.isEmpty() ? Failure::closed : Failure::other;
    return served;
}

QByteArray request(quint16 port, const QByteArray& body)
{
    return "POST /" + token.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

struct Measured {
    double medianUs = 0;
    double p95Us = 0;
    double callsPerSecond = 0;
    double serverCpuUs = 0; // per call, every thread but the clients'
    double mainCpuUs = 0; // per call, the main thread's share
    double clientCpuUs = 0; // per call, the clients' own
    int failures = 0;
};

double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The main thread's time on a processor so far, in seconds.
double mainThreadCpuSeconds()
{
    QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(::getpid()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(0).toDouble() / 1e9;
}

Measured measure(quint16 port, const QByteArray& body, int calls, int clients)
{
    const QByteArray bytes = request(port, body);
    Measured measured;
    for (int i = 0; i < 200; ++i)
        roundTrip(port, bytes);
    std::vector<double> samples;
    samples.reserve(size_t(calls));
    for (int i = 0; i < calls; ++i) {
        const auto start = Steady::now();
        if (!roundTrip(port, bytes))
            ++measured.failures;
        samples.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    measured.medianUs = samples[samples.size() / 2];
    measured.p95Us = samples[samples.size() * 95 / 100];

    std::atomic<int> failures{0};
    std::mutex clientCpuMutex;
    double clientCpu = 0;
    std::vector<std::thread> threads;
    const double processCpuBefore = cpuSeconds(RUSAGE_SELF);
    const double mainCpuBefore = mainThreadCpuSeconds();
    const auto start = Steady::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            runOn(clientCpus);
            const double before = cpuSeconds(RUSAGE_THREAD);
            for (int i = 0; i < calls; ++i)
                if (!roundTrip(port, bytes))
                    ++failures;
            const std::lock_guard<std::mutex> lock(clientCpuMutex);
            clientCpu += cpuSeconds(RUSAGE_THREAD) - before;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    measured.callsPerSecond = clients * calls / seconds;
    measured.serverCpuUs = (cpuSeconds(RUSAGE_SELF) - processCpuBefore - clientCpu) * 1e6 / (clients * calls);
    measured.mainCpuUs = (mainThreadCpuSeconds() - mainCpuBefore) * 1e6 / (clients * calls);
    measured.clientCpuUs = clientCpu * 1e6 / (clients * calls);
    measured.failures += failures.load();
    return measured;
}

void report(const char* name, const Measured& measured, int clients)
{
    std::printf("%-22s median %7.1f us  p95 %7.1f us  %8.0f calls/s with %d clients; server CPU %.1f us a call (main thread %.1f), "
                "clients' %.1f%s\n",
                name, measured.medianUs, measured.p95Us, measured.callsPerSecond, clients, measured.serverCpuUs, measured.mainCpuUs,
                measured.clientCpuUs, measured.failures ? qPrintable(QString("  (%1 failed)").arg(measured.failures)) : "");
    std::fflush(stdout);
}

// Runs a node script to its end (or for up to timeoutMs) and gives its output.
QByteArray runNode(const QStringList& arguments, int timeoutMs)
{
    QProcess node;
    node.start(QStringLiteral("node"), arguments);
    if (!node.waitForFinished(timeoutMs) || node.exitCode() != 0) {
        std::fprintf(stderr, "node %s failed: %s\n", qPrintable(arguments.join(' ')), node.readAllStandardError().constData());
        node.kill();
        node.waitForFinished(2000);
        return {};
    }
    return node.readAllStandardOutput();
}

void reportSdk(const char* against, const QByteArray& output)
{
    const QJsonObject result = QJsonDocument::fromJson(output).object();
    for (const char* name : {"toolsList", "panelList"}) {
        const QJsonObject m = result.value(QLatin1String(name)).toObject();
        std::printf("SDK client -> %-10s %-10s median %7.1f us  p95 %7.1f us  %8.0f calls/s with %d clients\n", against, name,
                    m["medianUs"].toDouble(), m["p95Us"].toDouble(), m["callsPerSecond"].toDouble(), m["clients"].toInt());
    }
    std::fflush(stdout);
}

// Opens 1,000 connections at once, then times how long a well-behaved client
// retrying every 50 ms waits to be served.
void flood(quint16 port)
{
    std::vector<int> held;
    for (int i = 0; i < 1000; ++i) {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            held.push_back(descriptor);
        else
            ::close(descriptor);
    }
    const QByteArray bytes = request(port, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    const auto start = Steady::now();
    int attempts = 0;
    while (!roundTrip(port, bytes)) {
        ++attempts;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double waited = std::chrono::duration<double>(Steady::now() - start).count();
    std::printf("flood: %zu connections held open; a well-behaved client was served after %.2f s (%d refused tries)\n",
                held.size(), waited, attempts);
    for (const int descriptor : held)
        ::close(descriptor);
}

// The calls of one client beside the flood: how many were served, their
// round trips, and how the others ended.
struct FloodClient {
    int attempts = 0;
    std::vector<double> servedUs;
    int failures[6] = {};

    void call(quint16 port, const QByteArray& bytes)
    {
        ++attempts;
        Failure failure = Failure::none;
        const auto start = Steady::now();
        if (roundTrip(port, bytes, nullptr, &failure))
            servedUs.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
        else
            ++failures[int(failure)];
    }
    void report(const char* who)
    {
        std::sort(servedUs.begin(), servedUs.end());
        const double median = servedUs.empty() ? 0 : servedUs[servedUs.size() / 2];
        const double p95 = servedUs.empty() ? 0 : servedUs[servedUs.size() * 95 / 100];
        std::printf("  %s: served %zu of %d calls (%.1f%%), median %.1f us  p95 %.1f us; not served: %d closed unanswered, "
                    "%d reset, %d refused, %d other\n",
                    who, servedUs.size(), attempts, attempts ? 100.0 * double(servedUs.size()) / attempts : 0.0, median, p95,
                    failures[int(Failure::closed)], failures[int(Failure::reset)], failures[int(Failure::connect)],
                    failures[int(Failure::send)] + failures[int(Failure::other)]);
    }
};

// A local process with no token that keeps 96 idle connections open (three
// times the server's slots) and replaces each one the server closes at once,
// beside two clients with the token for `seconds`: one calling tools/list one
// call after another, one calling panel_list (answered on the main thread)
// every 250 ms, as an agent does: how many of their calls are served, and
// their round trips.
void reconnectingFlood(quint16 port, int seconds)
{
    auto flood = std::make_unique<test::IdleConnectionFlood>(port, 96, [] { runOn(clientCpus); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto end = Steady::now() + std::chrono::seconds(seconds);
    FloodClient agent;
    std::thread paced([&] {
        runOn(clientCpus);
        const QByteArray bytes = request(port, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"panel_list","arguments":{}}})");
        while (Steady::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            agent.call(port, bytes);
        }
    });
    FloodClient busy;
    const QByteArray bytes = request(port, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    while (Steady::now() < end)
        busy.call(port, bytes);
    paced.join();
    const long opened = flood->opened();
    flood.reset();
    std::printf("reconnecting flood: %ld idle connections opened in %d s\n", opened, seconds + 1);
    busy.report("a client with the token calling back to back (tools/list)");
    agent.report("a client with the token calling every 250 ms (panel_list)");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts: the server's threads inherit the main thread's placement.
    std::optional<cpu_set_t> serverCpus;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--server-cpus") == 0)
            serverCpus = cpuSet(QString::fromLocal8Bit(argv[i + 1]));
        else if (std::strcmp(argv[i], "--client-cpus") == 0)
            clientCpus = cpuSet(QString::fromLocal8Bit(argv[i + 1]));
    }
    runOn(serverCpus);
    QCoreApplication app(argc, argv);
    int calls = 5000;
    int clients = 8;
    int serveSeconds = -1;
    bool sdk = true;
    bool withFlood = false;
    int floodSeconds = 10;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--calls" && i + 1 < args.size())
            calls = args[++i].toInt();
        else if (args[i] == "--clients" && i + 1 < args.size())
            clients = args[++i].toInt();
        else if (args[i] == "--serve" && i + 1 < args.size())
            serveSeconds = args[++i].toInt();
        else if (args[i] == "--no-sdk")
            sdk = false;
        else if (args[i] == "--flood")
            withFlood = true;
        else if (args[i] == "--flood-seconds" && i + 1 < args.size())
            floodSeconds = std::max(1, args[++i].toInt());
        else if ((args[i] == "--server-cpus" || args[i] == "--client-cpus") && i + 1 < args.size())
            ++i;
    }
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    QTemporaryDir folders;
    BenchWorkspace workspace(folders.path());
    PanelToolService::Services services;
    // git's listing is the one thing not measured: it answers from memory.
    services.listWorktrees = [list = workspace.worktrees()](const QString&) { return list; };
    PanelToolService service(&workspace, QStringLiteral("/nonexistent/.orlo/workstreams"), services);
    MCPEndpoint endpoint({0}, PanelToolDispatch::handler(&service));
    if (const auto failure = endpoint.start()) {
        std::fprintf(stderr, "the server did not start on port %u\n", failure->port);
        return 1;
    }
    endpoint.registerToken(token);
    const quint16 port = endpoint.port();
    std::printf("url: http://127.0.0.1:%u/%s\n", port, qPrintable(token));
    std::fflush(stdout);
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average: %s\n", load.readAll().trimmed().constData());

    if (serveSeconds >= 0) {
        QTimer::singleShot(serveSeconds * 1000, &app, &QCoreApplication::quit);
        return app.exec();
    }

    QTemporaryDir scratch;
    const QByteArray listBody = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const QByteArray panelBody = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"panel_list","arguments":{}}})";
    QByteArray sample;
    std::thread worker([&] {
        // The answers are made on the main thread, which must keep serving.
        // This thread drives the clients and starts the node ones.
        runOn(clientCpus);
        QByteArray panelAnswer;
        roundTrip(port, request(port, panelBody), &panelAnswer);
        sample = panelAnswer;
        report("tools/list", measure(port, listBody, calls, clients), clients);
        report("panel_list", measure(port, panelBody, calls, clients), clients);
        if (sdk) {
            const QString here = QStringLiteral(ORLO_SOURCE_DIR "/Benchmarks/orlo-bench-tools");
            const QString url = QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(token);
            reportSdk("Orlo", runNode({here + "/sdk-client-bench.mjs", url, QString::number(std::min(calls, 2000)), QString::number(clients)}, 600000));
            // The SDK's own server with the same tool list and panel_list text.
            QFile tools(scratch.filePath("tools.json"));
            tools.open(QIODevice::WriteOnly);
            tools.write(QJsonDocument(PanelToolTable::tools()).toJson(QJsonDocument::Compact));
            tools.close();
            const QByteArray data = panelAnswer.mid(panelAnswer.indexOf("data: ") + 6).trimmed();
            const QString text = QJsonDocument::fromJson(data).object()["result"].toObject()["content"].toArray()[0].toObject()["text"].toString();
            QFile panelText(scratch.filePath("panel-list.txt"));
            panelText.open(QIODevice::WriteOnly);
            panelText.write(text.toUtf8());
            panelText.close();
            QProcess server;
            // The SDK's server runs where this one does.
            server.setChildProcessModifier([serverCpus] { runOn(serverCpus); });
            server.start(QStringLiteral("node"), {here + "/sdk-server.mjs", tools.fileName(), panelText.fileName()});
            // Node takes seconds to load the SDK on a busy machine.
            if (!server.waitForReadyRead(60000)) {
                std::fprintf(stderr, "the SDK's server did not start: %s\n", server.readAllStandardError().constData());
            } else {
                const QString line = QString::fromUtf8(server.readLine()).trimmed();
                reportSdk("SDK server", runNode({here + "/sdk-client-bench.mjs", line.mid(5), QString::number(std::min(calls, 2000)),
                                                 QString::number(clients)},
                                                600000));
            }
            server.kill();
            server.waitForFinished(2000);
        }
        if (withFlood) {
            flood(port);
            reconnectingFlood(port, floodSeconds);
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int status = app.exec();
    worker.join();
    std::printf("panel_list answer: %s\n", sample.mid(sample.indexOf("\r\n\r\n") + 4).constData());
    return status;
}
