#pragma once

#include "OrloSessionUI/Browser/WebStores.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <variant>

class QWebEngineProfile;

namespace orlo {

// The website data (cookies, storage, caches) each identity browses with on
// the web engine: one persistent web profile per identity, kept in a private folder named
// by its stable identifier under the root, and one for the break overlay
// apart from every identity. Profiles are made on first use and kept until
// their identity's data is removed. Main thread.
class WebDataStores : public WebStores {
    Q_OBJECT

public:
    // root: the folder that holds every store's folder (made 0700).
    explicit WebDataStores(QString root, QObject* parent = nullptr);
    ~WebDataStores() override;

    // "home" is always accepted; any other id must be among the identities.
    std::variant<QWebEngineProfile*, IdentityError> profile(const QString& identityId, const QList<Identity>& identities);
    QWebEngineProfile* breakProfile();
    std::variant<QObject*, IdentityError> store(const QString& identityId, const QList<Identity>& identities) override;
    QObject* breakStore() override;
    // Drops the identity's profile (its pages must be gone first), then
    // deletes its folder; done comes later on the main thread with the
    // outcome. The next use opens a fresh profile under the same identifier.
    void removeStore(const QString& identityId, std::function<void(Status)> done) override;

    // Where a store keeps its data.
    QString folder(const QUuid& id) const;
    // Deletes a store's folder; exchangeable.
    std::function<Status(const QString& folder)> removeOnDisk;

private:
    QWebEngineProfile* open(const QUuid& id);

    QString m_root;
    QHash<QString, QPointer<QWebEngineProfile>> m_stores;
    QPointer<QWebEngineProfile> m_break;
};

} // namespace orlo
