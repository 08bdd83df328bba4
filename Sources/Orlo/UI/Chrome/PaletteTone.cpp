/*
 * Keeps colours, looks and style sheets in step with the palette a widget inherits, by attaching a
 * child object that filters the widget's events. A palette or parent change queues one
 * recomputation, which takes the parent's palette, or the application's for a window, and hands it
 * to a tone or a look. A tone writes a single role back to the widget; a look is a callback, and
 * the style sheet form is a look that turns palette references into rgba values. Writing back
 * raises palette changes again, so the tone and style sheet paths compare before they set, which
 * ends the circle.
 */
#include "Orlo/UI/Chrome/PaletteTone.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

namespace orlo::PaletteTone {

namespace {

// Works something out of the palette a widget inherits, now and after every
// change of it. With watchParent, the parent's own changes are heard too: a
// widget whose style sheet holds its whole palette hears of none.
class Watcher : public QObject {
public:
    // The widget is both QObject parent and filter target, so the watcher goes when the widget
    // does. Derived constructors call apply() themselves, because applyWith() is still pure
    // virtual while this one runs.
    Watcher(QWidget* widget, const QString& name, bool watchParent = false)
        : QObject(widget), m_widget(widget), m_watchParent(watchParent)
    {
        setObjectName(name);
        widget->installEventFilter(this);
        watchParentNow();
    }

    void apply()
    {
        if (!m_widget)
            return;
        // The parent's palette is read and not the widget's own, which already holds what an
        // earlier run wrote: a tone would feed on its own result. A window counts as having no
        // parent here, even when it was opened over another widget.
        const QWidget* parent = m_widget->isWindow() ? nullptr : m_widget->parentWidget();
        applyWith(parent ? parent->palette() : QApplication::palette(m_widget));
    }

    // Takes both filters off before follow() or keep() deletes a replaced watcher. An apply()
    // still queued is dropped by Qt together with its context object.
    void detach()
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
        if (m_parent)
            m_parent->removeEventFilter(this);
    }

protected:
    virtual void applyWith(const QPalette& inherited) = 0;
    QWidget* widget() const { return m_widget; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::ParentChange)
            watchParentNow();
        // From the parent only a palette change counts; its other events are not the widget's
        // concern. Without watchParent, m_parent stays null and the second half never matches.
        if (watched == m_widget || (m_parent && watched == m_parent && event->type() == QEvent::PaletteChange)) {
            switch (event->type()) {
            case QEvent::ApplicationPaletteChange:
            case QEvent::PaletteChange:
            case QEvent::ParentChange:
                // Once every widget has taken the new palette: a parent may
                // hear of the change after its children.
                if (!m_pending) {
                    // One theme switch can bring several of these events, and the flag folds them
                    // into one queued run. It is cleared before apply(), so a change that apply()
                    // itself sets off queues one more run, which for a tone finds the colour in
                    // place and stops.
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
        // The watcher only listens: the event still reaches its receiver.
        return false;
    }

private:
    void watchParentNow()
    {
        if (!m_watchParent || !m_widget)
            return;
        QWidget* parent = m_widget->isWindow() ? nullptr : m_widget->parentWidget();
        if (parent == m_parent)
            return;
        if (m_parent)
            m_parent->removeEventFilter(this);
        m_parent = parent;
        if (m_parent)
            m_parent->installEventFilter(this);
    }

    QPointer<QWidget> m_widget;
    bool m_watchParent;
    QPointer<QWidget> m_parent;
    bool m_pending = false;
};

// Writes one palette role. refresh() finds followers by the object name set here, so the two must
// agree.
class Follower : public Watcher {
public:
    Follower(QWidget* widget, QPalette::ColorRole role, Tone tone)
        : Watcher(widget, QStringLiteral("paletteTone")), m_role(role), m_tone(std::move(tone))
    {
        apply();
    }

    QPalette::ColorRole role() const { return m_role; }

protected:
    void applyWith(const QPalette& inherited) override
    {
        const QColor wanted = m_tone(inherited);
        QWidget* w = widget();
        // An equal colour is not enough, since it may be merely inherited and would change with
        // the parent. The role must also be set on the widget itself; once both hold, returning
        // here ends the circle of setPalette() and PaletteChange.
        if (w->palette().color(m_role) == wanted && w->palette().isBrushSet(QPalette::Active, m_role))
            return;
        // Changing one role in a copy keeps the record of which roles are set, so the others go on
        // inheriting. setColor() without a group fills active, inactive and disabled alike.
        QPalette palette = w->palette();
        palette.setColor(m_role, wanted);
        w->setPalette(palette);
    }

private:
    QPalette::ColorRole m_role;
    Tone m_tone;
};

// Runs a look without comparing anything. A look that alters the widget's palette must itself skip
// an unchanged result, or each run would queue the next.
class Keeper : public Watcher {
public:
    Keeper(QWidget* widget, std::function<void(const QPalette&)> look)
        : Watcher(widget, QStringLiteral("paletteLook"), true), m_look(std::move(look))
    {
        apply();
    }

protected:
    void applyWith(const QPalette& inherited) override { m_look(inherited); }

private:
    std::function<void(const QPalette&)> m_look;
};

} // namespace

void follow(QWidget* widget, QPalette::ColorRole role, Tone tone)
{
    // One tone per role: two would set it in turn after each other's change,
    // without end.
    const QObjectList children = widget->children();
    // Walks a copy, because deleting a child takes it out of the widget's own list during the
    // loop.
    for (QObject* child : children) {
        if (auto* earlier = dynamic_cast<Follower*>(child); earlier && earlier->role() == role) {
            earlier->detach();
            delete earlier;
        }
    }
    new Follower(widget, role, std::move(tone));
}

// Applies at once, not queued, and reaches followers only: looks set through keep() are not run
// again.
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

Tone constant(QColor colour)
{
    return [colour](const QPalette&) { return colour; };
}

// A widget has one look, whichever function set it: keepStyleSheet() comes through here too, so it
// replaces a look set by keep() and the other way round. The look runs once before this returns.
void keep(QWidget* widget, std::function<void(const QPalette& inherited)> look)
{
    const QObjectList children = widget->children();
    for (QObject* child : children) {
        if (auto* earlier = dynamic_cast<Keeper*>(child)) {
            earlier->detach();
            delete earlier;
        }
    }
    new Keeper(widget, std::move(look));
}

void keepStyleSheet(QWidget* widget, const QString& sheet)
{
    // The plain widget pointer is held by a Keeper that the widget owns, so it is not used after
    // the widget has gone.
    keep(widget, [widget, sheet](const QPalette& inherited) {
        // The role names a style sheet knows.
        static const QHash<QString, QPalette::ColorRole> roles{
            {QStringLiteral("window"), QPalette::Window},
            {QStringLiteral("window-text"), QPalette::WindowText},
            {QStringLiteral("base"), QPalette::Base},
            {QStringLiteral("alternate-base"), QPalette::AlternateBase},
            {QStringLiteral("text"), QPalette::Text},
            {QStringLiteral("placeholder-text"), QPalette::PlaceholderText},
            {QStringLiteral("button"), QPalette::Button},
            {QStringLiteral("button-text"), QPalette::ButtonText},
            {QStringLiteral("bright-text"), QPalette::BrightText},
            {QStringLiteral("light"), QPalette::Light},
            {QStringLiteral("midlight"), QPalette::Midlight},
            {QStringLiteral("mid"), QPalette::Mid},
            {QStringLiteral("dark"), QPalette::Dark},
            {QStringLiteral("shadow"), QPalette::Shadow},
            {QStringLiteral("highlight"), QPalette::Highlight},
            {QStringLiteral("highlighted-text"), QPalette::HighlightedText},
            {QStringLiteral("link"), QPalette::Link},
            {QStringLiteral("link-visited"), QPalette::LinkVisited},
        };
        static const QRegularExpression reference(QStringLiteral("palette\\(\\s*([a-z-]+)\\s*\\)"));
        QString resolved;
        qsizetype from = 0;
        // Copies the sheet piece by piece. In "color: palette(link)" the match runs from 7 to 20:
        // "color: " is copied, an opaque pure blue link colour gives "rgba(0, 0, 255, 255)", and
        // from moves to 20.
        for (auto match = reference.globalMatch(sheet); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            resolved += sheet.mid(from, found.capturedStart() - from);
            const auto role = roles.constFind(found.captured(1));
            // An unknown name stays in the sheet as written.
            if (role == roles.constEnd()) {
                resolved += found.captured();
            } else {
                const QColor colour = inherited.color(*role);
                resolved += QStringLiteral("rgba(%1, %2, %3, %4)")
                                .arg(colour.red())
                                .arg(colour.green())
                                .arg(colour.blue())
                                .arg(colour.alpha());
            }
            from = found.capturedEnd();
        }
        resolved += sheet.mid(from);
        // Set again only when it changed: setting it is itself a change of
        // the widget's palette.
        if (widget->styleSheet() != resolved)
            widget->setStyleSheet(resolved);
    });
}

} // namespace orlo::PaletteTone
