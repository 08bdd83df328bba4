#pragma once

#include <QObject>
#include <QStringList>

namespace orlo {
class SessionIndex;
} // namespace orlo

Q_DECLARE_OPAQUE_POINTER(orlo::SessionIndex*)
Q_DECLARE_METATYPE(orlo::SessionIndex*)

namespace orlo {

// The process's announcements of the session index ("OrloSessionIndexDidIngest"):
// an ingestor emits didIngest after each committed batch that touched at least
// one session, from its own thread; views connect to it (the connection to an
// object on another thread is queued).
class SessionIndexNotifications : public QObject {
    Q_OBJECT

public:
    static SessionIndexNotifications& shared();

    // The user-information key of the notification.
    static constexpr const char* sessionIdsKey = "sessionIds";

signals:
    // index: the index written to; sessionIds: the distinct sessions of the
    // batch, in no defined order.
    void didIngest(orlo::SessionIndex* index, const QStringList& sessionIds);

private:
    SessionIndexNotifications() = default;
};

} // namespace orlo
