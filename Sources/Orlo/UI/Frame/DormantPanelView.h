#pragma once

#include "Orlo/UI/Frame/DormantSummary.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace orlo {

// The content of a shell or agent panel without a live process: "This panel
// isn't running", the session's summary for an agent that can resume, and the
// buttons that start it again. A start that fails says why under the buttons.
// Everything shown is worked out when something changed (refresh()), never
// while painting.
class DormantPanelView : public QWidget {
    Q_OBJECT

public:
    DormantPanelView(const FrameServices& services, DormantSummarySource* source, QWidget* parent = nullptr);

    void setPanel(const Panel& panel);
    // Reads the wake plan, the Next item and the source's facts again.
    void refresh();

    // What it shows (tests and accessibility).
    std::optional<DormantSummary> summary() const { return m_summary; }
    bool offersResume() const { return m_isResume; }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* freshButton() const { return m_fresh; }
    QString errorText() const;
    QStringList summaryTexts() const;
    // The "left off" line as shown, its age ("39 seconds ago") included.
    QString leftOffText() const;

    void startAgain();
    void startFresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Facts that arrived while it was out of sight are shown when it returns.
    void showEvent(QShowEvent* event) override;
    // The faint parts of "left off" are drawn in the theme's ink.
    void changeEvent(QEvent* event) override;

private:
    void showError(const std::optional<QString>& text);
    bool planIsResume(const std::optional<DormantSummarySource::Facts>& facts);
    // The "left off" line with the summary's age as of now.
    void showLeftOff();

    const FrameServices& m_services;
    DormantSummarySource* m_source;
    Panel m_panel;
    bool m_isResume = false;
    std::optional<DormantSummary> m_summary;
    QLabel* m_opening = nullptr;
    QLabel* m_leftOff = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_fresh = nullptr;
    QLabel* m_error = nullptr;
    // Moves the age on while the page shows.
    QTimer m_ageTicker;
};

} // namespace orlo
