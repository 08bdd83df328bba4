#pragma once

#include "Orlo/UI/Settings/SettingsRoute.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHash>
#include <QPointer>

#include <functional>

class QStackedWidget;

namespace orlo {

class OrloUpdater;

// One tab of the settings sheet: the pane's symbol over its title.
class SettingsTabButton : public QAbstractButton {
    Q_OBJECT

public:
    SettingsTabButton(SettingsPane pane, QWidget* parent = nullptr);
    SettingsPane pane() const { return m_pane; }
    void setSelected(bool selected);
    // The About tab's blue dot: an update is known.
    void setDot(bool dot);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    SettingsPane m_pane;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_dot = false;
};

// The settings sheet over a workspace window: a title with a close button, a
// tab bar of the eight panes, and the selected pane. Built for a route; the
// panes come from the host's factories, each made when its tab is first shown.
// 780 × 540, or 1100 × 720 for Skills; Escape closes it.
class OrloSettingsView : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize paneSize{780, 540};
    static constexpr QSize skillsSize{1100, 720};

    struct Services {
        // Makes a pane for the route (pages not on hand: none, and a page
        // naming the pane shows instead).
        std::function<QWidget*(SettingsPane pane, const SettingsRoute& route, QWidget* parent)> makePane;
        QPointer<OrloUpdater> updater;
        std::function<void()> onDismiss;
    };

    OrloSettingsView(SettingsRoute route, Services services, QWidget* parent = nullptr);

    const SettingsRoute& route() const { return m_route; }
    SettingsPane selection() const { return m_selection; }
    void select(SettingsPane pane);
    QWidget* pane(SettingsPane pane) const { return m_panes.value(int(pane)); }
    QList<SettingsTabButton*> tabs() const { return m_tabs; }
    QAbstractButton* closeButton() const { return m_close; }

protected:
    void done(int result) override;

private:
    void refreshDot();

    SettingsRoute m_route;
    Services m_services;
    SettingsPane m_selection;
    QStackedWidget* m_stack = nullptr;
    QHash<int, QWidget*> m_panes;
    QList<SettingsTabButton*> m_tabs;
    QAbstractButton* m_close = nullptr;
    bool m_dismissed = false;
};

} // namespace orlo
