/*
 * Runs a chromium child over two pipes and lets DevTools clients of an endpoint drive one of its
 * pages. Bytes from chromium pass from onReadable to fromChromium, which files replies to the
 * harness's own commands for command() and hands page traffic to the router. Client messages reach
 * the router through the endpoint's callback, and carryOut performs the effects the router
 * returns. A socket notifier does the reading, so replies arrive only while the Qt event loop
 * turns.
 */
#include "Support/Shell/DrivenChromium.h"

#include "OrloCore/Browser/BrowserToken.h"
#include "OrloCore/Browser/JsonMembers.h"
#include "OrloCore/Browser/CDPPipeFraming.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace orlo::test {

namespace {

// Ids of the harness's own commands stay below the router's.
constexpr qint64 routerFirstId = 1000001;

// Takes over the descriptor: the original is closed even when the duplication fails, and the
// result is then -1. An end that pipe2 gave as 3 becomes 10, or the next free number above it.
int highDescriptor(int descriptor)
{
    const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 10);
    ::close(descriptor);
    return moved;
}

} // namespace

DrivenChromium::DrivenChromium() = default;

DrivenChromium::~DrivenChromium()
{
    // The endpoint goes first because its callback uses the router, and the notifier goes before
    // the descriptor it watches is closed.
    m_endpoint.reset();
    m_notifier.reset();
    if (m_toChromium >= 0)
        ::close(m_toChromium);
    if (m_fromChromium >= 0)
        ::close(m_fromChromium);
    // Chromium gets up to three seconds to quit before it is killed; the wait lets it leave the
    // profile folder before m_profile deletes that.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString DrivenChromium::executable() { return QStandardPaths::findExecutable(QStringLiteral("chromium")); }

bool DrivenChromium::start(std::optional<PanelPin> pin, CDPEndpoint::Limits limits)
{
    const QString program = executable();
    if (program.isEmpty() || !m_profile.isValid())
        return false;
    int commands[2];
    int replies[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0)
        return false;
    // Above the two descriptors chromium expects, so moving them there
    // leaves neither closed by the other.
    const int childReads = highDescriptor(commands[0]);
    const int childWrites = highDescriptor(replies[1]);
    m_toChromium = highDescriptor(commands[1]);
    m_fromChromium = highDescriptor(replies[0]);
    // Runs in the child before exec. dup2 leaves close-on-exec off on its copies, so 3 and 4
    // survive into chromium while the high-numbered ends close.
    m_process.setChildProcessModifier([childReads, childWrites] {
        ::dup2(childReads, 3);
        ::dup2(childWrites, 4);
    });
    QStringList arguments{QStringLiteral("--headless=new"), QStringLiteral("--remote-debugging-pipe"),
                          QStringLiteral("--user-data-dir=") + m_profile.path(), QStringLiteral("--no-first-run"),
                          QStringLiteral("--no-default-browser-check"), QStringLiteral("--disable-gpu"),
                          QStringLiteral("--disable-background-networking"), QStringLiteral("--password-store=basic"),
                          QStringLiteral("--use-mock-keychain")};
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        arguments << QStringLiteral("--no-sandbox") << QStringLiteral("--test-type");
    arguments << QStringLiteral("about:blank");
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(program, arguments);
    // The child's ends are closed here whether or not it started; a writing end kept open would
    // hide the end of file when chromium exits.
    const bool started = m_process.waitForStarted(10000);
    ::close(childReads);
    ::close(childWrites);
    if (!started)
        return false;
    ::fcntl(m_fromChromium, F_SETFL, ::fcntl(m_fromChromium, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_fromChromium, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });

    // The driven page, and another of the same browser an agent must not reach.
    QStringList pages;
    // Chromium can answer before its first page exists, so an empty list is asked for again.
    QElapsedTimer clock;
    clock.start();
    while ((pages = pageTargets()).isEmpty() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (pages.isEmpty())
        return false;
    // Read before the second page is created, so the first id is the page opened from the command
    // line.
    m_targetId = pages.first();
    // In the background: a hidden page's frames are throttled, which would
    // slow every screenshot of the driven one.
    if (!command(QStringLiteral("Target.createTarget"),
                 {{QStringLiteral("url"), QStringLiteral("about:blank#other-panel")}, {QStringLiteral("background"), true}}))
        return false;
    // With flatten, the page's messages share the pipe with the browser's and are told apart by a
    // top-level sessionId.
    const auto attached = command(QStringLiteral("Target.attachToTarget"),
                                  {{QStringLiteral("targetId"), m_targetId}, {QStringLiteral("flatten"), true}});
    const auto version = command(QStringLiteral("Browser.getVersion"));
    if (!attached || !version)
        return false;
    m_sessionId = attached->value(QStringLiteral("sessionId")).toString();
    const auto userAgent = CDPTargetRouter::versionFrom(QJsonDocument(*version).toJson(QJsonDocument::Compact));
    if (!userAgent)
        return false;

    // Must exist before the endpoint, whose callback uses it unchecked. From here on fromChromium
    // passes session traffic on instead of dropping it.
    m_router = std::make_unique<CDPTargetRouter>(
        CDPTargetRouter::PageInfo{QStringLiteral("panel-1"), QStringLiteral("about:blank"), QString(), userAgent->first, userAgent->second},
        routerFirstId, pin);
    // There is no endpoint yet, so of these effects only the forwards to chromium are carried out.
    carryOut(m_router->bootstrap());
    m_endpoint = std::make_unique<CDPEndpoint>(CDPEndpoint::Config{0, BrowserToken::random(), 30}, limits,
                                               [this](const CDPEndpoint::Event& event) {
                                                   if (const auto* connected = std::get_if<CDPEndpoint::Connected>(&event))
                                                       m_router->attach(connected->client, connected->mode);
                                                   else if (const auto* message = std::get_if<CDPEndpoint::Message>(&event))
                                                       carryOut(m_router->step(message->client, message->payload));
                                                   else
                                                       carryOut(m_router->detach(std::get<CDPEndpoint::Disconnected>(event).client));
                                               });
    return !m_endpoint->start();
}

QStringList DrivenChromium::pageTargets()
{
    QStringList ids;
    const auto targets = command(QStringLiteral("Target.getTargets"));
    if (!targets)
        return ids;
    for (const QJsonValue& info : targets->value(QStringLiteral("targetInfos")).toArray())
        if (info[QStringLiteral("type")].toString() == u"page")
            ids << info[QStringLiteral("targetId")].toString();
    return ids;
}

// Sends under a fresh id and turns the event loop until fromChromium has filed the reply under
// that id. Clients' messages can be handled during the wait, so state may change across a call.
// The notifier must exist, or nothing reads the reply.
std::optional<QJsonObject> DrivenChromium::command(const QString& method, const QJsonObject& params,
                                                   const std::optional<QString>& sessionId, int timeoutMs)
{
    const qint64 id = m_nextOwnId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    if (sessionId)
        message.insert(QStringLiteral("sessionId"), *sessionId);
    sendToChromium(QJsonDocument(message).toJson(QJsonDocument::Compact));
    QElapsedTimer clock;
    clock.start();
    while (!m_ownReplies.contains(id) && clock.elapsed() < timeoutMs && m_process.state() == QProcess::Running)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // take() gives an empty object for an unknown id, so a timeout, an exit and an error reply all
    // end in the same nullopt.
    const QJsonObject reply = m_ownReplies.take(id);
    if (!reply.contains(QStringLiteral("result")))
        return std::nullopt;
    return reply.value(QStringLiteral("result")).toObject();
}

// Returns once the whole framed message is written or a write fails. Failure is not reported: a
// command() waiting for the reply then ends by timeout or by chromium's exit.
void DrivenChromium::sendToChromium(const QByteArray& message)
{
    const QByteArray framed = CDPPipeFraming::encode(message);
    qsizetype sent = 0;
    while (sent < framed.size()) {
        const ssize_t count = ::write(m_toChromium, framed.constData() + sent, size_t(framed.size() - sent));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        sent += count;
    }
}

void DrivenChromium::onReadable()
{
    char chunk[1 << 16];
    for (;;) {
        const ssize_t count = ::read(m_fromChromium, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        // The descriptor is non-blocking, so an emptied pipe gives -1 here rather than a hang.
        if (count <= 0)
            break;
        // A chunk can end in the middle of a message, which is why the reader is a member and
        // outlives this call.
        for (QByteArray& message : m_reader.feed(QByteArray(chunk, count)))
            fromChromium(std::move(message));
    }
}

void DrivenChromium::fromChromium(QByteArray message)
{
    const auto members = JsonMembers::members(message);
    if (!members)
        return;
    const JsonMembers::Member* id = JsonMembers::find(*members, u"id");
    const JsonMembers::Member* session = JsonMembers::find(*members, u"sessionId");
    const std::optional<qint64> number = id ? JsonMembers::integer(id->value(message)) : std::nullopt;
    // Ids show who asked: 5 is a reply for command(), while 1000001 and up belong to the router.
    // Events carry no id and fall through.
    if (number && *number < routerFirstId) {
        m_ownReplies.insert(*number, QJsonDocument::fromJson(message).object());
        return;
    }
    if (!m_router || !session)
        return; // the browser's own events
    const std::optional<QString> sid = JsonMembers::string(session->value(message));
    if (sid == m_sessionId) {
        // The router deals with the driven page without a session, so the member is cut out by its
        // position; nullopt as its new value removes it.
        const qsizetype index = session - members->data();
        carryOut(m_router->stepFromEngine(JsonMembers::edited(std::move(message), *members, {{index, std::nullopt}}, {})));
    } else {
        // A frame or worker attached under the page.
        carryOut(m_router->stepFromEngine(std::move(message)));
    }
}

// Performs the effects in their given order. Before the endpoint exists, those meant for clients
// are skipped.
void DrivenChromium::carryOut(const CDPTargetRouter::Effects& effects)
{
    for (const auto& effect : effects) {
        if (const auto* send = std::get_if<CDPTargetRouter::Send>(&effect)) {
            if (m_endpoint)
                m_endpoint->send(send->client, send->message);
        } else if (const auto* forward = std::get_if<CDPTargetRouter::Forward>(&effect)) {
            const auto members = JsonMembers::members(forward->message);
            if (!members)
                continue;
            // A message that names a session is for a frame or worker and goes as it is; one
            // without is for the driven page and gets m_sessionId, undoing the cut in
            // fromChromium.
            if (JsonMembers::find(*members, u"sessionId"))
                sendToChromium(forward->message);
            else
                sendToChromium(JsonMembers::rebuild(forward->message, *members, {},
                                                   {JsonMembers::memberText(u"sessionId", JsonMembers::quoted(m_sessionId))}));
        } else if (m_endpoint) {
            m_endpoint->drop(std::get<CDPTargetRouter::DropClient>(effect).client);
        }
    }
}

} // namespace orlo::test
