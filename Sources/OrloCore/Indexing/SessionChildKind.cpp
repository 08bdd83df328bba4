/*
 * Converts child kinds to fixed strings and back; the two functions must list the same spellings,
 * or a kind written by one would not be read by the other.
 */
#include "SessionChildKind.h"

namespace orlo {

QString rawValue(SessionChildKind kind)
{
    switch (kind) {
    case SessionChildKind::subagent:
        return QStringLiteral("subagent");
    case SessionChildKind::machinery:
        return QStringLiteral("machinery");
    }
    // Reached only by a value outside the two enumerators, which gives a null string.
    return {};
}

std::optional<SessionChildKind> sessionChildKindFromRawValue(const QString& raw)
{
    if (raw == u"subagent")
        return SessionChildKind::subagent;
    if (raw == u"machinery")
        return SessionChildKind::machinery;
    return std::nullopt;
}

} // namespace orlo
