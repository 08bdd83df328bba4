#pragma once

#include "OrloCore/Browser/NavigatorDevice.h"

#include <QByteArray>

#include <functional>
#include <optional>

namespace orlo {

// The emulated device and the edge colours of one engine page, spoken over
// the page's DevTools session: the device's metrics (with the page zoom
// folded in, since chromium keeps one metrics override per page), its user
// agent and touch, delivered whole again at each state report until the
// bridge takes every message, and, while a device is emulated, a probe of
// the page's top and bottom colours after each report of a page at rest.
// Main thread only.
class ChromiumPageEmulation {
public:
    struct Page {
        // Sends a message on the page's session; false when the bridge did
        // not take it (no page yet, or refused).
        std::function<bool(const QByteArray& message)> send;
        // Sends a message whose answer reply gets; false when not sent.
        std::function<bool(qint64 id, const QByteArray& message, std::function<void(const QByteArray& answer)> reply)> ask;
        // The bridge's own page zoom, for the page while no device is
        // emulated.
        std::function<void(double factor)> zoom;
        // Takes count consecutive ids of the runtime's own; answers the first.
        std::function<qint64(int count)> takeIds;
        // A sampled tint.
        std::function<void(const NavigatorPageTint& tint)> tinted;
    };

    explicit ChromiumPageEmulation(Page page) : m_page(std::move(page)) {}

    // A device to emulate, or none to end emulation.
    void setEmulation(const std::optional<NavigatorDeviceEmulation>& emulation);
    // The page zoom: folded into the device's metrics while one is emulated.
    void setZoom(double factor);
    // A state report of the page; newPage: a browser the emulation has not
    // reached yet (the first, or one after a self-close).
    void reported(bool loading, bool newPage);

    const std::optional<NavigatorDeviceEmulation>& emulation() const { return m_emulation; }
    bool isUndelivered() const { return m_undelivered; }
    std::optional<qint64> pendingTintId() const { return m_pendingTintId; }

    // The device's metrics at a page zoom: the viewport shrinks in CSS
    // pixels as each grows, drawn that much bigger on the same screen (up
    // to the device's own size: the fit scale times the zoom stays at most 1).
    static NavigatorDeviceEmulation zoomed(NavigatorDeviceEmulation emulation, double factor);

private:
    void deliver();
    void sampleTint();

    Page m_page;
    std::optional<NavigatorDeviceEmulation> m_emulation;
    bool m_undelivered = false;
    double m_zoom = 1;
    // The zoom the bridge applies on its own session (1: none).
    double m_bridgeZoom = 1;
    std::optional<qint64> m_pendingTintId;
};

} // namespace orlo
