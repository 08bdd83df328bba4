#include "OrloCore/Foundation/LateLibrary.h"

#include "OrloCore/Foundation/Log.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>
#include <QTimer>

namespace orlo {

bool LateLibrary::load()
{
    if (isLoaded() || m_attempted)
        return isLoaded();
    m_attempted = true;
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = QString::fromLatin1(m_fileName);
    const QStringList candidates{dir + u'/' + name, dir + QStringLiteral("/../lib/orlo/") + name};
    QStringList reasons;
    for (const QString& candidate : candidates) {
        QString reason;
        if (loadFrom(candidate, &reason))
            return true;
        reasons << reason;
    }
    log::failure(log::category(m_category), QString::fromLatin1(m_operation), reasons.join(QStringLiteral("; ")));
    return false;
}

void LateLibrary::loadSoon()
{
    if (isLoaded() || m_attempted)
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [this] { load(); });
}

bool LateLibrary::loadFrom(const QString& path, QString* error)
{
    // Kept loaded for the life of the process.
    auto* library = new QLibrary(path);
    // Every symbol now: a library that does not fit the program fails here
    // rather than at its first call.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (library->load() && isLoaded())
        return true;
    if (error)
        *error = library->isLoaded() ? path + QStringLiteral(": installs nothing") : library->errorString();
    delete library;
    return false;
}

} // namespace orlo
