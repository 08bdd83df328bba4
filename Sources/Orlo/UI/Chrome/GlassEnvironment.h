#pragma once

#include "Orlo/UI/Chrome/GlassGraduation.h"
#include "Orlo/UI/Chrome/GlassTreatment.h"

#include <QColor>
#include <QEvent>
#include <QWidget>

#include <optional>

namespace orlo {

// The glass treatment and panel chrome a window hands to every view below it.
// The window sets them on itself (or on a subtree) whenever its theme or the
// glass level changes; a view reads the nearest setting above it, opaque and
// no chrome when none is set. Every widget of the subtree is repainted and
// receives a changedEvent() (views that lay out differently under glass
// follow it there).
namespace GlassEnvironment {

void set(QWidget* root, const GlassTreatment& treatment, const std::optional<PanelGlassChrome>& chrome);
GlassTreatment treatment(const QWidget* view);
std::optional<PanelGlassChrome> chrome(const QWidget* view);
QEvent::Type changedEvent();

// A panel's header band: the opaque colour without chrome, else a vertical
// gradient of white from the chrome's band top to its band bottom.
void paintBand(QPainter& painter, const QRect& rect, const std::optional<PanelGlassChrome>& chrome,
               const QColor& opaque);

} // namespace GlassEnvironment

// A widget whose background is a panel's header band (paintBand); children
// draw on top.
class PanelBand : public QWidget {
    Q_OBJECT

public:
    PanelBand(std::optional<PanelGlassChrome> chrome, QColor opaque, QWidget* parent = nullptr);
    void setChrome(std::optional<PanelGlassChrome> chrome);
    const std::optional<PanelGlassChrome>& chrome() const { return m_chrome; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<PanelGlassChrome> m_chrome;
    QColor m_opaque;
};

} // namespace orlo
