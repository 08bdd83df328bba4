#pragma once

#include <QString>
#include <QUuid>

namespace orlo::WebDataStoreID {

// The stable identifier of an identity's website data: the first 16 bytes
// of SHA-256("orlo.webdata.v1." + id), as they are.
QUuid derive(const QString& identityId);
// The break overlay's own website data ("orlo.webdata.break.v1.").
QUuid deriveBreak();

} // namespace orlo::WebDataStoreID
