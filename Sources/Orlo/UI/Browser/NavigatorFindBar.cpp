/*
 * Builds the find bar and passes what the user does in it to the controller, which holds the
 * search text and the not-found state. Typing hands over the text and searches forwards, the arrow
 * buttons and Return step through the matches, and sync() copies the controller's state back into
 * the widgets. The bar keeps no result of its own, so it shows a change in the controller only
 * once sync() has run. The controller is held by a guarded pointer and checked before each use,
 * because it may go before the bar does.
 */
#include "Orlo/UI/Browser/NavigatorFindBar.h"

#include "Orlo/UI/Browser/NavigatorButton.h"
#include "Orlo/UI/Browser/NavigatorChords.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "OrloShell/Browser/NavigatorController.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace orlo {

namespace {

class Glyph : public QWidget {
public:
    explicit Glyph(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Inset by one pixel on each side, so the symbol gets 14 by 14 of the 16 by 16 widget.
        SymbolImage::paint(painter, QStringLiteral("magnifyingglass"), QRectF(rect()).adjusted(1, 1, -1, -1),
                           ChromeColours::secondary(palette()));
    }
};

} // namespace

NavigatorFindBar::NavigatorFindBar(NavigatorController* controller, QWidget* parent) : QFrame(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("navigatorFindBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    row->addWidget(new Glyph(this));
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Find on page"));
    m_field->setFixedWidth(180);
    m_field->setFrame(false);
    // Lets eventFilter() see Return and Escape before the field does.
    m_field->installEventFilter(this);
    row->addWidget(m_field);
    m_notFound = new QLabel(QStringLiteral("Not found"), this);
    QFont caption = m_notFound->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_notFound->setFont(caption);
    PaletteTone::followText(m_notFound, QPalette::WindowText, 0.6);
    m_notFound->hide();
    row->addWidget(m_notFound);
    m_previous = new NavigatorButton(QStringLiteral("chevron.left"), NavigatorChords::tooltip(QStringLiteral("Previous match"), ShortcutID::findNext, true), this);
    m_next = new NavigatorButton(QStringLiteral("chevron.right"), NavigatorChords::tooltip(QStringLiteral("Next match"), ShortcutID::findNext, false), this);
    m_close = new NavigatorButton(QStringLiteral("xmark"), QStringLiteral("Close find bar"), this);
    for (NavigatorButton* button : {m_previous, m_next, m_close})
        row->addWidget(button);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 84));
    setGraphicsEffect(shadow);

    // textEdited comes only from the user's typing, not from setText(), so sync() writing into the
    // field does not start another search.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_controller)
            return;
        m_controller->setFindText(text);
        m_controller->findNext(true);
    });
    connect(m_previous, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->findNext(false);
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->findNext(true);
    });
    connect(m_close, &QToolButton::clicked, this, &NavigatorFindBar::close);
    sync();
}

void NavigatorFindBar::sync()
{
    if (!m_controller)
        return;
    // setText() moves the cursor to the end, so equal text is left alone; otherwise a sync() while
    // the user types in the middle of a word would throw the cursor out of place.
    if (m_field->text() != m_controller->findText())
        m_field->setText(m_controller->findText());
    m_notFound->setVisible(m_controller->findNotFound());
    adjustSize();
}

// The bar is not hidden directly here: the controller is told to close it, and the panel sets the
// bar's visibility from the controller's state when it renders.
void NavigatorFindBar::close()
{
    if (!m_controller)
        return;
    m_controller->closeFindBar();
    m_field->clearFocus();
    QWidget* page = m_controller->alternateBrowserView() ? m_controller->alternateBrowserView() : m_controller->webView().widget();
    if (page && page->window()->isVisible())
        page->setFocus(Qt::OtherFocusReason);
}

bool NavigatorFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress && m_controller) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift counts if either the application's state or the event itself carries it:
            // Shift+Return gives findNext(false), plain Return findNext(true).
            m_controller->findNext(!(QApplication::keyboardModifiers() & Qt::ShiftModifier || key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void NavigatorFindBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in on each side, so that the one-pixel outline lies inside the widget instead
    // of being cut at its edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.96f);
    painter.fillPath(shape, fill);
    painter.setPen(ChromeColours::withAlpha(ChromeColours::primary(palette()), 0.12));
    painter.drawPath(shape);
}

} // namespace orlo
