/*
 * Judges a finished agent panel by its login setup, its exit and the text left on its screen. Both
 * verdicts rest on the same two checks, so the offer to sign in and the proof of a working login
 * cannot both hold for one exit.
 */
#include "SignInOffer.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/AuthFailureScreen.h"
#include "OrloCore/Foundation/Text.h"

#include <QRegularExpression>

namespace orlo::SignInOffer {

bool usesOwnLogin(const Panel& panel)
{
    return panel.kind == PanelKind::agent && !panel.launchOverride && !panel.modelId
        && (panel.backendId.isAnthropic() || panel.backendId.isOpenAI());
}

bool showsAuthFailure(const Panel& panel, const QString& screen)
{
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    QStringList kept;
    for (const QString& line : screen.split(lineBreaks, Qt::SkipEmptyParts)) {
        if (!text::trimmedWhitespace(line).isEmpty())
            kept.append(line);
    }
    if (kept.size() > 8)
        kept = kept.mid(kept.size() - 8);
    // The newest status line decides: a sign-in failure above a later rate
    // limit is over (the service took the key and then ran out of requests).
    const AgentSignalMap& signalMap = AgentRegistry::descriptor(panel.agentId).signalMap;
    for (qsizetype i = kept.size() - 1; i >= 0; --i)
        if (AgentSignalMap::screenShows(kept[i], signalMap.rateLimitScreenPatterns)) {
            kept = kept.mid(i + 1);
            break;
        }
    return AuthFailureScreen::isShowing(kept.join(QLatin1Char('\n')), signalMap.authFailureScreenPatterns);
}

bool shouldOffer(const Panel& panel, const PanelExit& exit, const QString& screen)
{
    if (!usesOwnLogin(panel))
        return false;
    // Only a zero exit after a long enough run settles it here; a quick zero exit or a missing
    // code is still judged by the screen.
    if (exit.code && *exit.code == 0 && exit.ranFor >= PanelExit::minimumIntentionalRun)
        return false;
    return showsAuthFailure(panel, screen);
}

bool provesLoginWorks(const Panel& panel, const PanelExit& exit, const QString& screen)
{
    return usesOwnLogin(panel) && exit.ranFor >= PanelExit::minimumIntentionalRun && !showsAuthFailure(panel, screen);
}

} // namespace orlo::SignInOffer
