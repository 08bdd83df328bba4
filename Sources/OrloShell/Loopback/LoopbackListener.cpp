#include "LoopbackListener.h"

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orlo {

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

sockaddr_in loopbackAddress(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The wait as a decimal number with at least one digit after the point.
QString secondsText(double seconds)
{
    QString text = QString::number(seconds);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// How long accepting pauses when the process runs out of descriptors or memory.
constexpr int acceptPauseMs = 100;

} // namespace

QString LoopbackListener::BindFailed::description() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(port) + QStringLiteral(" did not bind: ") + reason;
}

Expected<std::unique_ptr<LoopbackListener>, LoopbackListener::BindFailed>
LoopbackListener::start(quint16 port, const QLoggingCategory& log, double timeoutSeconds, OnConnection onConnection)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return BindFailed{port, errnoText(errno)};
    const int yes = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = loopbackAddress(port);
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(descriptor, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(descriptor);
        return BindFailed{port, errnoText(error)};
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        const int error = errno;
        ::close(descriptor);
        return BindFailed{port, errnoText(error)};
    }

    std::unique_ptr<LoopbackListener> listener(new LoopbackListener(descriptor, ntohs(bound.sin_port), log, std::move(onConnection)));
    // Ready once the thread watches the socket; the semaphore hands the
    // verdict over and a late installation finds the listener cancelled.
    auto ready = std::make_shared<QSemaphore>();
    LoopbackListener* raw = listener.get();
    QMetaObject::invokeMethod(listener->m_context, [raw, ready] {
        raw->m_notifier = new QSocketNotifier(raw->m_descriptor, QSocketNotifier::Read, raw->m_context);
        QObject::connect(raw->m_notifier, &QSocketNotifier::activated, raw->m_context, [raw] { raw->acceptPending(); });
        ready->release();
    });
    if (!ready->tryAcquire(1, int(timeoutSeconds * 1000))) {
        listener->cancel();
        return BindFailed{port, QStringLiteral("no verdict within ") + secondsText(timeoutSeconds) + QStringLiteral("s")};
    }
    return listener;
}

LoopbackListener::LoopbackListener(int descriptor, quint16 port, const QLoggingCategory& log, OnConnection onConnection)
    : m_descriptor(descriptor), m_port(port), m_log(log), m_onConnection(std::move(onConnection))
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("com.tovin.orlo.loopback-listener"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
}

LoopbackListener::~LoopbackListener() { cancel(); }

void LoopbackListener::cancel()
{
    if (!m_thread)
        return;
    Q_ASSERT(QThread::currentThread() != m_thread);
    // Removes the socket's watch and anything else parented to the context on
    // their own thread, then ends the thread.
    QMetaObject::invokeMethod(m_context, [this] {
        const QObjectList children = m_context->children();
        qDeleteAll(children);
        m_notifier = nullptr;
    }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_context;
    m_context = nullptr;
    delete m_thread;
    m_thread = nullptr;
    ::close(m_descriptor);
    m_descriptor = -1;
}

void LoopbackListener::acceptPending()
{
    for (;;) {
        const int connection = ::accept4(m_descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0) {
            m_onConnection(connection, m_context);
            continue;
        }
        switch (errno) {
        case EAGAIN:
            return;
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            continue;
        default:
            // Out of descriptors or memory: the pending connection stays in
            // the queue and the watch would fire at once again, so wait a
            // little before the next try.
            pauseAccepting(errnoText(errno));
            return;
        }
    }
}

void LoopbackListener::pauseAccepting(const QString& reason)
{
    if (!m_paused)
        qCCritical(m_log, "listener on 127.0.0.1:%hu failed after starting: %s", m_port, qUtf8Printable(reason));
    m_paused = true;
    m_notifier->setEnabled(false);
    QTimer::singleShot(acceptPauseMs, m_context, [this] {
        m_notifier->setEnabled(true);
        m_paused = false;
    });
}

bool LoopbackListener::someoneIsListening(quint16 port, int timeoutMs)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    const sockaddr_in address = loopbackAddress(port);
    bool answered = false;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        answered = true;
    } else if (errno == EINPROGRESS) {
        pollfd entry{descriptor, POLLOUT, 0};
        if (::poll(&entry, 1, timeoutMs) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            answered = ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    ::close(descriptor);
    return answered;
}

} // namespace orlo
