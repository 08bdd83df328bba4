#include "ChromiumJar.h"

#include "BridgeBrowser.h"
#include "CDPMessage.h"
#include "SessionLane.h"
#include "OrloCore/Foundation/ShortTurns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QJsonArray>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orlo {

namespace {

QStringList engineArguments(const QString& folder)
{
    QStringList arguments{
        QStringLiteral("--user-data-dir=") + folder,
        QStringLiteral("--ozone-platform=x11"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--password-store=basic"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--hide-crash-restore-bubble"),
        QStringLiteral("--disable-features=Translate,MediaRouter"),
    };
    // As root chromium refuses to start inside its sandbox; the test-type
    // switch keeps it from warning about that in every window.
    if (geteuid() == 0)
        arguments << QStringLiteral("--no-sandbox") << QStringLiteral("--test-type");
    return arguments;
}

} // namespace

ChromiumJar::ChromiumJar(QString folder, QString program, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_program(std::move(program))
{
    // The largest message taken whole; lowered where a test needs one past it.
    bool set = false;
    const qsizetype limit = qEnvironmentVariableIntValue("ORLO_CHROMIUM_MESSAGE_LIMIT", &set);
    if (set && limit > 0)
        m_messageLimit = limit;
    m_reader = CDPPipeFraming::Reader(m_messageLimit);
}

ChromiumJar::~ChromiumJar()
{
    stopReading();
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            m_process->waitForFinished(1000);
        }
    }
    if (m_writeFd >= 0)
        ::close(m_writeFd);
    if (m_readFd >= 0)
        ::close(m_readFd);
}

void ChromiumJar::whenReady(std::function<void()> action)
{
    if (m_ready && !m_closing && isRunning()) {
        action();
        return;
    }
    m_waiting.append(std::move(action));
    if (!m_process)
        start();
}

void ChromiumJar::openWindow(const QString& url)
{
    whenReady([this, url] {
        // A second launch on the same folder hands the window to the running
        // process and exits.
        auto* launch = new QProcess(this);
        launch->setProgram(m_program);
        launch->setArguments(engineArguments(m_folder) << QStringLiteral("--app=") + url);
        launch->setStandardOutputFile(QProcess::nullDevice());
        launch->setStandardErrorFile(QProcess::nullDevice());
        connect(launch, &QProcess::finished, launch, &QObject::deleteLater);
        connect(launch, &QProcess::errorOccurred, launch, &QObject::deleteLater);
        launch->start();
    });
}

void ChromiumJar::openWindowInNewContext(const QString& url, std::function<void(const QString& contextId)> done)
{
    whenReady([this, url, done = std::move(done)] {
        call(QStringLiteral("Target.createBrowserContext"), {}, {},
             [this, url, done](const QJsonObject& result, const QJsonObject&) {
                 const QString context = result.value(QStringLiteral("browserContextId")).toString();
                 if (context.isEmpty()) {
                     done({});
                     return;
                 }
                 call(QStringLiteral("Target.createTarget"),
                      {{QStringLiteral("url"), url}, {QStringLiteral("browserContextId"), context}, {QStringLiteral("newWindow"), true}},
                      {}, [done, context](const QJsonObject& created, const QJsonObject&) {
                          done(created.contains(QStringLiteral("targetId")) ? context : QString());
                      });
             });
    });
}

bool ChromiumJar::lockedElsewhere() const
{
    // Chromium's lock is a link to "<host>-<pid>".
    const QByteArray lock = QFile::encodeName(m_folder + QStringLiteral("/SingletonLock"));
    char target[512];
    const ssize_t length = ::readlink(lock.constData(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    const QByteArray named(target, length);
    const qsizetype dash = named.lastIndexOf('-');
    char host[256] = {};
    if (dash <= 0 || ::gethostname(host, sizeof host - 1) != 0)
        return false;
    return named.left(dash) != QByteArray(host);
}

void ChromiumJar::start()
{
    if (lockedElsewhere()) {
        // Nothing starts, nor is asked of the user outside the application:
        // the pages waiting for the process are told, and ask again.
        m_waiting.clear();
        const QList<QPointer<BridgeBrowser>> browsers = m_browsers;
        for (const QPointer<BridgeBrowser>& browser : browsers)
            if (browser && browser->targetId().isEmpty())
                browser->storageRefused();
        return;
    }
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    const int childRead = toChild[0];
    const int childWrite = fromChild[1];
    m_writeFd = toChild[1];
    m_readFd = fromChild[0];
    ::fcntl(m_writeFd, F_SETFL, ::fcntl(m_writeFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_readFd, F_SETFL, ::fcntl(m_readFd, F_GETFL) | O_NONBLOCK);

    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    // The process starts without a window: every page's window is opened by
    // a second launch (or in a context of its own), alike.
    m_process->setArguments(engineArguments(m_folder) << QStringLiteral("--remote-debugging-pipe")
                                                      << QStringLiteral("--no-startup-window"));
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // The pipe's ends become fds 3 and 4 of the child; copies above 10 first,
    // so neither end is overwritten by the other, and dup2 clears close-on-exec.
    m_process->setChildProcessModifier([childRead, childWrite] {
        // A session of its own, so the scheduler weighs the engine apart from
        // the application: a busy application does not starve its pages, nor
        // a busy page the application. The engine still ends with the
        // application, as its pipe closes then.
        ::setsid();
        const int in = ::fcntl(childRead, F_DUPFD, 10);
        const int out = ::fcntl(childWrite, F_DUPFD, 10);
        ::dup2(in, 3);
        ::dup2(out, 4);
    });
    connect(m_process, &QProcess::finished, this, &ChromiumJar::processEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            processEnded();
    });
    m_process->start();
    ::close(childRead);
    ::close(childWrite);
    m_pid = m_process->processId();

    m_stopReading = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_pipeReader = std::thread([this] { readPipe(); });
    m_writeNotifier = new QSocketNotifier(m_writeFd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ChromiumJar::flushWrites);

    call(QStringLiteral("Browser.getVersion"), {}, {}, [this](const QJsonObject& result, const QJsonObject&) {
        m_product = result.value(QStringLiteral("product")).toString();
        m_userAgent = result.value(QStringLiteral("userAgent")).toString();
        m_version = result;
    });
    call(QStringLiteral("Target.setDiscoverTargets"), {{QStringLiteral("discover"), true}}, {},
         [this](const QJsonObject&, const QJsonObject& error) {
             if (!error.isEmpty())
                 return;
             // Downloads land in a folder of the jar's own under names of
             // chromium's choosing; the user's save dialog says where they go.
             QDir().mkpath(downloadFolder());
             QFile::setPermissions(downloadFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
             call(QStringLiteral("Browser.setDownloadBehavior"),
                  {{QStringLiteral("behavior"), QStringLiteral("allowAndName")},
                   {QStringLiteral("downloadPath"), downloadFolder()},
                   {QStringLiteral("eventsEnabled"), true}});
             m_ready = true;
             const QList<std::function<void()>> waiting = std::exchange(m_waiting, {});
             for (const auto& action : waiting)
                 action();
         });
}

void ChromiumJar::call(const QString& method, const QJsonObject& params, const QString& sessionId, Reply reply)
{
    if (m_writeFd < 0)
        return;
    const int id = m_nextId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    if (!sessionId.isEmpty())
        message.insert(QStringLiteral("sessionId"), sessionId);
    if (reply)
        m_replies.insert(id, std::move(reply));
    sendRaw(CDPMessage::write(message));
}

void ChromiumJar::sendRaw(const QByteArray& message)
{
    bool pending = false;
    {
        const std::lock_guard lock(m_writeMutex);
        if (m_writeFd < 0)
            return;
        m_outgoing += CDPPipeFraming::encode(message);
        pending = writeOut();
    }
    if (!pending)
        return;
    // The rest goes when the pipe takes it, watched on the main thread.
    if (QThread::currentThread() == thread())
        flushWrites();
    else
        QMetaObject::invokeMethod(this, &ChromiumJar::flushWrites, Qt::QueuedConnection);
}

bool ChromiumJar::writeOut()
{
    while (!m_outgoing.isEmpty() && m_writeFd >= 0) {
        const ssize_t written = ::write(m_writeFd, m_outgoing.constData(), size_t(m_outgoing.size()));
        if (written > 0) {
            m_outgoing.remove(0, written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        break;
    }
    return !m_outgoing.isEmpty() && m_writeFd >= 0;
}

void ChromiumJar::flushWrites()
{
    bool pending = false;
    {
        const std::lock_guard lock(m_writeMutex);
        pending = writeOut();
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(pending);
}

void ChromiumJar::readPipe()
{
    // Replies to a driving client are written to it from here: on a busy
    // machine this thread should not wait a whole turn for a core.
    shortTurns::ask();
    char buffer[1 << 16];
    for (;;) {
        pollfd watched[2] = {{m_readFd, POLLIN, 0}, {m_stopReading, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bool ended = false;
        for (;;) {
            const ssize_t got = ::read(m_readFd, buffer, sizeof buffer);
            if (got > 0) {
                // A reply too large to hold is answered as an error to its
                // asker; the jar's other pages go on.
                for (const QByteArray& message : m_reader.feed(QByteArray::fromRawData(buffer, got)))
                    dispatch(message);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            // The engine closed its end: it is going.
            ended = got == 0 || errno != EAGAIN;
            break;
        }
        if (ended || watched[1].revents != 0)
            return;
    }
}

void ChromiumJar::dispatch(const QByteArray& message)
{
    const QString session = CDPMessage::sessionId(message);
    if (!session.isEmpty()) {
        std::shared_ptr<SessionLane> lane;
        {
            const std::lock_guard lock(m_routesMutex);
            lane = m_routes.value(session);
        }
        if (lane) {
            if (!lane->deliver(session, message))
                unroute(lane.get());
            return;
        }
    }
    bool first = false;
    {
        const std::lock_guard lock(m_inboundMutex);
        first = m_inbound.isEmpty();
        m_inbound.append(message);
    }
    // One hop to the main thread for however many messages wait.
    if (first)
        QMetaObject::invokeMethod(this, &ChromiumJar::takeInbound, Qt::QueuedConnection);
}

void ChromiumJar::stopReading()
{
    if (!m_pipeReader.joinable())
        return;
    const quint64 one = 1;
    (void)!::write(m_stopReading, &one, sizeof one);
    m_pipeReader.join();
    ::close(m_stopReading);
    m_stopReading = -1;
}

void ChromiumJar::takeInbound()
{
    QList<QByteArray> batch;
    {
        const std::lock_guard lock(m_inboundMutex);
        batch.swap(m_inbound);
    }
    for (const QByteArray& message : std::as_const(batch))
        receive(message);
}

void ChromiumJar::route(const QString& sessionId, std::shared_ptr<SessionLane> lane)
{
    const std::lock_guard lock(m_routesMutex);
    m_routes.insert(sessionId, std::move(lane));
}

void ChromiumJar::unroute(const QString& sessionId)
{
    const std::lock_guard lock(m_routesMutex);
    m_routes.remove(sessionId);
}

void ChromiumJar::unroute(const SessionLane* lane)
{
    const std::lock_guard lock(m_routesMutex);
    m_routes.removeIf([lane](const auto& entry) { return entry.value().get() == lane; });
}

void ChromiumJar::receive(const QByteArray& message)
{
    const QString session = CDPMessage::sessionId(message);
    if (!session.isEmpty()) {
        const QPointer<BridgeBrowser> browser = m_sessions.value(session);
        if (browser)
            browser->sessionMessage(session, message);
        return;
    }
    const std::optional<QJsonObject> object = CDPMessage::parse(message);
    if (!object)
        return;
    if (object->contains(QStringLiteral("id"))) {
        answer(*object);
        return;
    }
    browserEvent(object->value(QStringLiteral("method")).toString(), object->value(QStringLiteral("params")).toObject());
}

void ChromiumJar::answer(const QJsonObject& object)
{
    const Reply reply = m_replies.take(object.value(QStringLiteral("id")).toInt());
    if (reply)
        reply(object.value(QStringLiteral("result")).toObject(), object.value(QStringLiteral("error")).toObject());
}

void ChromiumJar::browserEvent(const QString& method, const QJsonObject& params)
{
    if (method == QLatin1String("Browser.downloadWillBegin")) {
        const QString frame = params.value(QStringLiteral("frameId")).toString();
        const QString guid = params.value(QStringLiteral("guid")).toString();
        m_downloads.insert(guid, {});
        BridgeBrowser* asker = nullptr;
        for (const QPointer<BridgeBrowser>& browser : std::as_const(m_browsers)) {
            if (browser && (!asker || browser->targetId() == frame))
                asker = browser;
        }
        if (asker)
            asker->downloadWillBegin(guid, params.value(QStringLiteral("suggestedFilename")).toString());
        else
            call(QStringLiteral("Browser.cancelDownload"), {{QStringLiteral("guid"), guid}});
        return;
    }
    if (method == QLatin1String("Browser.downloadProgress")) {
        const QString guid = params.value(QStringLiteral("guid")).toString();
        const QString state = params.value(QStringLiteral("state")).toString();
        if (!m_downloads.contains(guid))
            return;
        if (state == QLatin1String("completed")) {
            m_downloads[guid].complete = true;
            finishDownload(guid);
        } else if (state == QLatin1String("canceled")) {
            m_downloads.remove(guid);
            QFile::remove(downloadFolder() + QLatin1Char('/') + guid);
        }
        return;
    }
    const QJsonObject info = params.value(QStringLiteral("targetInfo")).toObject();
    const QString targetId = info.isEmpty() ? params.value(QStringLiteral("targetId")).toString()
                                            : info.value(QStringLiteral("targetId")).toString();
    const QList<QPointer<BridgeBrowser>> browsers = m_browsers;
    if (method == QLatin1String("Target.targetCreated")) {
        if (info.value(QStringLiteral("type")).toString() != QLatin1String("page"))
            return;
        for (const QPointer<BridgeBrowser>& browser : browsers) {
            if (browser && browser->claims(info)) {
                browser->bind(targetId);
                return;
            }
        }
        const QString opener = info.value(QStringLiteral("openerId")).toString();
        for (const QPointer<BridgeBrowser>& browser : browsers) {
            if (browser && !opener.isEmpty() && browser->isOpenerOf(opener)) {
                browser->popupCreated(info);
                return;
            }
        }
        // A link the user opened in a new window (the middle button) names
        // no opener: the page it was clicked in asked for a new window there.
        const QString url = info.value(QStringLiteral("url")).toString();
        for (const QPointer<BridgeBrowser>& browser : browsers) {
            if (browser && browser->asksForWindow(url)) {
                browser->popupCreated(info);
                return;
            }
        }
        // A window nobody asked for (a new tab or window chromium's own keys
        // opened): closed at once.
        call(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), targetId}});
        return;
    }
    for (const QPointer<BridgeBrowser>& browser : browsers) {
        if (!browser)
            continue;
        if (method == QLatin1String("Target.targetInfoChanged") && browser->hasPendingPopup(targetId)) {
            browser->popupInfoChanged(info);
            return;
        }
        if (browser->targetId() != targetId)
            continue;
        if (method == QLatin1String("Target.targetInfoChanged"))
            browser->targetInfoChanged(info);
        else if (method == QLatin1String("Target.targetDestroyed"))
            browser->targetDestroyed();
        else if (method == QLatin1String("Target.targetCrashed"))
            browser->targetCrashed();
        return;
    }
}

void ChromiumJar::addBrowser(BridgeBrowser* browser)
{
    m_browsers.append(browser);
}

void ChromiumJar::removeBrowser(BridgeBrowser* browser)
{
    m_browsers.removeAll(browser);
    m_browsers.removeAll(nullptr);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it.value() == browser || !it.value())
            it = m_sessions.erase(it);
        else
            ++it;
    }
    // The process ends with its last page.
    if (m_browsers.isEmpty() && m_waiting.isEmpty())
        requestClose();
}

void ChromiumJar::bindSession(const QString& sessionId, BridgeBrowser* browser)
{
    m_sessions.insert(sessionId, browser);
}

void ChromiumJar::unbindSession(const QString& sessionId)
{
    m_sessions.remove(sessionId);
}

void ChromiumJar::setDownloadDestination(const QString& guid, const QString& path, QWidget* over)
{
    if (!m_downloads.contains(guid))
        return;
    if (path.isEmpty()) {
        // Dismissed: the download stops and what came of it goes.
        m_downloads.remove(guid);
        call(QStringLiteral("Browser.cancelDownload"), {{QStringLiteral("guid"), guid}});
        QFile::remove(downloadFolder() + QLatin1Char('/') + guid);
        return;
    }
    m_downloads[guid].destination = path;
    m_downloads[guid].over = over;
    finishDownload(guid);
}

void ChromiumJar::finishDownload(const QString& guid)
{
    const Download download = m_downloads.value(guid);
    if (!download.complete || download.destination.isEmpty())
        return;
    m_downloads.remove(guid);
    const QString landed = downloadFolder() + QLatin1Char('/') + guid;
    // The user chose the place and agreed to replace what is there. (A
    // rename to another file system copies and removes.)
    QFile::remove(download.destination);
    QFile file(landed);
    if (file.rename(download.destination))
        return;
    const QString reason = file.errorString();
    qWarning("Saving a download failed: %s", qPrintable(reason));
    // The user waits for the file: they hear why it is not there, and where
    // what came is kept.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Download not saved"),
                                QStringLiteral("Couldn't save \u201c%1\u201d.").arg(QFileInfo(download.destination).fileName()),
                                QMessageBox::Ok, download.over ? download.over->window() : nullptr);
    box->setObjectName(QStringLiteral("downloadFailedAlert"));
    box->setInformativeText(reason + QStringLiteral("\n\nWhat was downloaded is kept in %1.").arg(landed));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool ChromiumJar::requestClose()
{
    if (!isRunning())
        return false;
    if (!m_closing && m_ready) {
        m_closing = true;
        call(QStringLiteral("Browser.close"), {});
    }
    return true;
}

void ChromiumJar::processEnded()
{
    // What the engine wrote before it went is still read.
    stopReading();
    takeInbound();
    if (m_writeNotifier) {
        m_writeNotifier->deleteLater();
        m_writeNotifier = nullptr;
    }
    {
        const std::lock_guard lock(m_writeMutex);
        if (m_writeFd >= 0)
            ::close(m_writeFd);
        m_writeFd = -1;
        m_outgoing.clear();
    }
    if (m_readFd >= 0)
        ::close(m_readFd);
    m_readFd = -1;
    m_reader = CDPPipeFraming::Reader(m_messageLimit);
    {
        const std::lock_guard lock(m_routesMutex);
        m_routes.clear();
    }
    const QHash<int, Reply> replies = std::exchange(m_replies, {});
    for (const Reply& reply : replies)
        reply({}, QJsonObject{{QStringLiteral("message"), QStringLiteral("engine ended")}});
    m_sessions.clear();
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
    }
    m_pid = 0;
    m_closing = false;
    m_ready = false;
    // The pages of the process went with it; pages asked for while it was
    // stopping wait for the next one.
    QList<QPointer<BridgeBrowser>> ended;
    for (const QPointer<BridgeBrowser>& browser : std::as_const(m_browsers)) {
        if (browser && !browser->targetId().isEmpty())
            ended.append(browser);
    }
    for (const QPointer<BridgeBrowser>& browser : ended)
        m_browsers.removeAll(browser);
    m_browsers.removeAll(nullptr);
    for (const QPointer<BridgeBrowser>& browser : ended) {
        if (browser)
            browser->processEnded();
    }
    emit stopped();
    // Pages asked for while the process was stopping start it again.
    if (!m_waiting.isEmpty())
        start();
}

} // namespace orlo
