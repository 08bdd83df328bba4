#pragma once

#include <QJsonValue>
#include <QObject>

#include <functional>

namespace orlo {

// The object pages reach as "orlo" through the web channel: every message a
// page posts goes to the receiver, on the main thread, in arrival order.
class PageRelay : public QObject {
    Q_OBJECT

public:
    PageRelay(std::function<void(const QJsonValue&)> receiver, QObject* parent)
        : QObject(parent), m_receiver(std::move(receiver))
    {
    }

public slots:
    void postMessage(const QJsonValue& body)
    {
        if (m_receiver)
            m_receiver(body);
    }

private:
    std::function<void(const QJsonValue&)> m_receiver;
};

} // namespace orlo
