/*
 * Connects raw request bodies to the tool service. The returned screen parses each body on its
 * caller's thread and gives back either finished bytes or a deferred step that performs the tool
 * call and encodes its result. The parsing side learns from a shared atomic flag whether the
 * service still exists, while the deferred step asks the weak pointer itself.
 */
#include "PanelToolDispatch.h"

#include "OrloCore/Tools/PanelToolRouter.h"

#include <atomic>
#include <memory>

namespace orlo::PanelToolDispatch {

MCPEndpoint::Screen handler(QPointer<PanelToolService> service)
{
    // The listener's thread may not ask the pointer; it reads this instead.
    auto present = std::make_shared<std::atomic<bool>>(!service.isNull());
    if (service)
        QObject::connect(service, &QObject::destroyed, [present] { present->store(false); });
    return [service, present](const QByteArray& body, const QString& token) -> MCPEndpoint::Screened {
        if (!present->load())
            return MCPEndpoint::Immediate{};
        PanelToolRouter::Parsed parsed = PanelToolRouter::parse(body);
        if (auto* answered = std::get_if<PanelToolRouter::Answered>(&parsed)) {
            if (answered->bytes.isEmpty())
                return MCPEndpoint::Immediate{};
            return MCPEndpoint::Immediate{std::move(answered->bytes)};
        }
        if (auto* rejected = std::get_if<PanelToolRouter::Rejected>(&parsed))
            return MCPEndpoint::Immediate{std::move(rejected->bytes)};
        // Answered and Rejected have returned by now, so std::get expects a Call and would throw
        // on anything else. The closure owns the call and the token because it outlives this
        // frame.
        return [service, call = std::get<PanelToolRouter::Call>(std::move(parsed)), token](MCPEndpoint::Respond respond) {
            if (!service)
                return respond({});
            service->perform(call.call, token, [respond, id = call.requestId](PanelToolOutcome outcome) {
                respond({PanelToolRouter::encode(outcome.result, id), std::move(outcome.afterAnswer)});
            });
        };
    };
}

} // namespace orlo::PanelToolDispatch
