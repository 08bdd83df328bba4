#pragma once

#include "OrloCore/Browser/CDPPipeFraming.h"
#include "OrloCore/Browser/CDPTargetRouter.h"
#include "OrloShell/Browser/CDPEndpoint.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace orlo::test {

// A headless chromium of its own, spoken to over --remote-debugging-pipe
// (NUL-framed JSON on descriptors 3 and 4), with one of its pages served to
// DevTools clients through a CDPEndpoint and a CDPTargetRouter the way a
// driven browser panel is: the router's page traffic goes to that page's
// session, the page's replies and events come back without it. For tests and
// benchmarks of the endpoint against a real engine.
class DrivenChromium : public QObject {
public:
    DrivenChromium();
    ~DrivenChromium() override;

    // The chromium on the search path, or empty.
    static QString executable();

    // Starts chromium (with a second page beside the driven one, so tests
    // see that only the driven one is reachable) and the endpoint on a free
    // port. `pin` pins the driven page.
    bool start(std::optional<PanelPin> pin = std::nullopt, CDPEndpoint::Limits limits = {});
    QString url() const { return m_endpoint ? m_endpoint->url() : QString(); }
    CDPEndpoint* endpoint() const { return m_endpoint.get(); }
    CDPTargetRouter* router() const { return m_router.get(); }

    // One command of the harness's own to chromium, waited for (the event
    // loop runs meanwhile): its result, or none on an error or after timeoutMs.
    std::optional<QJsonObject> command(const QString& method, const QJsonObject& params = {},
                                       const std::optional<QString>& sessionId = std::nullopt, int timeoutMs = 10000);
    // The ids of chromium's page targets.
    QStringList pageTargets();
    QString drivenTargetId() const { return m_targetId; }

private:
    void sendToChromium(const QByteArray& message);
    void onReadable();
    void fromChromium(QByteArray message);
    void carryOut(const CDPTargetRouter::Effects& effects);

    QTemporaryDir m_profile;
    QProcess m_process;
    int m_toChromium = -1;
    int m_fromChromium = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    CDPPipeFraming::Reader m_reader;
    qint64 m_nextOwnId = 1;
    QHash<qint64, QJsonObject> m_ownReplies;
    QString m_targetId;
    QString m_sessionId;
    std::unique_ptr<CDPTargetRouter> m_router;
    std::unique_ptr<CDPEndpoint> m_endpoint;
};

} // namespace orlo::test
