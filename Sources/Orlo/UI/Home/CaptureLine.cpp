/*
 * Shows one line that is a painted label at rest and a real text field while capturing.
 * m_capturing is the state behind it: setCapturing() changes it, and updateLook() derives
 * visibility, cursor and height from it. The field receives the keys, so eventFilter() catches
 * Return and Escape there and routes them to submit() or cancel(), which both empty and close the
 * line. layoutField(), sizeHint() and paintEvent() share the same spacing constants and must stay
 * in step.
 */
#include "Orlo/UI/Home/CaptureLine.h"

#include "Orlo/Dictation/DictationViews.h"
#include "Orlo/Dictation/PanelDictation.h"
#include "Orlo/UI/Chrome/ChordText.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Home/HomePalette.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orlo {

namespace {

// The field and the painted label both start at barWidth + gap = 13, so the text does not jump
// sideways when the line opens.
constexpr int barWidth = 3;
constexpr int gap = 10;
constexpr int micGap = 6;
constexpr int margin = 4;

QFont labelFont()
{
    return HomePalette::font(13, QFont::Medium);
}

} // namespace

CaptureLine::CaptureLine(const QString& id, const QString& label, bool idleHidden,
                         std::function<void(const QString&)> onSubmit, DictationCoordinator* dictation, QWidget* parent)
    : QWidget(parent)
    , m_id(id)
    , m_label(label)
    , m_idleHidden(idleHidden)
    , m_onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("captureLine"));
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("captureField"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(label);
    m_field->setFont(labelFont());
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    tintField();
    m_field->installEventFilter(this);
    // Without dictation m_mic stays null, so its uses below test it first.
    if (dictation) {
        dictatable(m_field, id, *dictation);
        m_mic = new MicButton(id, m_field, *dictation, ChordText::of(ShortcutID::dictation), this);
    }
    updateLook();
}

void CaptureLine::tintField()
{
    // The colours come from this widget's palette, not the field's own, which already carries the
    // roles set here.
    QPalette p = m_field->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, ChromeColours::primary(palette()));
    p.setColor(QPalette::PlaceholderText, ChromeColours::tertiary(palette()));
    m_field->setPalette(p);
}

void CaptureLine::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Roles set explicitly on the field do not follow a theme change, so they are set again.
    if (event->type() == QEvent::PaletteChange)
        tintField();
}

void CaptureLine::setLabel(const QString& label)
{
    m_label = label;
    m_field->setPlaceholderText(label);
    update();
}

QString CaptureLine::text() const
{
    return m_field->text();
}

void CaptureLine::setText(const QString& text)
{
    m_field->setText(text);
}

void CaptureLine::setCapturing(bool capturing)
{
    if (m_capturing == capturing)
        return;
    m_capturing = capturing;
    // The field has to be visible before it is given the focus, and the signal goes last so that
    // listeners see the finished state.
    updateLook();
    if (capturing)
        m_field->setFocus(Qt::OtherFocusReason);
    emit capturingChanged(capturing);
}

void CaptureLine::submit()
{
    const QString trimmed = m_field->text().trimmed();
    // The owner may rebuild this line from onSubmit: keep it alive till the end.
    QPointer<CaptureLine> self(this);
    // Blank text skips the callback, but the line still closes below.
    if (!trimmed.isEmpty() && m_onSubmit)
        m_onSubmit(trimmed);
    // No member may be touched after the callback until this check has passed.
    if (!self)
        return;
    m_field->clear();
    setCapturing(false);
}

void CaptureLine::cancel()
{
    m_field->clear();
    setCapturing(false);
}

void CaptureLine::updateLook()
{
    const bool hidden = m_idleHidden && !m_capturing;
    setVisible(!hidden);
    m_field->setVisible(m_capturing);
    if (m_mic)
        m_mic->setVisible(m_capturing);
    setCursor(m_capturing ? Qt::ArrowCursor : Qt::IBeamCursor);
    // sizeHint() reads m_capturing, so the state must be set before this runs.
    const int height = sizeHint().height();
    setFixedHeight(hidden ? 0 : height);
    layoutField();
    updateGeometry();
    update();
}

void CaptureLine::layoutField()
{
    const int left = barWidth + gap;
    const int fieldHeight = int(std::ceil(QFontMetricsF(labelFont()).height())) + 4;
    const int micSide = m_mic ? 16 : 0;
    // At width 300 with a microphone the field gets 300 - 13 - 22 = 265; the microphone then
    // starts at 284 and ends at 300. A very narrow line keeps a field of 40.
    const int fieldWidth = std::max(40, width() - left - (m_mic ? micSide + micGap : 0));
    m_field->setGeometry(left, margin, fieldWidth, fieldHeight);
    if (m_mic)
        m_mic->setGeometry(left + fieldWidth + micGap, margin + (fieldHeight - micSide) / 2, micSide, micSide);
}

void CaptureLine::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutField();
}

QSize CaptureLine::sizeHint() const
{
    const int text = int(std::ceil(QFontMetricsF(labelFont()).height()));
    // The open height is the field (text + 4, as in layoutField()), a gap of 3 and the underline
    // of 1. With text 17 high that is 25, or 33 with margins; at rest it is 18, or 26 with
    // margins.
    const int content = m_capturing ? text + 4 + 3 + 1 : std::max(18, text);
    return {200, content + 2 * margin};
}

void CaptureLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const qreal top = margin;
    const qreal height = this->height() - 2 * margin;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, top, barWidth, std::max<qreal>(18, height)), 1.5, 1.5);
    painter.fillPath(bar, m_capturing ? ChromeColours::secondary(pal) : HomePalette::quaternary(pal));
    const qreal left = barWidth + gap;
    if (m_capturing) {
        // The underline under the field and the microphone.
        painter.fillRect(QRectF(left, this->height() - margin - 1, width() - left, 1), HomePalette::quaternary(pal));
        // While open, the field shows the label as its placeholder, so painting it here would
        // double it.
        return;
    }
    painter.setFont(labelFont());
    painter.setPen(ChromeColours::tertiary(pal));
    const QFontMetricsF metrics(labelFont());
    painter.drawText(QRectF(left, top, width() - left, height), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(m_label, Qt::ElideRight, width() - left - 8));
}

void CaptureLine::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_capturing) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A click starts with an empty field, whereas an owner calling setCapturing(true) keeps the
    // text it set.
    m_field->clear();
    setCapturing(true);
}

bool CaptureLine::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            submit();
            // Returning true keeps the key from the field itself; other keys pass through to it.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            cancel();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orlo
