#include "SessionIndexNotifications.h"

#include <QCoreApplication>

namespace orlo {

SessionIndexNotifications& SessionIndexNotifications::shared()
{
    static SessionIndexNotifications* instance = [] {
        qRegisterMetaType<orlo::SessionIndex*>();
        auto* created = new SessionIndexNotifications();
        // It belongs to the main thread, whichever thread asks first.
        if (QCoreApplication* application = QCoreApplication::instance())
            created->moveToThread(application->thread());
        return created;
    }();
    return *instance;
}

} // namespace orlo
