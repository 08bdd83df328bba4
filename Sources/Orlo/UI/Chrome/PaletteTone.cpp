#include "Orlo/UI/Chrome/PaletteTone.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace orlo::PaletteTone {

namespace {

class Follower : public QObject {
public:
    Follower(QWidget* widget, QPalette::ColorRole role, Tone tone)
        : QObject(widget), m_widget(widget), m_role(role), m_tone(std::move(tone))
    {
        setObjectName(QStringLiteral("paletteTone"));
        widget->installEventFilter(this);
        apply();
    }

    QPalette::ColorRole role() const { return m_role; }

    void apply()
    {
        if (!m_widget)
            return;
        const QWidget* parent = m_widget->isWindow() ? nullptr : m_widget->parentWidget();
        const QPalette inherited = parent ? parent->palette() : QApplication::palette(m_widget);
        const QColor wanted = m_tone(inherited);
        if (m_widget->palette().color(m_role) == wanted && m_widget->palette().isBrushSet(QPalette::Active, m_role))
            return;
        QPalette palette = m_widget->palette();
        palette.setColor(m_role, wanted);
        m_widget->setPalette(palette);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget) {
            switch (event->type()) {
            case QEvent::ApplicationPaletteChange:
            case QEvent::PaletteChange:
            case QEvent::ParentChange:
                // Once every widget has taken the new palette: a parent may
                // hear of the change after its children.
                if (!m_pending) {
                    m_pending = true;
                    QMetaObject::invokeMethod(this, [this] {
                        m_pending = false;
                        apply();
                    }, Qt::QueuedConnection);
                }
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    QPalette::ColorRole m_role;
    Tone m_tone;
    bool m_pending = false;
};

} // namespace

void follow(QWidget* widget, QPalette::ColorRole role, Tone tone)
{
    // One tone per role: two would set it in turn after each other's change,
    // without end.
    const QObjectList children = widget->children();
    for (QObject* child : children) {
        if (auto* earlier = dynamic_cast<Follower*>(child); earlier && earlier->role() == role) {
            widget->removeEventFilter(earlier);
            delete earlier;
        }
    }
    new Follower(widget, role, std::move(tone));
}

void refresh(QWidget* widget)
{
    for (QObject* child : widget->children()) {
        if (child->objectName() == QLatin1String("paletteTone"))
            if (auto* follower = dynamic_cast<Follower*>(child))
                follower->apply();
    }
}

void followText(QWidget* widget, QPalette::ColorRole role, qreal alpha)
{
    follow(widget, role, [alpha](const QPalette& inherited) {
        return ChromeColours::withAlpha(ChromeColours::primary(inherited), alpha);
    });
}

} // namespace orlo::PaletteTone
