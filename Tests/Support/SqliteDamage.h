#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace orlo::test {

// Damages a SQLite file the way a failing disk does: pages in the middle of the
// file are overwritten with garbage. Finds the pages (of `pageSize` bytes,
// page 1 excluded) whose bytes contain `marker`, and overwrites up to `count`
// of them, starting with the `skip`-th. Returns the 1-based numbers of the
// pages overwritten (empty when none holds the marker). The file must not be
// open in WAL mode with frames not yet copied back.
QList<int> overwritePagesContaining(const QString& path, const QByteArray& marker, int count, int skip = 0,
                                    int pageSize = 4096);

} // namespace orlo::test
