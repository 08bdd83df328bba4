/*
 * Hands a glass treatment and panel chrome down a widget tree through a dynamic property on its
 * root. set stores the pair, then repaints and notifies the root and its descendants; views look
 * the values up through their parents when they need them, so nothing is copied into each view.
 * PanelBand stands apart: it paints from the chrome given to it and does not consult the tree.
 */
#include "Orlo/UI/Chrome/GlassEnvironment.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>

namespace orlo {

// What a window set on a subtree.
struct GlassEnvironmentSetting {
    GlassTreatment treatment;
    std::optional<PanelGlassChrome> chrome;
};

} // namespace orlo

Q_DECLARE_METATYPE(orlo::GlassEnvironmentSetting)

namespace orlo {

namespace {

using Setting = GlassEnvironmentSetting;

constexpr char property[] = "orloGlassEnvironment";

// Starts at the view itself, so a widget that carries a setting reads its own. The nearest setting
// wins whole: one without chrome hides the chrome of another further up.
const QWidget* nearestSetting(const QWidget* view)
{
    for (const QWidget* w = view; w; w = w->parentWidget()) {
        if (w->property(property).isValid())
            return w;
    }
    return nullptr;
}

} // namespace

void GlassEnvironment::set(QWidget* root, const GlassTreatment& treatment, const std::optional<PanelGlassChrome>& chrome)
{
    root->setProperty(property, QVariant::fromValue(Setting{treatment, chrome}));
    // The property is already in place here, so a view that reads the environment while handling
    // the event gets the new values. sendEvent delivers before it returns, which is why the event
    // can live on the stack.
    QList<QWidget*> subtree = root->findChildren<QWidget*>();
    subtree.prepend(root);
    for (QWidget* view : std::as_const(subtree)) {
        view->update();
        QEvent changed(changedEvent());
        QCoreApplication::sendEvent(view, &changed);
    }
}

QEvent::Type GlassEnvironment::changedEvent()
{
    // Registered once and kept, since each registration would give a different number and
    // receivers could not match it.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void GlassEnvironment::paintBand(QPainter& painter, const QRect& rect, const std::optional<PanelGlassChrome>& chrome,
                                 const QColor& opaque)
{
    if (!chrome) {
        painter.fillRect(rect, opaque);
        return;
    }
    // Ends at top plus height because QRect::bottom() is one less: a band at 0 of height 28 runs
    // to 28, not 27.
    QLinearGradient gradient(0, rect.top(), 0, rect.top() + rect.height());
    QColor top(Qt::white);
    top.setAlphaF(float(chrome->bandTop));
    QColor bottom(Qt::white);
    bottom.setAlphaF(float(chrome->bandBottom));
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(rect, gradient);
}

GlassTreatment GlassEnvironment::treatment(const QWidget* view)
{
    const QWidget* holder = nearestSetting(view);
    return holder ? holder->property(property).value<Setting>().treatment : GlassTreatment::opaque();
}

std::optional<PanelGlassChrome> GlassEnvironment::chrome(const QWidget* view)
{
    const QWidget* holder = nearestSetting(view);
    return holder ? holder->property(property).value<Setting>().chrome : std::nullopt;
}

PanelBand::PanelBand(std::optional<PanelGlassChrome> chrome, QColor opaque, QWidget* parent)
    : QWidget(parent)
    , m_chrome(chrome)
    , m_opaque(std::move(opaque))
{
}

void PanelBand::setChrome(std::optional<PanelGlassChrome> chrome)
{
    m_chrome = chrome;
    update();
}

void PanelBand::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    GlassEnvironment::paintBand(painter, rect(), m_chrome, m_opaque);
}

} // namespace orlo
