/*
 * Draws the dictation controls: a microphone button for one field, bars that follow the audio
 * level, and a toolbar chip containing those bars. The button and the chip keep no recording state
 * of their own; they read it from the coordinator whenever it signals a change, and a click on the
 * button goes back to it through toggle. The bars listen to the level signal alone, so frequent
 * level updates never resize the chip.
 */
#include "Orlo/Dictation/DictationViews.h"

#include "Orlo/Dictation/PanelDictation.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/HoverTip.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QToolBar>

namespace orlo {

namespace {

// A permission not asked for yet counts as offered, because the first use is what asks for it.
bool offered(const DictationCoordinator* coordinator)
{
    return coordinator && coordinator->permission() != DictationPermission::denied
           && coordinator->permission() != DictationPermission::unsupported;
}

QFont chipFont()
{
    QFont font;
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    return font;
}

// The chip's sizeHint and paintEvent both build on these measures, so the two must change together
// or the content no longer fits.
constexpr qreal padX = 8;
constexpr qreal padY = 5;
constexpr qreal spacing = 6;
constexpr qreal micSize = 11;
constexpr qreal triangleSize = 10;

} // namespace

MicButton::MicButton(QString id, QWidget* field, DictationCoordinator& coordinator, QString chordText, QWidget* parent)
    : QAbstractButton(parent)
    , m_id(std::move(id))
    , m_field(field)
    , m_coordinator(&coordinator)
    , m_chordText(std::move(chordText))
{
    setFixedSize(sizeHint());
    // Taking the focus on a click would pull it away from the field that is to receive the words.
    setFocusPolicy(Qt::NoFocus);
    m_pulse.setDuration(1000);
    m_pulse.setStartValue(1.0);
    // The opacity falls from 1.0 to 0.35 at 500 ms and is back at 1.0 at 1000 ms, so the endless
    // loop repeats without a jump.
    m_pulse.setKeyValueAt(0.5, 0.35);
    m_pulse.setEndValue(1.0);
    m_pulse.setLoopCount(-1);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_coordinator)
            return;
        // The bindings hold a guarded pointer to the field and nothing of the button, as the
        // coordinator keeps them until the recording ends. If the field is gone by then, reading
        // gives an empty text and writing does nothing.
        QPointer<QWidget> target = m_field;
        m_coordinator->toggle(DictationTarget{
            m_id, [target] { return target ? DictatableField::text(target) : QString(); },
            [target](const QString& text) {
                if (target)
                    DictatableField::setText(target, text);
            }});
    });
    connect(&coordinator, &DictationCoordinator::changed, this, &MicButton::refresh);
    refresh();
}

bool MicButton::isRecording() const
{
    // With no recording the optional is empty and equals no identifier, so this is false.
    return m_coordinator && m_coordinator->recordingTargetId() == m_id;
}

QString MicButton::tooltipText() const
{
    const QString chord = m_chordText.isEmpty() ? QString() : QStringLiteral(" (") + m_chordText + QLatin1Char(')');
    return (isRecording() ? QStringLiteral("Stop dictation") : QStringLiteral("Dictate")) + chord;
}

void MicButton::refresh()
{
    setVisible(offered(m_coordinator));
    nativeHelp(this, tooltipText());
    if (isRecording() && m_pulse.state() != QAbstractAnimation::Running)
        m_pulse.start();
    else if (!isRecording())
        m_pulse.stop();
    update();
}

void MicButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The inset of 2.5 on each side leaves an 11 by 11 glyph in the 16 by 16 button.
    const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    if (isRecording()) {
        painter.setOpacity(m_pulse.currentValue().isValid() ? m_pulse.currentValue().toDouble() : 1.0);
        SymbolImage::paint(painter, QStringLiteral("mic.fill"), box, ChromeColours::red());
    } else {
        SymbolImage::paint(painter, QStringLiteral("mic"), box, ChromeColours::secondary(palette()));
    }
}

DictationSoundWave::DictationSoundWave(DictationCoordinator& coordinator, QWidget* parent)
    : QWidget(parent)
    , m_history(bars, 0.0)
    , m_shown(bars, 0.0)
{
    setFixedSize(sizeHint());
    m_ease.setDuration(100);
    m_ease.setEasingCurve(QEasingCurve::OutCubic);
    m_ease.setStartValue(0.0);
    m_ease.setEndValue(1.0);
    connect(&m_ease, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&coordinator, &DictationCoordinator::levelChanged, this, [this](double level) {
        // The old heights are saved before the list shifts, so each place eases from what it
        // showed before. If the last two levels are 0.2 and 0.5 and 0.9 arrives, the last bar goes
        // from 0.5 to 0.9 and its neighbour from 0.2 to 0.5. Dropping one level and adding one
        // keeps the length at bars, which paintEvent relies on when indexing.
        m_shown = m_history;
        m_history.removeFirst();
        m_history.append(level);
        // Stopping first makes the easing begin again at 0 when a level arrives within the 100 ms
        // of the previous one.
        m_ease.stop();
        m_ease.start();
    });
}

void DictationSoundWave::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_history = QList<double>(bars, 0.0);
    m_shown = m_history;
}

void DictationSoundWave::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The secondary colour at 0.7 opacity.
    painter.setBrush(ChromeColours::withAlpha(ChromeColours::secondary(palette()), 0.7 * 0.6));
    // Once the easing has ended, t is 1 and the bars stand at the heights in m_history.
    const double t = m_ease.state() == QAbstractAnimation::Running ? m_ease.currentValue().toDouble() : 1.0;
    for (int i = 0; i < bars; ++i) {
        // While easing, each bar moves from the height its place had before.
        const double level = m_shown[i] + (m_history[i] - m_shown[i]) * t;
        // Level 0 gives 4, 0.5 gives 10 and 1 gives 16, the widget's full height; levels are
        // expected between 0 and 1. The last bar spans 36 to 38, the right edge.
        const qreal h = level * 12 + 4;
        const QRectF bar(i * 4, (height() - h) / 2, 2, h);
        painter.drawRoundedRect(bar, 1, 1);
    }
}

DictationIndicator::DictationIndicator(DictationCoordinator& coordinator, QString chordText, QWidget* parent)
    : QWidget(parent)
    , m_coordinator(&coordinator)
    , m_chordText(std::move(chordText))
{
    // The wave must exist before the first refresh, which moves it and may ask for its width.
    m_wave = new DictationSoundWave(coordinator, this);
    m_wave->hide();
    connect(&coordinator, &DictationCoordinator::changed, this, &DictationIndicator::refresh);
    refresh();
}

QString DictationIndicator::chordLabelText() const
{
    return m_chordText;
}

QString DictationIndicator::noticeText() const
{
    return QStringLiteral("Dictation is off — enable in Settings");
}

QSize DictationIndicator::sizeHint() const
{
    // The branches follow the order in paintEvent: the notice wins over a recording, and a
    // recording over the chord. While recording, the width is 38 + 6 + 11 for the content plus 16
    // of padding, 71 in all. Rounding up keeps fractional text widths from being cut.
    const QFontMetricsF metrics(chipFont());
    qreal content = 0;
    if (m_coordinator && m_coordinator->systemDictationDisabled())
        content = triangleSize + spacing + metrics.horizontalAdvance(noticeText());
    else if (m_coordinator && m_coordinator->recordingTargetId())
        content = m_wave->sizeHint().width() + spacing + micSize;
    else
        content = metrics.horizontalAdvance(m_chordText) + spacing + micSize;
    return QSize(int(std::ceil(content + 2 * padX)), int(std::ceil(16 + 2 * padY)));
}

void DictationIndicator::placeOn(QToolBar* toolbar)
{
    m_action = toolbar->addWidget(this);
    // The refresh in the constructor ran without an action and set the widget's own visibility;
    // this one applies the state to the action.
    refresh();
}

void DictationIndicator::refresh()
{
    const bool shown = m_coordinator && m_coordinator->hasFocusedField() && offered(m_coordinator);
    if (m_action)
        m_action->setVisible(shown);
    else
        setVisible(shown);
    // Testing shown first also guards the pointer, since shown is false without a coordinator.
    const bool waving = shown && !m_coordinator->systemDictationDisabled() && m_coordinator->recordingTargetId();
    m_wave->setVisible(waving);
    m_wave->move(int(padX), int(padY));
    // The notice, the wave and the chord differ in width, so the fixed size is set anew on every
    // change.
    setFixedSize(sizeHint());
    update();
}

void DictationIndicator::paintEvent(QPaintEvent*)
{
    if (!m_coordinator)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The capsule of the regular translucent material.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes the ends round: the chip is 26 high, the inset capsule 25,
    // the radius 12.5.
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(shape, ChromeColours::withAlpha(palette().color(QPalette::Window), 0.72));
    painter.setPen(QPen(ChromeColours::withAlpha(ChromeColours::primary(palette()), 0.1), 1));
    painter.drawPath(shape);

    painter.setFont(chipFont());
    const qreal middle = height() / 2.0;
    qreal x = padX;
    if (m_coordinator->systemDictationDisabled()) {
        SymbolImage::paint(painter, QStringLiteral("exclamationmark.triangle.fill"),
                           QRectF(x, middle - triangleSize / 2, triangleSize, triangleSize), ChromeColours::orange());
        x += triangleSize + spacing;
        painter.setPen(ChromeColours::orange());
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, noticeText());
        return;
    }
    const bool recording = m_coordinator->recordingTargetId().has_value();
    if (recording) {
        // The wave is a child widget that paints itself, so only its space is skipped here.
        x += m_wave->width() + spacing;
    } else {
        const qreal w = QFontMetricsF(painter.font()).horizontalAdvance(m_chordText);
        painter.setPen(ChromeColours::secondary(palette()));
        // The extra point of width leaves room for rounding, so the last letter is not clipped.
        painter.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_chordText);
        x += w + spacing;
    }
    SymbolImage::paint(painter, recording ? QStringLiteral("mic.fill") : QStringLiteral("mic"),
                       QRectF(x, middle - micSize / 2, micSize, micSize),
                       recording ? ChromeColours::red() : ChromeColours::secondary(palette()));
}

} // namespace orlo
