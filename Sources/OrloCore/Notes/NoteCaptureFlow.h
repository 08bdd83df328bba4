#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace orlo {

// Guards the capture of a note from a panel's selected text: one capture runs
// at a time across the application, and only the run still current when its
// background work returns may open the editor. Owned by one object on the main
// thread; no time-out of its own (a run stays until finished or cancelled).
class NoteCaptureFlow {
public:
    enum class ButtonState { hidden, ready, organizing, busyElsewhere };

    bool isOrganizing() const { return m_run.has_value(); }

    // Starts a run for the panel and gives its token; nothing while any run is
    // in progress.
    std::optional<QUuid> begin(const QString& panelId);
    // Ends the run when token is the current one, and says so.
    bool finish(const QUuid& token);
    // Ends the run when it belongs to the panel.
    void cancel(const QString& panelId);
    // What the panel's capture button shows.
    ButtonState button(const QString& panelId, bool hasSelection) const;

    bool operator==(const NoteCaptureFlow&) const = default;

private:
    struct Run {
        QString panelId;
        QUuid token;
        bool operator==(const Run&) const = default;
    };
    std::optional<Run> m_run;
};

} // namespace orlo
