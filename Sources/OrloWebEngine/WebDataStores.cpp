/*
 * Gives each identity a web profile that keeps its data in a folder of its own, and takes both
 * away again on request. A lookup checks the identity, reuses a live profile or opens one in a
 * folder named by an id derived from the identity's. The break overlay uses the same opening step
 * with an id of its own. Removal deletes the profile first and the folder after a short delay.
 */
#include "OrloWebEngine/WebDataStores.h"

#include "OrloCore/Browser/WebDataStoreID.h"
#include "OrloSessionUI/WebView/EngineGraphicsContext.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace orlo {

namespace {

Q_LOGGING_CATEGORY(browserLog, "com.tovin.orlo.browser")

bool makePrivateFolder(const QString& path)
{
    // mkpath also succeeds for a folder that exists already, so an older folder has its
    // permissions set again on each opening.
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

WebDataStores::WebDataStores(QString root, QObject* parent) : WebStores(parent), m_root(std::move(root))
{
    if (!makePrivateFolder(m_root))
        qCWarning(browserLog, "Preparing browser storage failed: %s", qPrintable(m_root));
    // A folder that does not exist counts as deleted: an identity that never browsed has nothing
    // to remove.
    removeOnDisk = [](const QString& folder) {
        if (!QFileInfo::exists(folder) || QDir(folder).removeRecursively())
            return Status::success();
        return Status::failure(QStringLiteral("Couldn't delete ") + folder);
    };
}

WebDataStores::~WebDataStores() = default;

QString WebDataStores::folder(const QUuid& id) const { return m_root + u'/' + id.toString(QUuid::WithoutBraces); }

QWebEngineProfile* WebDataStores::open(const QUuid& id)
{
    const QString path = folder(id);
    if (!makePrivateFolder(path))
        qCWarning(browserLog, "Preparing browser storage failed: %s", qPrintable(path));
    EngineGraphicsContext::ensureCreated();
    // The storage name makes the profile persistent; without one it would be off the record. The
    // stores object is its parent and deletes it at the latest.
    auto* profile = new QWebEngineProfile(id.toString(QUuid::WithoutBraces), this);
    profile->setPersistentStoragePath(path);
    profile->setCachePath(path + QStringLiteral("/Cache"));
    profile->setDownloadPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    profile->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    profile->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    return profile;
}

std::variant<QWebEngineProfile*, IdentityError> WebDataStores::profile(const QString& identityId, const QList<Identity>& identities)
{
    if (identityId != Identity::homeId()
        && std::none_of(identities.begin(), identities.end(), [&](const Identity& i) { return i.id == identityId; }))
        return IdentityError::unknownIdentity(identityId);
    // An id not yet in the table and a profile deleted meanwhile both read as null here, and both
    // lead to a newly opened profile.
    if (QWebEngineProfile* known = m_stores.value(identityId))
        return known;
    QWebEngineProfile* profile = open(WebDataStoreID::derive(identityId));
    m_stores.insert(identityId, profile);
    return profile;
}

QWebEngineProfile* WebDataStores::breakProfile()
{
    // Kept outside m_stores, so removeStore cannot reach the overlay's profile.
    if (!m_break)
        m_break = open(WebDataStoreID::deriveBreak());
    return m_break;
}

std::variant<QObject*, IdentityError> WebDataStores::store(const QString& identityId, const QList<Identity>& identities)
{
    auto found = profile(identityId, identities);
    if (const auto* error = std::get_if<IdentityError>(&found))
        return *error;
    return std::get<QWebEngineProfile*>(found);
}

QObject* WebDataStores::breakStore()
{
    return breakProfile();
}

void WebDataStores::removeStore(const QString& identityId, std::function<void(Status)> done)
{
    const QString path = folder(WebDataStoreID::derive(identityId));
    QPointer<QWebEngineProfile> profile = m_stores.value(identityId);
    // The profile goes first, so that nothing writes into the folder while
    // it is deleted; the engine lets go of its files a moment later.
    if (profile)
        delete profile.data();
    m_stores.remove(identityId);
    QPointer<WebDataStores> self(this);
    // The stores object is the timer's context: if it goes within the 300 ms, the folder stays and
    // done is not called.
    QTimer::singleShot(300, this, [self, path, done = std::move(done)] {
        const Status removed = self->removeOnDisk(path);
        done(removed);
    });
}

} // namespace orlo
