#include "ThemedGlyphs.h"

#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QToolButton>

#include <functional>

namespace orlo::ThemedGlyphs {

namespace {

// Runs `apply` now and after every palette change of the widget; the
// change `apply` itself makes is not answered.
class Follower : public QObject {
public:
    Follower(QWidget* widget, std::function<void(QWidget*, const QPalette&)> apply)
        : QObject(widget), m_widget(widget), m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
        run();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && !m_applying
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
            run();
        return false;
    }

private:
    void run()
    {
        m_applying = true;
        const QPalette inherited = m_widget->parentWidget() ? m_widget->parentWidget()->palette() : QApplication::palette();
        m_apply(m_widget, inherited);
        m_applying = false;
    }

    QWidget* m_widget;
    std::function<void(QWidget*, const QPalette&)> m_apply;
    bool m_applying = false;
};

QColor faded(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

} // namespace

void button(QAbstractButton* target, const QString& symbol, int side, qreal alpha)
{
    new Follower(target, [symbol, side, alpha](QWidget* widget, const QPalette& palette) {
        static_cast<QAbstractButton*>(widget)->setIcon(
            SymbolImage::icon(symbol, faded(palette.color(QPalette::ButtonText), alpha), side));
    });
}

QToolButton* toolButton(const QString& symbol, const QString& tip, const QString& objectName, QWidget* parent, int side)
{
    auto* made = new QToolButton(parent);
    made->setObjectName(objectName);
    made->setAutoRaise(true);
    made->setToolTip(tip);
    button(made, symbol, side);
    return made;
}

void label(QLabel* target, const QString& symbol, int side, qreal alpha)
{
    new Follower(target, [symbol, side, alpha](QWidget* widget, const QPalette& palette) {
        static_cast<QLabel*>(widget)->setPixmap(
            SymbolImage::icon(symbol, faded(palette.color(QPalette::WindowText), alpha), side).pixmap(side, side));
    });
}

} // namespace orlo::ThemedGlyphs
