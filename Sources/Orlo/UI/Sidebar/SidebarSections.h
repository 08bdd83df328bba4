#pragma once

#include "Orlo/UI/NewPanel/NewPanelTray.h"
#include "Orlo/UI/NewPanel/NewTrayButton.h"
#include "Orlo/UI/Sidebar/SidebarContext.h"

#include <QAbstractButton>
#include <QWidget>

class QMenu;
class QPushButton;
class QVBoxLayout;

namespace orlo {

class WorkspaceSidebar;

namespace SidebarWidgets {
// Takes a view out of the sidebar: hidden now, deleted once the event loop
// is back at rest, so a view whose menu or drag is still running when a
// refresh drops it is not deleted under its own feet.
inline void retire(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
}
} // namespace SidebarWidgets

// A flat button drawn as a glyph and a title (the sidebar's small controls).
class SidebarGlyphButton : public QAbstractButton {
    Q_OBJECT

public:
    SidebarGlyphButton(QString symbol, QString title, qreal glyphSize, qreal titleSize, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setTrailingSymbol(const std::optional<QString>& symbol);
    void setHint(const QString& hint) { m_hint = hint; update(); }
    void setTint(const QColor& tint) { m_tint = tint; update(); }
    void setFilled(bool filled) { m_filled = filled; update(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_symbol;
    qreal m_glyphSize;
    qreal m_titleSize;
    std::optional<QString> m_trailing;
    QString m_hint;
    std::optional<QColor> m_tint;
    bool m_selected = false;
    bool m_hovering = false;
    bool m_filled = false;
};

// "Add Project": a button, or a menu of recent folders and "Choose Folder…"
// when there are suggestions.
class AddProjectControl : public QWidget {
    Q_OBJECT

public:
    explicit AddProjectControl(QWidget* parent = nullptr);
    void setSuggestions(const QList<ProjectSuggestion>& suggestions, std::function<void()> onAddProject,
                        std::function<void(const ProjectSuggestion&)> onAddSuggestion);
    SidebarGlyphButton* button() const { return m_button; }
    // The menu a click opens; none without suggestions.
    void fillMenu(QMenu& menu) const;
    bool hasMenu() const { return !m_suggestions.isEmpty(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SidebarGlyphButton* m_button = nullptr;
    QList<ProjectSuggestion> m_suggestions;
    std::function<void()> m_onAddProject;
    std::function<void(const ProjectSuggestion&)> m_onAddSuggestion;
};

// The "+ New" box at the end of an expanded project card: "Agent" and
// "Panel" open the new-panel tray inside it.
class NewPanelSection : public QWidget {
    Q_OBJECT

public:
    NewPanelSection(WorkspaceSidebar* sidebar, QWidget* parent = nullptr);
    void setProject(const Project& project);
    NewTrayButton* agentButton() const { return m_agent; }
    NewTrayButton* panelButton() const { return m_panel; }
    NewPanelTray* tray() const { return m_tray; }

    // Opens, switches or closes the tray of this project.
    void toggle(NewPanelTrayEntry entry);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NewPanelTray::Actions trayActions();
    // Closes the tray before a panel opens.
    void close();

    WorkspaceSidebar* m_sidebar;
    Project m_project;
    NewTrayButton* m_agent = nullptr;
    NewTrayButton* m_panel = nullptr;
    QWidget* m_divider = nullptr;
    NewPanelTray* m_tray = nullptr;
};

// One handoff in progress or just ended, at the foot of the project list:
// the hand-off toast, with the pointer resting on a sealed one keeping it
// shown and a click dismissing it.
class HandoffToastView : public QWidget {
    Q_OBJECT

public:
    HandoffToastView(SidebarHandoff::Toast toast, const SidebarHandoff& handoff, QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SidebarHandoff::Toast m_toast;
    SidebarHandoff m_handoff;
};

} // namespace orlo
