#include "PanelToolDispatch.h"

#include "OrloCore/Tools/PanelToolRouter.h"

namespace orlo::PanelToolDispatch {

MCPEndpoint::Handle handler(QPointer<PanelToolService> service)
{
    return [service](const QByteArray& body, const QString& token, MCPEndpoint::Respond respond) {
        if (!service)
            return respond({});
        PanelToolRouter::Parsed parsed = PanelToolRouter::parse(body);
        if (auto* answered = std::get_if<PanelToolRouter::Answered>(&parsed)) {
            if (answered->bytes.isEmpty())
                return respond({});
            return respond({std::move(answered->bytes), {}});
        }
        if (auto* rejected = std::get_if<PanelToolRouter::Rejected>(&parsed))
            return respond({std::move(rejected->bytes), {}});
        const auto& call = std::get<PanelToolRouter::Call>(parsed);
        service->perform(call.call, token, [respond, id = call.requestId](PanelToolOutcome outcome) {
            respond({PanelToolRouter::encode(outcome.result, id), std::move(outcome.afterAnswer)});
        });
    };
}

} // namespace orlo::PanelToolDispatch
