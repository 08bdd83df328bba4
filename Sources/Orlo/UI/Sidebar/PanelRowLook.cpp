/*
 * Decides how a panel row looks and keeps the density chosen for the rows. Panel facts become a
 * symbol, a tone and a running-dot flag, and the tone becomes a colour only when a caller supplies
 * the secondary colour. The density is read from the settings once, at construction, and later
 * changes go through the setter, which saves and then signals. The pulsing dot is a small widget
 * whose animation runs only between its show and hide events.
 */
#include "Orlo/UI/Sidebar/PanelRowLook.h"

#include "OrloCore/Foundation/SettingsFile.h"
#include "OrloShell/Probes/OllamaModels.h"

#include <QPainter>
#include <QtMath>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QSettings>

namespace orlo {

QList<PanelRowDensity> PanelRowDensities::allCases() { return {PanelRowDensity::collapsed, PanelRowDensity::expanded}; }

QString PanelRowDensities::rawValue(PanelRowDensity density)
{
    return density == PanelRowDensity::expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed");
}

PanelRowDensityStore::PanelRowDensityStore(QSettings& settings, QObject* parent)
    : QObject(parent), m_settings(settings)
{
    // Anything but the string "expanded" reads as the default.
    const QVariant stored = m_settings.value(QLatin1String(key));
    // The type is checked first because toString() would also convert other stored types.
    if (stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("expanded"))
        m_density = PanelRowDensity::expanded;
}

Status PanelRowDensityStore::setDensity(PanelRowDensity density)
{
    // An unchanged density returns early, with no write and no signal, so a listener that sets the
    // same value again cannot loop.
    if (density == m_density)
        return Status::success();
    m_density = density;
    m_settings.setValue(QLatin1String(key), PanelRowDensities::rawValue(density));
    // The new density is already in effect here, so a failed save still emits the signal and the
    // row look changes for this run; the caller learns of the failure from the returned status.
    Status saved = SettingsFile::syncLogged(m_settings, QStringLiteral("save the panel row density"));
    emit densityChanged();
    return saved;
}

QColor PanelRowAppearance::color(Tone tone, const QColor& secondary)
{
    switch (tone) {
    case Tone::green:
        return QColor(52, 199, 89);
    case Tone::orange:
        return QColor(255, 149, 0);
    case Tone::purple:
        return QColor(175, 82, 222);
    case Tone::red:
        return QColor(255, 59, 48);
    case Tone::amber:
        return QColor::fromRgbF(0.98f, 0.72f, 0.22f, 1.0f);
    case Tone::plain:
        return secondary;
    case Tone::faded: {
        QColor faded = secondary;
        // Scales the alpha the colour already has instead of replacing it: 0.6 becomes 0.27.
        faded.setAlphaF(secondary.alphaF() * 0.45f);
        return faded;
    }
    }
    return secondary;
}

PanelRowAppearance PanelRowAppearance::make(PanelKind kind, const Facts& facts)
{
    using State = NotchActivityItem::State;
    PanelRowAppearance look;
    switch (kind) {
    case PanelKind::shell:
        look.symbol = QStringLiteral("terminal");
        break;
    case PanelKind::browser:
        look.symbol = facts.isDriven ? QStringLiteral("cursorarrow.click") : QStringLiteral("globe");
        break;
    case PanelKind::agent:
        look.symbol = facts.agentSymbol.value_or(QStringLiteral("sparkle"));
        break;
    }
    // A shell that is running but idle at its prompt gets no dot; both flags must be set.
    look.showsRunningDot = kind == PanelKind::shell && facts.isRunning && facts.isBusy;

    // An empty result means the session state has no say, and the choice passes on to the
    // attention and running checks below.
    const auto reported = [&]() -> std::optional<Tone> {
        if (kind != PanelKind::agent || !facts.sessionState)
            return std::nullopt;
        const State& state = *facts.sessionState;
        if (state.is<State::AwaitingApproval>())
            return Tone::orange;
        if (state.is<State::Asking>())
            return Tone::purple;
        if (state.is<State::Working>())
            return Tone::green;
        if (state.is<State::Errored>())
            return Tone::red;
        if (state.is<State::Stalled>() || state.is<State::RateLimited>())
            return Tone::amber;
        return std::nullopt; // done and idle say nothing here
    };
    // The first match wins, so the order is the priority. An agent that is working stays green
    // even when it needs attention, while one that is done and needs attention turns orange. A
    // reported state also outranks not running: an errored agent whose process has ended shows
    // red, not faded.
    if (kind == PanelKind::browser && facts.isDriven)
        look.tone = Tone::green;
    else if (const std::optional<Tone> tone = reported())
        look.tone = *tone;
    else if (facts.needsAttention)
        look.tone = Tone::orange;
    else if (!facts.isRunning)
        look.tone = Tone::faded;
    else if (kind == PanelKind::agent && facts.isLiveSession)
        look.tone = Tone::green;
    else
        look.tone = Tone::plain;
    return look;
}

std::optional<QString> PanelModelLabel::text(const Panel& panel)
{
    if (panel.kind != PanelKind::agent || !panel.modelId)
        return std::nullopt;
    // The location recorded on the panel wins; it is inferred from the model id only when none is
    // recorded.
    const OllamaModelLocation location = panel.modelLocation.value_or(inferOllamaModelLocation(*panel.modelId));
    return *panel.modelId +
           (location == OllamaModelLocation::cloud ? QStringLiteral(" · Ollama Cloud") : QStringLiteral(" · local"));
}

QString PanelCheckoutPresentation::abbreviate(const QString& path, const QString& home)
{
    if (home.isEmpty())
        return path;
    // The added slash makes the match end at a folder boundary: with home "/home/me",
    // "/home/me/src" becomes "~/src" but "/home/melon" stays as it is. The home folder itself
    // becomes "~".
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

RunningCommandDot::RunningCommandDot(qreal diameter, QWidget* parent)
    : QWidget(parent), m_diameter(diameter)
{
    setToolTip(QStringLiteral("Running a command"));
    setAccessibleName(QStringLiteral("Running a command"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    // Down to 0.35 and back, easing in and out each way, for ever.
    m_pulse = new QSequentialAnimationGroup(this);
    // The second half starts at the value where the first one ends, so the loop has no jump; a
    // full cycle takes 1.8 seconds.
    for (const auto& [from, to] : {std::pair{1.0, 0.35}, std::pair{0.35, 1.0}}) {
        auto* half = new QPropertyAnimation(this, "opacity", m_pulse);
        half->setDuration(900);
        half->setStartValue(from);
        half->setEndValue(to);
        half->setEasingCurve(QEasingCurve::InOutSine);
        m_pulse->addAnimation(half);
    }
    m_pulse->setLoopCount(-1);
}

QSize RunningCommandDot::sizeHint() const
{
    // Rounds up so that a fractional diameter is not clipped: 6.5 gives a 7 by 7 widget, in which
    // the circle is still drawn 6.5 wide.
    const int side = qCeil(m_diameter);
    return {side, side};
}

void RunningCommandDot::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
}

void RunningCommandDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.setPen(Qt::NoPen);
    // The colour is read from the palette at each paint, so a palette change needs no extra
    // handling here.
    painter.setBrush(palette().color(QPalette::WindowText));
    painter.drawEllipse(QRectF(0, 0, m_diameter, m_diameter));
}

void RunningCommandDot::showEvent(QShowEvent*) { m_pulse->start(); }

void RunningCommandDot::hideEvent(QHideEvent*)
{
    // Stopping while hidden spares the repaints of an endless animation. Resetting the opacity
    // keeps the dot from coming back at whatever faded value the pulse had reached.
    m_pulse->stop();
    m_opacity = 1.0;
}

} // namespace orlo
