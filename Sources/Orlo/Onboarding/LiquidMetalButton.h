#pragma once

#include <QAbstractButton>
#include <QEasingCurve>

#include <functional>
#include <QPointF>
#include <QSizeF>

#include <optional>

class QVariantAnimation;

namespace orlo {

enum class LiquidMetalProminence { primary, secondary };

// What a liquid-metal button draws for its state: where the rim's light
// starts, the pressed bloom, the scale, the outer glow and the white wash.
struct LiquidMetalAppearance {
    struct Bloom {
        QPointF center; // fractions of the face, not clamped
        double opacity = 0;
        bool operator==(const Bloom&) const = default;
    };

    double rimAngle = -135;
    std::optional<Bloom> bloom;
    double scale = 1;
    double glow = 0;
    double lift = 0;
    bool rimIsSpectral = true;

    // hover is clamped to 0..1; a press without a known pointer blooms from the centre.
    static LiquidMetalAppearance of(LiquidMetalProminence prominence, double hover, bool pressed, bool reduceMotion,
                                    const std::optional<QPointF>& pointer);
    bool operator==(const LiquidMetalAppearance&) const = default;
};

// A location in the button as fractions of its size, unclamped; the centre
// while the size is not known.
QPointF unitPoint(const QPointF& location, const QSizeF& size);

// The welcome's button: a dark capsule with a metallic rim whose light sweeps
// round once when the pointer enters, a glow that rises with it, and a bloom
// of light where it is pressed. Reduce Motion keeps the rim still and answers
// a press with more glow instead. Each animated value has its own animation.
class LiquidMetalButton : public QAbstractButton {
    Q_OBJECT

public:
    LiquidMetalButton(const QString& text, LiquidMetalProminence prominence, bool iconOnly = false,
                      QWidget* parent = nullptr);

    LiquidMetalProminence prominence() const { return m_prominence; }
    void setReduceMotion(bool on);
    bool reduceMotion() const { return m_reduceMotion; }
    // The state as it is now (the target of the animations).
    LiquidMetalAppearance appearance() const;
    // What is drawn at this moment.
    LiquidMetalAppearance shown() const { return m_shown; }
    // An icon-only button draws this symbol instead of text.
    void setSymbol(const QString& name) { m_symbol = name; update(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void retarget();
    QVariantAnimation* animation(int milliseconds, QEasingCurve::Type curve, std::function<void(double)> apply);

    LiquidMetalProminence m_prominence;
    bool m_iconOnly;
    bool m_reduceMotion = false;
    double m_hover = 0;
    std::optional<QPointF> m_pointer;
    QString m_symbol;
    LiquidMetalAppearance m_shown;
    QVariantAnimation* m_rim = nullptr;
    QVariantAnimation* m_scale = nullptr;
    QVariantAnimation* m_glow = nullptr;
    QVariantAnimation* m_bloom = nullptr;
};

} // namespace orlo
