#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QSettings;

namespace orlo {

// The five steps of the first-start welcome, in their order.
enum class OnboardingStep { agents = 0, attention = 1, berth = 2, project = 3, theme = 4 };

namespace OnboardingSteps {
inline constexpr int count = 5;
// None for a value outside 0 to 4.
std::optional<OnboardingStep> fromRawValue(int raw);
QString title(OnboardingStep step);
QString subtitle(OnboardingStep step);
// "01 of 05" .. "05 of 05".
QString counter(OnboardingStep step);
// Every step but the first can go back.
inline bool showsBack(OnboardingStep step) { return step != OnboardingStep::agents; }
} // namespace OnboardingSteps

// The page on show: the welcome, or one step.
struct OnboardingPage {
    bool coldOpen = true;
    OnboardingStep step = OnboardingStep::agents;

    static OnboardingPage welcome() { return {}; }
    static OnboardingPage at(OnboardingStep step) { return {false, step}; }
    // "cold", "step-0" .. "step-4".
    QString identity() const;
    bool operator==(const OnboardingPage& other) const
    {
        return coldOpen == other.coldOpen && (coldOpen || step == other.step);
    }
};

// One run of the welcome: which page shows, the space the steps set up, and
// the run's end, which happens exactly once however it is reached (the last
// step, "Set up later", closing the window). Main thread.
class OnboardingFlow : public QObject {
    Q_OBJECT

public:
    OnboardingFlow(std::optional<QString> adoptingSpaceId, std::function<void()> onFinished,
                   QObject* parent = nullptr);

    const OnboardingPage& page() const { return m_page; }
    // The space the steps configure: the active one at the start, then the
    // one the space step created.
    std::optional<QString> committedSpaceId;
    bool finished() const { return m_finished; }

    // One page on; on the last step, finish().
    void advance();
    // One step back, down to the first step; nothing on the welcome.
    void back();
    // Ends the run the first time; later calls do nothing.
    void finish();

signals:
    void pageChanged();

private:
    void show(OnboardingPage page);

    OnboardingPage m_page;
    std::function<void()> m_onFinished;
    bool m_finished = false;
};

// Which version of the welcome the user completed, kept in the preferences
// under "onboardingCompletedVersion".
class OnboardingState {
public:
    static inline const QString preferenceKey = QStringLiteral("onboardingCompletedVersion");
    static constexpr int currentVersion = 1;

    explicit OnboardingState(QSettings& settings) : m_settings(settings) {}

    // The stored integer; none when missing or not an integer (text included).
    std::optional<int> completedVersion() const;
    void markCompleted();
    // At start: only on a workspace without a space, and only when the
    // current version was never completed.
    bool shouldPresentAtStart(bool workspaceHasSpaces) const;

private:
    QSettings& m_settings;
};

} // namespace orlo
