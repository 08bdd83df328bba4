#pragma once

#include "OrloCore/Review/SynthesisState.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace orlo {

// Where the user starts the pass that turns the walk's decisions into one
// instruction, watches it run or fail, and acts on the instruction: copy it,
// add it as the thread's next step, or run it in a new agent. A copy or an
// add shows a confirmation for 2.5 seconds.
class ReviewSynthesis : public QWidget {
    Q_OBJECT

public:
    static constexpr int confirmationMilliseconds = 2500;

    explicit ReviewSynthesis(QWidget* parent = nullptr);

    void setState(const SynthesisState& state);
    const SynthesisState& state() const { return m_state; }

    std::function<void()> onRun;
    std::function<void(const QString&)> onCopy;
    // False when the step could not be recorded: no confirmation then.
    std::function<bool(const QString&)> onAddAsNext;
    std::function<void(const QString&)> onDispatch;

    std::optional<SynthesisActions::Action> confirmed() const { return m_confirmed; }
    QPushButton* actionButton(SynthesisActions::Action action) const;
    QPushButton* runButton() const { return m_write; }
    // The texts for an idle pass with n findings undecided.
    static QString writeTitle(qsizetype undecided);
    static QString writeTooltip(qsizetype undecided);

private:
    void rebuild();
    void confirm(SynthesisActions::Action action);
    void refreshButtons();

    SynthesisState m_state;
    std::optional<SynthesisActions::Action> m_confirmed;
    QTimer* m_confirmTimer;
    QWidget* m_body = nullptr;
    QPushButton* m_write = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_run = nullptr;
};

} // namespace orlo
