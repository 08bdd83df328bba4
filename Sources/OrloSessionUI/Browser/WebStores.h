#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Models/Identity.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <variant>

namespace orlo {

// The website data (cookies, storage, caches) each identity browses with, one
// store per identity and one for the break overlay. A store is the engine's
// profile object; only the engine's own code looks inside it. Main thread.
class WebStores : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // "home" is always accepted; any other id must be among the identities.
    virtual std::variant<QObject*, IdentityError> store(const QString& identityId, const QList<Identity>& identities) = 0;
    virtual QObject* breakStore() = 0;
    // Drops the identity's store (its pages must be gone first) and deletes
    // its data; done comes later on the main thread with the outcome.
    virtual void removeStore(const QString& identityId, std::function<void(Status)> done) = 0;
};

} // namespace orlo
