/*
 * Decides from the words of an override whether arguments can be forwarded, and where they attach.
 * The text is split at white space and must hold the agent's binary name as one whole word; then
 * "$@" is appended, with or without a "--" before it. Shell syntax is not parsed, so quotes and
 * paths stay part of a word.
 */
#include "OverrideComposition.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Launch/WrapperRegistry.h"

namespace orlo::OverrideComposition {

QStringList tokens(const QString& text)
{
    QStringList result;
    QString current;
    // Walking code points rather than UTF-16 units keeps a surrogate pair together.
    for (char32_t c : text.toUcs4()) {
        if (text::isWhitespaceOrNewline(c)) {
            if (!current.isEmpty())
                result.append(current);
            current.clear();
        } else {
            current += QString::fromUcs4(&c, 1);
        }
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

QString opaqueReason(const AgentDescriptor& agent)
{
    return QStringLiteral("Orlo can't see `") + agent.binaryName
        + QStringLiteral("` in this Space's launch command, so it can't pass its own arguments to it.");
}

Plan plan(const QString& launchOverride, const AgentDescriptor& agent)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(launchOverride);
    if (trimmed.isEmpty())
        return Plan::opaque(opaqueReason(agent));
    const QStringList words = tokens(trimmed);
    if (!words.contains(agent.binaryName))
        return Plan::opaque(opaqueReason(agent));
    const QString forward = QStringLiteral(" \"$@\"");
    const QString separated = QStringLiteral(" -- \"$@\"");
    // This test comes first so that an override with its own "--" never gets a second one.
    if (words.contains(QStringLiteral("--")))
        return Plan::composed(trimmed + forward);
    if (const auto wrapper = WrapperRegistry::wrapper(trimmed))
        return Plan::composed(trimmed + (wrapper->parsesArgumentsItself ? separated : forward));
    // When no wrapper matched and the binary is agent, "x agent" gets a plain "$@", while "agent
    // -v" gets -- "$@".
    if (words.last() == agent.binaryName)
        return Plan::composed(trimmed + forward);
    return Plan::composed(trimmed + separated);
}

} // namespace orlo::OverrideComposition
