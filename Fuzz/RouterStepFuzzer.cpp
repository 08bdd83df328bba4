// Feeds arbitrary messages from clients and from the engine to the DevTools
// target router and checks that whatever a client sends, nothing reaches the
// engine that is not one well-formed JSON object naming a method the router
// allowed: no second method, no bytes around it that could split or join
// messages on the engine's channel, nothing beyond the page.

#include "OrloCore/Browser/JsonMembers.h"
#include "OrloCore/Browser/CDPTargetRouter.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

using namespace orlo;

namespace {

void check(const CDPTargetRouter::Effects& effects)
{
    for (const auto& effect : effects) {
        const auto* forward = std::get_if<CDPTargetRouter::Forward>(&effect);
        if (!forward)
            continue;
        if (forward->message.contains('\0') || !JsonMembers::isValid(forward->message))
            std::abort();
        const QJsonObject object = QJsonDocument::fromJson(forward->message).object();
        const QString method = object.value(QStringLiteral("method")).toString();
        if (method.startsWith(QStringLiteral("Browser.")) || method.startsWith(QStringLiteral("Storage."))
            || method == QStringLiteral("Target.createTarget") || method == QStringLiteral("Target.closeTarget"))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDPTargetRouter router({"P", "http://localhost/", "t", "UA", "1.0"}, 1000001, std::nullopt);
    router.bootstrap();
    router.attach(1, CDPTargetRouter::Mode::browser);
    router.attach(2, CDPTargetRouter::Mode::page);
    // Messages separated by newlines; the first byte of each picks its sender.
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : input.split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArray message = line.sliced(1);
        switch (line[0] % 4) {
        case 0: check(router.step(1, message)); break;
        case 1: check(router.step(2, message)); break;
        case 2: check(router.stepFromEngine(message)); break;
        default: check(router.detach(line[0] & 1 ? 1 : 2)); break;
        }
    }
    check(router.pageDestroyed());
    return 0;
}
