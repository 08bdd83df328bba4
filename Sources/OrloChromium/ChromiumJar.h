#pragma once

#include "OrloCore/Browser/CDPPipeFraming.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orlo {

class BridgeBrowser;
class SessionLane;

// One cookie jar: the chromium process that keeps it in its user data folder,
// spoken to over the DevTools pipe (fds 3 and 4), never over a port. Started
// with the first page of the jar; every further page is a second launch that
// hands its window over to this process. Ends once its last page is gone.
// Main thread only, but for the pipe: a thread of the jar's own reads it and
// hands the messages of clients' own sessions to their lanes there, the
// rest to the main thread; sendRaw() and route() take any thread.
class ChromiumJar : public QObject {
    Q_OBJECT

public:
    using Reply = std::function<void(const QJsonObject& result, const QJsonObject& error)>;

    ChromiumJar(QString folder, QString program, QObject* parent = nullptr);
    ~ChromiumJar() override;

    const QString& folder() const { return m_folder; }
    bool isRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }
    qint64 pid() const { return m_pid; }
    // The engine's version, once it answered (e.g. "Chrome/156.0.8078.149").
    const QString& product() const { return m_product; }
    const QString& userAgent() const { return m_userAgent; }
    // Its Browser.getVersion result as chromium gave it.
    const QJsonObject& version() const { return m_version; }

    // Opens an application window on url in this jar's process, starting it
    // first when it does not run (or waiting for a stopping one to end).
    void openWindow(const QString& url);
    // Opens a window on url in a new browser context kept in memory; done
    // gets the context's id (empty when chromium refused).
    void openWindowInNewContext(const QString& url, std::function<void(const QString& contextId)> done);
    // A command of the bridge's own; reply (when given) gets its outcome.
    void call(const QString& method, const QJsonObject& params, const QString& sessionId = {}, Reply reply = {});
    // Hands a reply of the bridge's own commands to its waiter.
    void answer(const QJsonObject& reply);
    // A message written by a client, passed on as it is. Any thread.
    void sendRaw(const QByteArray& message);
    // The session's messages go to the lane on the pipe's thread (until
    // unrouted, or the lane closes); the main thread never sees them. Any
    // thread.
    void route(const QString& sessionId, std::shared_ptr<SessionLane> lane);
    void unroute(const QString& sessionId);
    void unroute(const SessionLane* lane);

    void addBrowser(BridgeBrowser* browser);
    void removeBrowser(BridgeBrowser* browser);
    // Routes a session's messages to the browser that opened it.
    void bindSession(const QString& sessionId, BridgeBrowser* browser);
    void unbindSession(const QString& sessionId);

    // Where a download goes once chromium has it whole (it lands in a
    // private folder of the jar first).
    // A download that cannot be put there is told of over `over`.
    void setDownloadDestination(const QString& guid, const QString& path, QWidget* over = nullptr);

    // Whether chromium on another computer holds the folder (its lock names
    // another host): chromium would only ask the user, outside the
    // application, to unlock it.
    bool lockedElsewhere() const;

    // Asks the process to close (it writes its cookies first); false when it
    // does not run.
    bool requestClose();

signals:
    void stopped();

private:
    void start();
    // Runs once the process answers on its pipe.
    void whenReady(std::function<void()> action);
    // The pipe's thread.
    void readPipe();
    void dispatch(const QByteArray& message);
    void stopReading();
    // Main thread: what the pipe's thread read for it.
    void takeInbound();
    // Writes what the pipe takes now (the write lock held); whether some waits.
    bool writeOut();
    void flushWrites();
    void receive(const QByteArray& message);
    void browserEvent(const QString& method, const QJsonObject& params);
    void processEnded();

    QString m_folder;
    QString m_program;
    QProcess* m_process = nullptr;
    qint64 m_pid = 0;
    int m_writeFd = -1;
    int m_readFd = -1;
    std::thread m_pipeReader;
    int m_stopReading = -1; // eventfd that ends the pipe's thread
    std::mutex m_inboundMutex;
    QList<QByteArray> m_inbound;
    std::mutex m_routesMutex;
    QHash<QString, std::shared_ptr<SessionLane>> m_routes;
    QSocketNotifier* m_writeNotifier = nullptr;
    // The write end and what waits to be written, from any thread.
    std::mutex m_writeMutex;
    QByteArray m_outgoing;
    qsizetype m_messageLimit = CDPPipeFraming::maximumMessage;
    CDPPipeFraming::Reader m_reader;
    int m_nextId = 1;
    QHash<int, Reply> m_replies;
    QList<QPointer<BridgeBrowser>> m_browsers;
    QHash<QString, QPointer<BridgeBrowser>> m_sessions;
    QList<std::function<void()>> m_waiting;
    bool m_ready = false;
    bool m_closing = false;
    QString m_product;
    QString m_userAgent;
    QJsonObject m_version;
    struct Download {
        QString destination;
        bool complete = false;
        QPointer<QWidget> over;
    };
    QHash<QString, Download> m_downloads;
    QString downloadFolder() const { return m_folder + QStringLiteral("/Downloads in progress"); }
    void finishDownload(const QString& guid);
};

} // namespace orlo
