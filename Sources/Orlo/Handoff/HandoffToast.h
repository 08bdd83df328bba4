#pragma once

#include "OrloShell/Handoff/HandoffCloseCoordinator.h"

#include <QWidget>

#include <optional>

namespace orlo {

// One hand-off close in the sidebar: while the agent writes its note, after
// it was saved (a paper card with its headline and next step), when there was
// nothing to save, and when no note came. No actions: the sidebar handles the
// pointer (keepSealedVisible) and the click (finishSealing).
class HandoffToast : public QWidget {
    Q_OBJECT
public:
    using Kept = HandoffCloseCoordinator::Kept;

    HandoffToast(const QString& title, const std::optional<Kept>& kept, QWidget* parent = nullptr);

    // The panel's name: the title without surrounding spaces and tabs, else
    // a name for the state.
    static QString panelName(const QString& title, const std::optional<Kept>& kept);
    // The sentence under the name (not for a saved note).
    static QString statusSentence(const std::optional<Kept>& kept);
    // The line under a saved note's headline.
    static QString nextLine(const QString& summary);
    static QString accessibilityText(const QString& title, const std::optional<Kept>& kept);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isCard = false;
};

} // namespace orlo
