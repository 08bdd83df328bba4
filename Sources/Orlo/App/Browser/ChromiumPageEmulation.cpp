#include "Orlo/App/Browser/ChromiumPageEmulation.h"

#include <algorithm>
#include <cmath>

namespace orlo {

NavigatorDeviceEmulation ChromiumPageEmulation::zoomed(NavigatorDeviceEmulation emulation, double factor)
{
    if (!(factor > 0) || !std::isfinite(factor))
        return emulation;
    // Chromium draws an emulated page no bigger than its view: zoomed in,
    // the page fills the device's screen at most.
    if (emulation.scale > 0)
        factor = std::min(factor, 1 / emulation.scale);
    if (factor == 1)
        return emulation;
    emulation.width = int(std::lround(emulation.width / factor));
    emulation.height = int(std::lround(emulation.height / factor));
    emulation.deviceScaleFactor *= factor;
    emulation.scale *= factor;
    return emulation;
}

void ChromiumPageEmulation::setEmulation(const std::optional<NavigatorDeviceEmulation>& emulation)
{
    const bool wasEmulating = m_emulation.has_value();
    m_emulation = emulation;
    if (!emulation)
        m_pendingTintId.reset();
    if (emulation || wasEmulating)
        deliver();
}

void ChromiumPageEmulation::setZoom(double factor)
{
    m_zoom = factor;
    if (m_emulation) {
        deliver();
        return;
    }
    if (m_page.zoom)
        m_page.zoom(factor);
    m_bridgeZoom = factor;
}

void ChromiumPageEmulation::reported(bool loading, bool newPage)
{
    if (newPage) {
        // A new browser starts with neither override.
        m_bridgeZoom = 1;
        if (m_emulation)
            m_undelivered = true;
    }
    if (m_undelivered)
        deliver();
    if (!loading)
        sampleTint();
}

void ChromiumPageEmulation::deliver()
{
    m_undelivered = true;
    if (!m_page.send || !m_page.takeIds)
        return;
    if (m_emulation && m_bridgeZoom != 1 && m_page.zoom) {
        // The bridge's own zoom override goes first: the device's carries
        // the zoom from now on.
        m_page.zoom(1);
        m_bridgeZoom = 1;
    }
    // Ids are used up whether or not the messages go out.
    const qint64 firstId = m_page.takeIds(3);
    const QList<QByteArray> messages = m_emulation ? zoomed(*m_emulation, m_zoom).messages(int(firstId))
                                                   : NavigatorDeviceEmulation::clearMessages(int(firstId));
    for (const QByteArray& message : messages) {
        if (!m_page.send(message))
            return;
    }
    m_undelivered = false;
    if (!m_emulation && m_zoom != 1 && m_page.zoom) {
        // Without a device the bridge zooms the page again.
        m_page.zoom(m_zoom);
        m_bridgeZoom = m_zoom;
    }
}

void ChromiumPageEmulation::sampleTint()
{
    if (!m_emulation || !m_page.ask || !m_page.takeIds)
        return;
    const qint64 id = m_page.takeIds(1);
    const std::optional<QByteArray> probe = NavigatorPageTint::probeMessage(int(id));
    if (!probe)
        return;
    // Only the newest probe's answer counts.
    m_pendingTintId = id;
    const bool sent = m_page.ask(id, *probe, [this, id](const QByteArray& answer) {
        if (m_pendingTintId != id)
            return;
        const std::optional<NavigatorPageTint> tint = NavigatorPageTint::fromProbeReply(answer, int(id));
        if (!tint)
            return;
        m_pendingTintId.reset();
        if (m_page.tinted)
            m_page.tinted(*tint);
    });
    if (!sent && m_pendingTintId == id)
        m_pendingTintId.reset();
}

} // namespace orlo
