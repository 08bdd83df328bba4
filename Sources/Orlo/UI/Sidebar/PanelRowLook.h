#pragma once

#include "OrloCore/Models/Panel.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/State/NotchActivityItem.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QWidget>

class QSettings;
class QSequentialAnimationGroup;

namespace orlo {

// One-line or two-line panel rows, stored by raw value.
enum class PanelRowDensity { collapsed, expanded };

namespace PanelRowDensities {
QList<PanelRowDensity> allCases();
// "collapsed", "expanded".
QString rawValue(PanelRowDensity density);
} // namespace PanelRowDensities

// The user's row density, read once from the settings and written back on
// every real change. Main thread; shared by every window.
class PanelRowDensityStore : public QObject {
    Q_OBJECT

public:
    static constexpr const char* key = "appearance.panelRowDensity.v1";

    // settings must outlive the store.
    explicit PanelRowDensityStore(QSettings& settings, QObject* parent = nullptr);

    PanelRowDensity density() const { return m_density; }
    // Announces the change; writes the key only when the value differs. The
    // outcome says whether the settings file took it.
    Status setDensity(PanelRowDensity density);

signals:
    void densityChanged();

private:
    QSettings& m_settings;
    PanelRowDensity m_density = PanelRowDensity::collapsed;
};

// The state glyph of a panel row.
struct PanelRowAppearance {
    enum class Tone { green, orange, purple, red, amber, plain, faded };

    QString symbol;
    Tone tone = Tone::plain;
    bool showsRunningDot = false;

    bool operator==(const PanelRowAppearance&) const = default;

    // The glyph's colour; secondary is the palette's secondary text colour.
    static QColor color(Tone tone, const QColor& secondary);
    QColor color(const QColor& secondary) const { return color(tone, secondary); }

    // What the row knows of its panel when it draws.
    struct Facts {
        bool isRunning = false;
        bool isLiveSession = false; // agents only
        bool needsAttention = false;
        std::optional<NotchActivityItem::State> sessionState; // agents only
        bool isDriven = false;   // browsers only
        bool isBusy = false;     // shells only: a command runs
        std::optional<QString> agentSymbol;
    };
    // The glyph: what the panel is, and what most wants the user's eye, first
    // match winning: a driven browser; an agent's reported state other than
    // done or idle; attention; not running; a live agent session; else plain.
    static PanelRowAppearance make(PanelKind kind, const Facts& facts);
};

namespace PanelModelLabel {
// "<model> · Ollama Cloud" or "<model> · local" for an agent panel with a
// model (the stored location, else the one the name implies); none otherwise.
std::optional<QString> text(const Panel& panel);
} // namespace PanelModelLabel

namespace PanelCheckoutPresentation {
// A checkout path under the home folder as "~/…" ("~" for home itself); any
// other path, a sibling whose name merely extends home's among them, as is.
QString abbreviate(const QString& path, const QString& home);
} // namespace PanelCheckoutPresentation

// The dot over a shell row's glyph while the shell runs a command: it pulses
// between full and 0.35 opacity, 0.9 s each way, for as long as it is shown.
class RunningCommandDot : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    explicit RunningCommandDot(qreal diameter = 5, QWidget* parent = nullptr);

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_diameter;
    qreal m_opacity = 1.0;
    QSequentialAnimationGroup* m_pulse = nullptr;
};

} // namespace orlo
