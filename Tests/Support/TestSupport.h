#pragma once

#include <QByteArray>
#include <QString>

namespace orlo::test {

// A path below the shared recorded fixtures (transcripts, agent config files).
QString fixturePath(const QString& relative);
// A path below Tests/Data.
QString dataPath(const QString& relative);

// Writes (replaces) a file, creating its folder; a failure fails the running test.
void writeFile(const QString& path, const QByteArray& data);
// A file's contents; empty when it cannot be read.
QByteArray readFile(const QString& path);

} // namespace orlo::test
