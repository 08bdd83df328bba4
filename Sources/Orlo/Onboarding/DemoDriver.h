#pragma once

#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/State/NotchActivityItem.h"

#include <QDateTime>
#include <QList>

#include <functional>
#include <optional>

namespace orlo {

class InboxModel;
class NotchHostWindow;

// How the welcome puts example rows, counts and activity into the real inbox
// and notch while the user chooses how to be interrupted, and takes them out
// again. One per welcome window.
struct DemoDriver {
    // The rows shown instead of the live ones; none: the live ones again.
    std::function<void(std::optional<QList<InboxRow>>)> setDemoRows;
    // Counts and activity shown instead of the live ones; both counts 0 and
    // no activity drop the example.
    std::function<void(int working, int hosted, const QList<NotchActivityItem>&)> updateChip;
    // Holds the notch open (as the attention set-up) or lets it collapse.
    std::function<void(bool open, bool attentionSetup)> setNotchHeldOpen;

    // Bound to the inbox and the notch (either may be gone or absent).
    static DemoDriver bound(InboxModel* inbox, NotchHostWindow* notch);
    // The end of a run: released, live rows, live counts.
    void tearDown() const;
};

// The example the attention step plays.
namespace AttentionDemo {

// What the notch example follows of the two choices.
struct ChipState {
    bool visible = true;
    bool quiet = false;
    bool operator==(const ChipState&) const = default;
};
ChipState chipState(bool attentionEnabled, bool muted);

QList<InboxRow> exampleRows(const QDateTime& now);
QList<NotchActivityItem> exampleActivity(const QDateTime& now);
// What the choices mean, in one line.
QString consequence(bool attentionEnabled, bool muted);
// Sends the example for the state with times relative to now.
void apply(const DemoDriver& driver, const ChipState& state, const QDateTime& now);

} // namespace AttentionDemo

} // namespace orlo
