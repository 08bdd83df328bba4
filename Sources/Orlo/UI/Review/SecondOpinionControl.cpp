/*
 * Turns the state of a review run into one button's text, tooltip, colour and enabled flag, and
 * turns a press into the callback that fits that state. present() resolves the state, keeps it in
 * m_state and redraws from it; clicked() reads the same m_state later, so a press acts on what was
 * last shown. A click does not change m_state itself: the new run has to come back through another
 * present() call. Starting a run and opening the walk are left to onStart and onOpenWalk, either
 * of which may be unset.
 */
#include "Orlo/UI/Review/SecondOpinionControl.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Review/ReviewChrome.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Review/ReviewSizeLabel.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace orlo {

namespace {

// The callers pass 1 or more and word zero themselves: 1 gives "1 finding", 3 gives "3 findings".
QString findings(qsizetype n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" finding") : QStringLiteral(" findings"));
}

} // namespace

SecondOpinionControl::SecondOpinionControl(QWidget* parent)
    : QWidget(parent)
    , m_button(new QPushButton(this))
    , m_spinner(new ReviewSpinner(11, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_spinner);
    layout->addWidget(m_button);
    m_button->setObjectName(QStringLiteral("secondOpinion"));
    m_spinner->hide();
    connect(m_button, &QPushButton::clicked, this, &SecondOpinionControl::clicked);
}

void SecondOpinionControl::present(AgentID agentId, bool hasWorktree, const SecondOpinionState::RunState& run,
                                const std::optional<BranchDiffStat>& batchSize)
{
    const AgentDescriptor& agent = AgentRegistry::descriptor(agentId);
    m_state = SecondOpinionState::resolve(agent.capabilities, hasWorktree, run);
    using S = SecondOpinionState;
    QString label;
    QString tip;
    bool enabled = true;
    bool plain = false;
    // Reset on each call because only Stopped and Failed set it; otherwise the orange of a failed
    // run would stay on through the next one.
    m_orange = false;
    // Absent hides the whole control and matches none of the branches below, so its label and tip
    // stay empty.
    setVisible(!std::holds_alternative<S::Absent>(m_state.value));
    if (const auto* disabled = std::get_if<S::Disabled>(&m_state.value)) {
        label = QStringLiteral("Second opinion");
        tip = disabled->reason;
        enabled = false;
    } else if (std::holds_alternative<S::Idle>(m_state.value)) {
        label = batchSize ? QStringLiteral("Agent review \u00b7 ") + ReviewSizeLabel::text(*batchSize)
                          : QStringLiteral("Agent review");
        tip = QStringLiteral("Runs ") + agent.displayName
            + QStringLiteral(" once over this worktree, on your own account. It reports findings, never a verdict.");
    } else if (std::holds_alternative<S::Running>(m_state.value)) {
        label = QStringLiteral("Reviewing\u2026");
        tip = QStringLiteral("Open the walkthrough \u2014 rungs appear as the agent writes them.");
        // Running is the one state that sets plain, which makes the button flat, shows the spinner
        // and picks the smaller, secondary text.
        plain = true;
    } else if (const auto* done = std::get_if<S::Done>(&m_state.value)) {
        label = done->findings >= 1 ? findings(done->findings) : QStringLiteral("No findings");
        tip = done->findings >= 1 ? QStringLiteral("Walk the findings one at a time")
                                  : QStringLiteral("The reviewer read the change and had nothing to report.");
        // With no findings there is nothing to walk, so the result is shown on a disabled button.
        enabled = done->findings >= 1;
    } else if (const auto* stopped = std::get_if<S::Stopped>(&m_state.value)) {
        label = stopped->findings >= 1 ? findings(stopped->findings) + QStringLiteral(", stopped early")
                                       : QStringLiteral("Stopped early");
        tip = QStringLiteral("The reviewer's process ended before it finished. ")
            + (stopped->findings >= 1 ? QStringLiteral("Press to walk what it did write.")
                                      : QStringLiteral("It wrote nothing; press to try again."));
        m_orange = true;
    } else if (const auto* failed = std::get_if<S::Failed>(&m_state.value)) {
        label = QStringLiteral("Agent review");
        tip = failed->reason;
        m_orange = true;
    }
    m_button->setText(label);
    m_button->setToolTip(tip);
    m_button->setEnabled(enabled);
    m_button->setFlat(plain);
    m_spinner->setVisible(plain);
    // A tone of the palette the button inherits: it follows the theme.
    PaletteTone::follow(m_button, QPalette::ButtonText, [orange = m_orange, plain](const QPalette& inherited) {
        // Plain is tested before orange. The flags are captured by value, so each present() has to
        // install a fresh tone for its own state.
        if (plain)
            return ChromeColours::secondary(inherited);
        return orange ? ChromeColours::orange() : inherited.color(QPalette::ButtonText);
    });
    // Both cases start from this control's font, not the button's, so repeated calls do not build
    // on an earlier size.
    m_button->setFont(plain ? ReviewChrome::font(font(), 11) : font());
}

// Disabled and Absent match no branch, so a click in those states does nothing.
void SecondOpinionControl::clicked()
{
    using S = SecondOpinionState;
    const auto start = [this] {
        if (onStart)
            onStart();
    };
    const auto open = [this] {
        if (onOpenWalk)
            onOpenWalk();
    };
    if (std::holds_alternative<S::Idle>(m_state.value)) {
        // The run is started before the walk is opened, so the walk opens on a run that has
        // already been asked for. A retry after Failed starts without opening the walk.
        start();
        open();
    } else if (std::holds_alternative<S::Failed>(m_state.value)) {
        start();
    } else if (const auto* stopped = std::get_if<S::Stopped>(&m_state.value)) {
        // A run that stopped early with findings opens them; one that stopped with none is started
        // again, as the tooltip promises.
        stopped->findings >= 1 ? open() : start();
    } else if (std::holds_alternative<S::Running>(m_state.value) || std::holds_alternative<S::Done>(m_state.value)) {
        open();
    }
}

} // namespace orlo
