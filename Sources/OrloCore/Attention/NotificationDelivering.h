#pragma once

#include "OrloCore/Attention/NotificationPolicy.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace orlo {

// Where alerts go. Called on the main thread; nothing here reports failure.
class NotificationDelivering {
public:
    virtual ~NotificationDelivering() = default;

    // Answers whether alerts can be shown (possibly later, on the main thread).
    virtual void requestAuthorization(std::function<void(bool)> done) = 0;
    // Shows the alert; an alert whose id is still shown is replaced.
    virtual void deliver(const InboxAlert& alert) = 0;
    // Takes back the alerts with these ids; unknown ids are ignored.
    virtual void withdraw(const QStringList& ids) = 0;
};

// Only records what it is asked to do.
class RecordingNotifier : public NotificationDelivering {
public:
    void requestAuthorization(std::function<void(bool)> done) override
    {
        if (done)
            done(authorized);
    }
    void deliver(const InboxAlert& alert) override
    {
        if (authorized)
            delivered.append(alert);
    }
    void withdraw(const QStringList& ids) override { withdrawn.append(ids); }

    QList<InboxAlert> delivered;
    QStringList withdrawn;
    bool authorized = true;
};

} // namespace orlo
