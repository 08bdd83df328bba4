#pragma once

#include "OrloCore/Models/ListeningPort.h"

#include <QList>
#include <QMap>
#include <QString>

namespace orlo::ListeningPortsParser {

// Reads lsof's field output ("-F") of the listening sockets: one entry per
// process and port, in output order.
QList<ListeningPort> parsePorts(const QString& output);

// Reads lsof's field output of the "cwd" descriptors: process id to working
// directory.
QMap<qint32, QString> parseCwds(const QString& output);

} // namespace orlo::ListeningPortsParser
