#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace orlo {

// Fetches the raw answer of the suggestion service for a query. done gets
// the body, or none when the fetch failed; the returned function cancels a
// fetch still under way (done then never comes).
class SuggestTransport {
public:
    virtual ~SuggestTransport() = default;
    virtual std::function<void()> fetch(const QString& query, std::function<void(std::optional<QByteArray>)> done) = 0;
};

// The public suggestion endpoint over HTTP: GET <base>/complete/search with
// "client=firefox" and the query, on a session that keeps no cookies and no
// cache; the body is the answer whatever the status.
class NetworkSuggestTransport : public SuggestTransport {
public:
    explicit NetworkSuggestTransport(QUrl base = QUrl(QStringLiteral("https://suggestqueries.google.com")));
    ~NetworkSuggestTransport() override;
    std::function<void()> fetch(const QString& query, std::function<void(std::optional<QByteArray>)> done) override;
    // The request's address for a query.
    QUrl requestURL(const QString& query) const;

private:
    QUrl m_base;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

// Search suggestions for what the user types, debounced: only the text at
// which typing paused is sent, and an answer for text typed over is dropped
// (its caller gets the empty list at once). Main thread.
class SuggestClient : public QObject {
    Q_OBJECT

public:
    using Parse = std::function<QStringList(const QByteArray&)>;
    SuggestClient(std::shared_ptr<SuggestTransport> transport, Parse parse = {}, int debounceMs = 150,
                  QObject* parent = nullptr);
    ~SuggestClient() override;

    // done gets the suggestions for the text, or the empty list when a
    // later call replaced this one or anything failed; always on the main
    // thread, never synchronously.
    void suggestions(const QString& query, std::function<void(QStringList)> done);

private:
    void cancelPending();

    std::shared_ptr<SuggestTransport> m_transport;
    Parse m_parse;
    int m_debounceMs;
    struct Pending {
        QString query;
        std::function<void(QStringList)> done;
        std::function<void()> cancelFetch;
        quint64 generation = 0;
    };
    std::optional<Pending> m_pending;
    quint64 m_generation = 0;
    QTimer m_debounce;
};

} // namespace orlo
