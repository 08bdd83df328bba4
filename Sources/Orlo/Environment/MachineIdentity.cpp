#include "MachineIdentity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

namespace orlo {

std::optional<QString> MachineIdentity::machineId(const QStringList& sources)
{
    for (const QString& source : sources) {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray id = file.read(256).trimmed();
        if (id.isEmpty())
            continue;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(QByteArrayLiteral("com.tovin.orlo/usage\n"));
        hash.addData(id);
        return QString::fromLatin1(hash.result().toHex());
    }
    return std::nullopt;
}

} // namespace orlo
