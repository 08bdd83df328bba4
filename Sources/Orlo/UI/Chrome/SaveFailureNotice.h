#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QLabel>

namespace orlo {

// Where a change was made, the line saying the settings file did not take it,
// and why: "⚠ Couldn't save <what>: <reason>". It floats over the foot of the
// view it belongs to (a scrolled pane included, whatever is scrolled into
// view), or stands in a layout of a small section, and stays until a later
// change saves.
class SaveFailureNotice : public QLabel {
    Q_OBJECT

public:
    // "⚠ Couldn't save <what>: <reason>", for views that show it in a place of
    // their own.
    static QString message(const QString& what, const QString& reason);

    enum class Placement { overFoot, inLayout };
    // A notice over the foot of `view` (or, inLayout, for the caller to place
    // in a layout of it), hidden until a failure is reported.
    explicit SaveFailureNotice(QWidget* view, Placement placement = Placement::overFoot);

    // Shows why saving `what` failed; a save that succeeded hides the notice.
    void report(const Status& saved, const QString& what);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    Placement m_placement;
};

} // namespace orlo
