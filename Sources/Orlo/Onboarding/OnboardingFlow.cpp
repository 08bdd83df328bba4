/*
 * Steers the onboarding from its cold open through the numbered steps to a single finish, and
 * keeps the version that was completed in the settings. Each move goes through show, which stores
 * the page and then signals it. Moving on adds one to the step's number, so agents must stay the
 * first step and theme the last. OnboardingState stands apart from the flow: nothing here marks
 * the run completed when it finishes, so that is left to the callback or its owner.
 */
#include "OnboardingFlow.h"

#include "OrloCore/Foundation/SettingsFile.h"

#include <QSettings>

namespace orlo {

namespace OnboardingSteps {

std::optional<OnboardingStep> fromRawValue(int raw)
{
    // Checked before the cast, so a number outside the steps never becomes an OnboardingStep.
    if (raw < 0 || raw >= count)
        return std::nullopt;
    return OnboardingStep(raw);
}

QString title(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::agents:
        return QStringLiteral("Bring your agents.");
    case OnboardingStep::attention:
        return QStringLiteral("Say when to interrupt you.");
    case OnboardingStep::berth:
        return QStringLiteral("Name your berth.");
    case OnboardingStep::project:
        return QStringLiteral("Point it at your work.");
    case OnboardingStep::theme:
        return QStringLiteral("Pick your light.");
    }
    // Reached only by a value that is none of the named steps.
    return {};
}

QString subtitle(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::agents:
        return QStringLiteral("Orlo found these on your machine. They're what New \u25B8 will offer.");
    case OnboardingStep::attention:
        return QStringLiteral("Blocked, errored, awaiting review \u2014 the notch answers as you choose.");
    case OnboardingStep::berth:
        return QStringLiteral("A Space holds your projects and the account your agents run under.");
    case OnboardingStep::project:
        return QStringLiteral("Pick a folder. You land ready to work.");
    case OnboardingStep::theme:
        return QStringLiteral("Orlo follows your desktop unless you would rather it did not.");
    }
    return {};
}

QString counter(OnboardingStep step)
{
    // Steps count from 0 and people from 1: step 0 reads "01".
    return QString::asprintf("%02d of %02d", int(step) + 1, count);
}

} // namespace OnboardingSteps

QString OnboardingPage::identity() const
{
    return coldOpen ? QStringLiteral("cold") : QStringLiteral("step-%1").arg(int(step));
}

OnboardingFlow::OnboardingFlow(std::optional<QString> adoptingSpaceId, std::function<void()> onFinished,
                               QObject* parent)
    : QObject(parent)
    , committedSpaceId(std::move(adoptingSpaceId))
    , m_onFinished(std::move(onFinished))
{
}

void OnboardingFlow::advance()
{
    if (m_page.coldOpen)
        return show(OnboardingPage::at(OnboardingStep::agents));
    if (m_page.step == OnboardingStep::theme)
        return finish();
    show(OnboardingPage::at(OnboardingStep(int(m_page.step) + 1)));
}

void OnboardingFlow::back()
{
    // The cold open is shown once; back does not return to it from the first step.
    if (m_page.coldOpen || m_page.step == OnboardingStep::agents)
        return;
    show(OnboardingPage::at(OnboardingStep(int(m_page.step) - 1)));
}

void OnboardingFlow::finish()
{
    if (m_finished)
        return;
    // Set before the callback, so a callback that calls finish again does nothing.
    m_finished = true;
    if (m_onFinished)
        m_onFinished();
}

void OnboardingFlow::show(OnboardingPage page)
{
    // Stored before the signal, so listeners that ask for the page get the new one.
    m_page = page;
    emit pageChanged();
}

std::optional<int> OnboardingState::completedVersion() const
{
    const QVariant value = m_settings.value(preferenceKey);
    if (!value.isValid())
        return std::nullopt;
    // The INI file gives every value back as text: only digits count.
    bool ok = false;
    const int version = value.toString().trimmed().toInt(&ok);
    // A value set by this process may still be a number and is returned as such. From the file,
    // "2" gives 2, while "abc" or an empty text counts as never completed.
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toInt();
    if (!ok || value.toString().trimmed().isEmpty())
        return std::nullopt;
    return version;
}

void OnboardingState::markCompleted()
{
    // Storing a version and not a plain yes lets a raised currentVersion bring the onboarding
    // back.
    m_settings.setValue(preferenceKey, currentVersion);
    SettingsFile::syncLogged(m_settings, QStringLiteral("save the onboarding version"));
}

bool OnboardingState::shouldPresentAtStart(bool workspaceHasSpaces) const
{
    // Existing spaces settle it before the version is read, so a workspace in use is not
    // interrupted even when no version was saved.
    if (workspaceHasSpaces)
        return false;
    const std::optional<int> version = completedVersion();
    return !version || *version < currentVersion;
}

} // namespace orlo
