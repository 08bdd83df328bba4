#pragma once

#include "OrloCore/Indexing/HandoffCapture.h"

#include <QWidget>

namespace orlo {

// A hand-off note the moment it was captured, in the paper look of an open
// memory card: the "AGENT" chip and "just now", its objective (else status,
// else next step) as title, its status when it says more (four lines at
// most) and the next step. Read-only; drawn over a panel that is closing.
class SealedHandoffCardView : public QWidget {
    Q_OBJECT

public:
    explicit SealedHandoffCardView(const HandoffNote& note, QWidget* parent = nullptr);

    // The title: objective, else status, else next, each as stored.
    static QString title(const HandoffNote& note);
    // Whether the status line shows: present and not the objective.
    static bool showsStatus(const HandoffNote& note);

    // The texts top to bottom (for tests and accessibility).
    QStringList texts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orlo
