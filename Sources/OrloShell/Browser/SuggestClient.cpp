/*
 * Turns typed text into a list of search suggestions: a single-shot timer waits for a pause, the
 * transport then fetches the raw answer, and a parser makes the list. The one pending request,
 * stamped with a rising generation number, is shared by the timer, the fetch callback and
 * cancellation. A new query first retires the pending one, so a fetched answer reaches its caller
 * only while its generation is still current.
 */
#include "OrloShell/Browser/SuggestClient.h"

#include "OrloCore/Browser/SuggestParser.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace orlo {

namespace {

// Takes no cookie and hands none out.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

} // namespace

NetworkSuggestTransport::NetworkSuggestTransport(QUrl base)
    : m_base(std::move(base)), m_network(std::make_unique<QNetworkAccessManager>())
{
    // The manager takes ownership of this jar, which replaces the default one that would store and
    // send cookies.
    m_network->setCookieJar(new NoCookies(m_network.get()));
    m_network->setTransferTimeout(5000);
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
NetworkSuggestTransport::~NetworkSuggestTransport() = default;

QUrl NetworkSuggestTransport::requestURL(const QString& query) const
{
    QUrl url = m_base;
    url.setPath(QStringLiteral("/complete/search"));
    // Encoded by hand: a query item builder leaves "+" as it is, which the
    // service reads as a space.
    url.setQuery(QStringLiteral("client=firefox&q=") + QString::fromLatin1(QUrl::toPercentEncoding(query)), QUrl::StrictMode);
    return url;
}

std::function<void()> NetworkSuggestTransport::fetch(const QString& query, std::function<void(std::optional<QByteArray>)> done)
{
    const QUrl url = requestURL(query);
    // An invalid address calls done before fetch returns, so the caller must cope with a
    // synchronous answer.
    if (!url.isValid()) {
        done(std::nullopt);
        return [] {};
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QPointer<QNetworkReply> reply = m_network->get(request);
    auto finished = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done, finished] {
        *finished = true;
        reply->deleteLater();
        // Any answer of the server counts; only a fetch that got none fails.
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            done(std::nullopt);
        else
            done(reply->readAll());
    });
    return [reply, finished] {
        if (reply && !*finished) {
            *finished = true;
            // Disconnecting comes first: abort() emits finished, which would otherwise call done
            // for a cancelled fetch.
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
    };
}

SuggestClient::SuggestClient(std::shared_ptr<SuggestTransport> transport, Parse parse, int debounceMs, QObject* parent)
    : QObject(parent)
    , m_transport(std::move(transport))
    , m_parse(parse ? std::move(parse) : Parse(&SuggestParser::parse))
    , m_debounceMs(debounceMs)
{
    m_debounce.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        if (!m_pending)
            return;
        const quint64 generation = m_pending->generation;
        QPointer<SuggestClient> self(this);
        std::function<void()> cancel = m_transport->fetch(m_pending->query, [self, generation](std::optional<QByteArray> answer) {
            if (!self || !self->m_pending || self->m_pending->generation != generation)
                return;
            auto done = std::move(self->m_pending->done);
            self->m_pending.reset();
            done(answer ? self->m_parse(*answer) : QStringList());
        });
        // The fetch may have answered already and emptied m_pending, so the cancel function is
        // stored only with the request it belongs to.
        if (m_pending && m_pending->generation == generation)
            m_pending->cancelFetch = std::move(cancel);
    });
}

SuggestClient::~SuggestClient()
{
    // Nobody waits for a gone client's answers.
    if (m_pending && m_pending->cancelFetch)
        m_pending->cancelFetch();
}

void SuggestClient::cancelPending()
{
    if (!m_pending)
        return;
    // Moved out of m_pending before cancelling, so that nothing running inside cancelFetch finds
    // the old request still pending.
    Pending replaced = std::move(*m_pending);
    m_pending.reset();
    if (replaced.cancelFetch)
        replaced.cancelFetch();
    // The replaced caller hears the empty list, on a later turn of the loop.
    QTimer::singleShot(0, this, [done = std::move(replaced.done)] { done({}); });
}

void SuggestClient::suggestions(const QString& query, std::function<void(QStringList)> done)
{
    cancelPending();
    m_pending = Pending{query, std::move(done), {}, ++m_generation};
    // Starting the timer again drops the earlier countdown: with 150 ms, "a" typed at 0 and "ab"
    // at 100 send only "ab", at 250.
    m_debounce.start(m_debounceMs);
}

} // namespace orlo
