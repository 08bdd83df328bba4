/*
 * Fetches the local Ollama server's models and account state, follows a sign-in and builds launch
 * commands. refresh() starts both requests, and record() stores the answers together.
 * beginSignIn() hands over to pollSignIn(), which reschedules itself by timer and updates the
 * account alone. The LocalModelLaunch functions keep no state and turn a model and host into a
 * shell line.
 */
#include "Orlo/Caches/OllamaModelsCache.h"

#include "Orlo/Caches/CacheWork.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/Json.h"
#include "OrloShell/Launch/WrapperRegistry.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace orlo {

OllamaModelsCache::OllamaModelsCache(Clock clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
    m_transports = {URLSessionOllamaTransport::make(this), URLSessionOllamaAccountTransport::make(this)};
}

OllamaModelsCache::OllamaModelsCache(Transports transports, Clock clock, QObject* parent)
    : QObject(parent)
    , m_transports(std::move(transports))
    , m_clock(std::move(clock))
{
}

void OllamaModelsCache::refresh(const QString& host)
{
    if (m_inFlight)
        return;
    if (m_fetchedAt && CacheWork::isFresh(*m_fetchedAt, m_clock.now(), timeToLive))
        return;
    m_inFlight = true;
    // Both fetches run at once; the second to answer records them together.
    struct Pending {
        // Optional, so that an answer still awaited differs from one that has come, whatever it
        // holds.
        std::optional<OllamaModelList> list;
        std::optional<OllamaSignInState> account;
    };
    // Shared by both callbacks, which can run after refresh() has returned; the QPointer covers a
    // cache destroyed before they do.
    auto pending = std::make_shared<Pending>();
    QPointer<OllamaModelsCache> self(this);
    // Runs after each answer; the first finds the other field empty and does nothing.
    const auto recordWhenBoth = [self, pending] {
        if (self && pending->list && pending->account)
            self->record(*pending->list, *pending->account);
    };
    OllamaModels::list(host, m_transports.models, [pending, recordWhenBoth](OllamaModelList list) {
        pending->list = std::move(list);
        recordWhenBoth();
    });
    OllamaAccountReader::state(host, m_transports.account, [pending, recordWhenBoth](OllamaSignInState state) {
        pending->account = std::move(state);
        recordWhenBoth();
    });
}

void OllamaModelsCache::record(OllamaModelList list, OllamaSignInState account)
{
    m_list = std::move(list);
    m_account = std::move(account);
    m_fetchedAt = m_clock.now();
    m_inFlight = false;
    emit changed();
}

void OllamaModelsCache::beginSignIn(const QUrl& url, const QString& host,
                                    const std::function<void(const QUrl&)>& openURL, std::function<QDateTime()> now)
{
    if (openURL)
        openURL(url);
    if (!now)
        now = [clock = m_clock] { return clock.now(); };
    // Numbers start at 1, which leaves 0 for no watch. If watch 2 starts while watch 1 runs, the
    // pending timer or reply of watch 1 finds m_signInWatch at 2 and stops.
    const quint64 watch = ++m_watches;
    m_signInWatch = watch;
    const QDateTime started = now();
    QTimer::singleShot(m_pollMilliseconds, this, [this, watch, host, started, now] { pollSignIn(watch, host, started, now); });
}

void OllamaModelsCache::pollSignIn(quint64 watch, QString host, QDateTime started, std::function<QDateTime()> now)
{
    if (watch != m_signInWatch)
        return; // replaced by a later sign-in
    QPointer<OllamaModelsCache> self(this);
    OllamaAccountReader::state(host, m_transports.account, [self, watch, host, started, now](OllamaSignInState state) {
        // Checked again because a new sign-in may have begun, or the cache may have gone, while
        // the request was under way.
        if (!self || watch != self->m_signInWatch)
            return;
        const bool signedIn = state.asSignedIn() != nullptr;
        self->m_account = std::move(state);
        // Forgetting the fetch time makes the stored list count as stale, so the next refresh() is
        // not held back by the five seconds.
        if (signedIn)
            self->m_fetchedAt.reset();
        emit self->changed();
        // Time is checked only when a reply arrives: one at 299 seconds schedules another poll,
        // one at 300 ends the watch even if not signed in.
        if (signedIn || double(started.msecsTo(now())) >= signInWatchSeconds * 1000.0) {
            self->m_signInWatch = 0;
            return;
        }
        QTimer::singleShot(self->m_pollMilliseconds, self.data(),
                           [self, watch, host, started, now] { self->pollSignIn(watch, host, started, now); });
    });
}

namespace LocalModelLaunch {

namespace {

// Ollama takes any token; Claude Code only needs one to be set.
const QString placeholderToken = QStringLiteral("ollama");

} // namespace

QString settingsJSON(const QString& host, const QString& model)
{
    // Every model setting names the same local model, so choosing another tier or starting a
    // subagent stays on it.
    const QJsonObject env{
        {QStringLiteral("ANTHROPIC_AUTH_TOKEN"), placeholderToken},
        {QStringLiteral("ANTHROPIC_BASE_URL"), QStringLiteral("http://") + host},
        {QStringLiteral("ANTHROPIC_DEFAULT_HAIKU_MODEL"), model},
        {QStringLiteral("ANTHROPIC_DEFAULT_OPUS_MODEL"), model},
        {QStringLiteral("ANTHROPIC_DEFAULT_SONNET_MODEL"), model},
        {QStringLiteral("CLAUDE_CODE_SUBAGENT_MODEL"), model},
    };
    return QString::fromUtf8(json::encodeCompact(QJsonObject{{QStringLiteral("env"), env}}));
}

QString quoted(const QString& text)
{
    QString inner = text;
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and reopens it: it's becomes 'it'\''s'.
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString command(AgentID agent, const QString& model, const QString& host, bool launchAnyway)
{
    // An agent without an entry gives an empty verb and falls back to its binary name.
    QString verb = WrapperRegistry::ollama().verbs.value(agent);
    if (verb.isEmpty())
        verb = QStringLiteral("ollama launch ") + AgentRegistry::descriptor(agent).binaryName;
    QString line = verb + QStringLiteral(" --model ") + quoted(model);
    if (launchAnyway)
        line += QStringLiteral(" --yes");
    return line + QStringLiteral(" -- --settings ") + quoted(settingsJSON(host, model));
}

} // namespace LocalModelLaunch

} // namespace orlo
