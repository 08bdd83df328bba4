/*
 * Derives the identifier from the first source that yields an id, passing over those that cannot
 * be read or hold only whitespace.
 */
#include "MachineIdentity.h"

#include "OrloCore/Foundation/Files.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

namespace orlo {

std::optional<QString> MachineIdentity::machineId(const QStringList& sources)
{
    for (const QString& source : sources) {
        const Result<QByteArray> head = files::readRegularFilePrefix(source, 256, files::Links::follow);
        if (!head)
            continue;
        const QByteArray id = head->trimmed();
        if (id.isEmpty())
            continue;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Changing this prefix, or the order of the two parts, changes the resulting identifier.
        hash.addData(QByteArrayLiteral("com.tovin.orlo/usage\n"));
        hash.addData(id);
        return QString::fromLatin1(hash.result().toHex());
    }
    return std::nullopt;
}

} // namespace orlo
