#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace orlo {

// Lets a second start of Orlo on the same support folder hand its request to
// the running one: the running instance listens on a private local socket, a
// later start sends "activate" and exits.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(const QString& supportDirectory, QObject* parent = nullptr);

    // The socket path for a support folder, in the private runtime folder.
    static QString socketPath(const QString& supportDirectory);

    // Starts listening; false (and a log line) when the socket cannot be made.
    bool listen();
    // Asks the running instance to come forward; false when none answered
    // within timeoutMs. An instance that holds the folder may still be
    // starting (it listens once its windows exist): its socket is tried again
    // until the time is up.
    static bool sendActivate(const QString& supportDirectory, int timeoutMs = 15000);

Q_SIGNALS:
    void activateRequested();

private:
    QString m_path;
    QLocalServer* m_server = nullptr;
};

} // namespace orlo
