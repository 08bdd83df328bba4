/*
 * Picks pages by searching a copy of the file read up front, then overwrites them in place, so the
 * file keeps its size.
 */
#include "SqliteDamage.h"

#include <QFile>

namespace orlo::test {

QList<int> overwritePagesContaining(const QString& path, const QByteArray& marker, int count, int skip, int pageSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return {};
    const QByteArray data = file.readAll();
    QList<int> damaged;
    int seen = 0;
    for (qsizetype offset = pageSize; offset + pageSize <= data.size() && damaged.size() < count;
         offset += pageSize) {
        if (!QByteArrayView(data).sliced(offset, pageSize).contains(marker))
            continue;
        // With skip 2 the first two matching pages stay intact and the third is overwritten.
        if (seen++ < skip)
            continue;
        // Not a valid page type, so SQLite reports the page as damaged.
        file.seek(offset);
        file.write(QByteArray(pageSize, '\xA5'));
        damaged.append(int(offset / pageSize) + 1);
    }
    return damaged;
}

} // namespace orlo::test
