/*
 * Maps wrapper identifiers to fixed texts and back; both directions rest on the one switch, so
 * they cannot disagree.
 */
#include "WrapperID.h"

namespace orlo {

QString rawValue(WrapperID id)
{
    switch (id) {
    case WrapperID::caveman:
        return QStringLiteral("caveman");
    case WrapperID::ollama:
        return QStringLiteral("ollama");
    case WrapperID::happy:
        return QStringLiteral("happy");
    case WrapperID::codeagentWrapper:
        return QStringLiteral("codeagent-wrapper");
    case WrapperID::cccost:
        return QStringLiteral("cccost");
    case WrapperID::claudeSandbox:
        return QStringLiteral("claude-sandbox");
    }
    return {};
}

// Compares exactly, letter case included: "Ollama" gives none.
std::optional<WrapperID> wrapperIDFromRawValue(const QString& raw)
{
    for (WrapperID id : allWrapperIDs()) {
        if (rawValue(id) == raw)
            return id;
    }
    return std::nullopt;
}

// Built on the first call and shared afterwards. An identifier missing from this list could be
// written as text but not read back.
const QList<WrapperID>& allWrapperIDs()
{
    static const QList<WrapperID> all{WrapperID::caveman, WrapperID::ollama, WrapperID::happy,
                                      WrapperID::codeagentWrapper, WrapperID::cccost, WrapperID::claudeSandbox};
    return all;
}

} // namespace orlo
