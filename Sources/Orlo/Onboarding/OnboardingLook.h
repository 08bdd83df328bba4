#pragma once

#include <QLabel>
#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace orlo {

class LiquidMetalButton;

// The appearance the welcome draws in (light or dark, following the
// application's) and whether the desktop asked for less motion (GNOME's
// "enable-animations" through the settings portal; off when absent).
class OnboardingLook : public QObject {
    Q_OBJECT

public:
    explicit OnboardingLook(QObject* parent = nullptr);

    bool dark() const { return m_dark; }
    bool reduceMotion() const { return m_reduceMotion; }
    void setDark(bool dark);
    void setReduceMotion(bool on);

signals:
    void changed();

private:
    void askPortal();

    bool m_dark = false;
    bool m_reduceMotion = false;
};

// Wrapped text filled with the headline's metal gradient.
class HeadlineLabel : public QWidget {
    Q_OBJECT

public:
    HeadlineLabel(const QString& text, int pixelSize, OnboardingLook* look, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    OnboardingLook* m_look;
};

// A label in one of the palette's text colours, repainted with the look.
enum class OnboardingInk { title, body, faint };
QLabel* onboardingLabel(const QString& text, int pixelSize, QFont::Weight weight, OnboardingInk ink,
                        OnboardingLook* look, QWidget* parent = nullptr);

// The back arrow every step but the first carries.
LiquidMetalButton* onboardingBackButton(std::function<void()> action, OnboardingLook* look, QWidget* parent = nullptr);
// A forward button (the page's primary action, pressed by Return).
LiquidMetalButton* onboardingPrimaryButton(const QString& title, OnboardingLook* look, QWidget* parent = nullptr);

struct OnboardingStepAction {
    QString title;
    bool enabled = true;
    std::function<void()> perform;
};

// The common page of the steps: counter, title and subtitle, the step's
// controls and its buttons in a 340-wide column, and an aside beside it.
class OnboardingStepLayout : public QWidget {
    Q_OBJECT

public:
    OnboardingStepLayout(int step, QWidget* control, QWidget* aside, const OnboardingStepAction& primary,
                         const std::optional<OnboardingStepAction>& secondary, std::function<void()> onBack,
                         OnboardingLook* look, QWidget* parent = nullptr);

    QLabel* counter() const { return m_counter; }
    LiquidMetalButton* primaryButton() const { return m_primary; }
    QPushButton* secondaryButton() const { return m_secondary; }
    LiquidMetalButton* backButton() const { return m_back; }

private:
    QLabel* m_counter = nullptr;
    LiquidMetalButton* m_primary = nullptr;
    QPushButton* m_secondary = nullptr;
    LiquidMetalButton* m_back = nullptr;
};

} // namespace orlo
