#pragma once

#include <QRegion>

class QObject;
class QWidget;

namespace orlo::CompositorBlur {

// Whether the desktop blurs what lies behind the translucent parts of this
// top-level window: X11 with a compositor that announces KWin's blur-behind
// region, and a window made translucent.
bool available(QWidget* window);

// Sets the area `owner` wants blurred behind `window`, in the window's
// coordinates; an empty area withdraws it. The window's blur region is the
// union of its owners' areas, and is removed when none is left.
void setArea(QWidget* window, const QObject* owner, const QRegion& area);

} // namespace orlo::CompositorBlur
