/*
 * Maps panel kinds to their stored text and back; the reverse lookup compares against rawValue for
 * each listed kind.
 */
#include "PanelKind.h"

namespace orlo {

QString rawValue(PanelKind kind)
{
    switch (kind) {
    case PanelKind::shell:
        return QStringLiteral("shell");
    case PanelKind::agent:
        return QStringLiteral("agent");
    case PanelKind::browser:
        return QStringLiteral("browser");
    }
    return {};
}

std::optional<PanelKind> panelKindFromRawValue(const QString& raw)
{
    for (PanelKind kind : allPanelKinds()) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

// A kind left out of this list could still be written, but panelKindFromRawValue would not
// recognise it when read.
const QList<PanelKind>& allPanelKinds()
{
    static const QList<PanelKind> all{PanelKind::shell, PanelKind::agent, PanelKind::browser};
    return all;
}

} // namespace orlo
