#include "SessionIndexNotifications.h"

namespace orlo {

SessionIndexNotifications& SessionIndexNotifications::shared()
{
    static SessionIndexNotifications* instance = [] {
        qRegisterMetaType<orlo::SessionIndex*>();
        return new SessionIndexNotifications();
    }();
    return *instance;
}

} // namespace orlo
