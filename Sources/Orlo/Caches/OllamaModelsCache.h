#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Foundation/Clock.h"
#include "OrloShell/Probes/OllamaAccountReader.h"
#include "OrloShell/Probes/OllamaModels.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace orlo {

// What the local model server offers and whether it is signed in to an
// account, fetched when a view shows the local models (at most once per five
// seconds, never twice at once), and the watch that follows a browser sign-in
// until it completes. The requests are asynchronous on the main thread's
// event loop; nothing blocks it. `changed` fires when the list or the account
// state is set.
class OllamaModelsCache : public QObject {
    Q_OBJECT

public:
    static constexpr double timeToLive = 5;
    // How long the sign-in watch keeps polling, and how often.
    static constexpr double signInWatchSeconds = 300;
    static constexpr int signInPollMilliseconds = 2000;

    struct Transports {
        OllamaTransport models;
        OllamaAccountTransport account;
    };

    // With the real HTTP clients, owned by the cache.
    explicit OllamaModelsCache(Clock clock = Clock::system(), QObject* parent = nullptr);
    OllamaModelsCache(Transports transports, Clock clock, QObject* parent = nullptr);

    const std::optional<OllamaModelList>& list() const { return m_list; }
    const OllamaSignInState& account() const { return m_account; }
    const std::optional<QDateTime>& fetchedAt() const { return m_fetchedAt; }
    bool isInFlight() const { return m_inFlight; }
    bool isWatchingSignIn() const { return m_signInWatch != 0; }

    // Fetches the models and the account state of a host ("127.0.0.1:11434")
    // unless a fetch runs or the last one is younger than five seconds.
    void refresh(const QString& host);
    // Opens the sign-in address and polls the account every two seconds until
    // it is signed in or five minutes (by `now`) have passed; a new call
    // replaces a running watch.
    void beginSignIn(const QUrl& url, const QString& host, const std::function<void(const QUrl&)>& openURL,
                     std::function<QDateTime()> now = {});
    // The poll interval (tests shorten it).
    void setSignInPollInterval(int milliseconds) { m_pollMilliseconds = milliseconds; }

signals:
    void changed();

private:
    void record(OllamaModelList list, OllamaSignInState account);
    void pollSignIn(quint64 watch, QString host, QDateTime started, std::function<QDateTime()> now);

    std::optional<OllamaModelList> m_list;
    OllamaSignInState m_account = OllamaSignInState::unknown();
    std::optional<QDateTime> m_fetchedAt;
    bool m_inFlight = false;
    quint64 m_signInWatch = 0; // the running watch's number; 0 when none runs
    quint64 m_watches = 0;
    int m_pollMilliseconds = signInPollMilliseconds;
    Transports m_transports;
    Clock m_clock;
};

// The command line that starts an agent on a local model through "ollama
// launch", with the settings that point Claude Code at the local server.
namespace LocalModelLaunch {

// The "env" settings as one line of JSON, keys in order. The model name is an
// encoded string value: quotes, backslashes or braces in it stay inside it.
QString settingsJSON(const QString& host, const QString& model);
// "<verb> --model '<model>'[ --yes] -- --settings '<settings>'", for the login shell.
QString command(AgentID agent, const QString& model, const QString& host, bool launchAnyway);
// A text as one single-quoted shell word.
QString quoted(const QString& text);

} // namespace LocalModelLaunch

} // namespace orlo
