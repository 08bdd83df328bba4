#pragma once

#include "Orlo/UI/NewPanel/NewPanelTrayPage.h"
#include "Orlo/UI/NewPanel/NewPanelTrayRows.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orlo {

class AgentInstallGuide;

// The keyboard-driven tray from which the user opens a panel in a project:
// an agent (Claude Code, Codex, a custom agent role on either), an Ollama
// model, a shell or a browser. Its host (a project's New section in the
// sidebar, an empty pane) owns the page: the tray tells it every change with
// pageChanged and takes the host's with setPage. Everything else the tray
// does is one of its actions. The digits 1-9 (main row or keypad, repeats
// too) pick the numbered rows of the agents and panels pages. The tray takes
// the keyboard focus when it is shown and on every page change. Main thread.
class NewPanelTray : public QWidget {
    Q_OBJECT

public:
    using Page = NewPanelTrayPage;
    using InstallOrigin = NewPanelTrayInstallOrigin;
    using DigitTarget = NewPanelTrayDigitTarget;

    struct Actions {
        std::function<void()> onShell;
        std::function<void(AgentID)> onAgent;
        // A pick on the reviewer page: the agent that runs the Reviewer.
        std::function<void(AgentID)> onReviewerAgent;
        std::function<void(const CustomAgent&, AgentID)> onCustomAgent;
        std::function<void()> onCreateAgent;
        std::function<void(const std::optional<QUrl>&)> onBrowser;
        std::function<void(const QUrl&)> onOllamaSignIn;
        std::function<void(const OllamaModel&, bool launchAnyway)> onLocalModel;
        // Looks for the agents' programs again; done follows on the main thread.
        std::function<void(std::function<void()> done)> onRecheckAgents;
    };

    explicit NewPanelTray(Actions actions, QWidget* parent = nullptr);
    ~NewPanelTray() override;

    // The host's inputs. New agent rows move an install page whose agent was
    // found back to the page it came from.
    void setInputs(NewPanelTrayInputs inputs);
    const NewPanelTrayInputs& inputs() const { return m_inputs; }
    void setPage(const Page& page);
    const Page& page() const { return m_page; }

    // The items of the page on screen, in order.
    const QList<NewPanelTrayItem>& items() const { return m_items; }
    // The widget of each item, in the same order.
    const QList<QWidget*>& itemWidgets() const { return m_widgets; }
    AgentInstallGuide* installGuide() const;

    bool hasAppeared() const { return m_appeared; }
    bool launchAnyway() const { return m_launchAnyway; }
    void setLaunchAnyway(bool launchAnyway);
    bool isRechecking() const { return m_isRechecking; }

    // Carries out what a row does, as a click does.
    void perform(const NewPanelTrayAction& action);
    // A digit key (1-9): true when it picked something on this page.
    bool pressDigit(int digit);

    QSize sizeHint() const override;

signals:
    void pageChanged(const orlo::NewPanelTrayPage& page);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void changePage(const Page& page);
    void recheck();
    QWidget* makeWidget(const NewPanelTrayItem& item);

    Actions m_actions;
    NewPanelTrayInputs m_inputs;
    Page m_page = Page::agents();
    QList<NewPanelTrayItem> m_items;
    QList<QWidget*> m_widgets;
    QVBoxLayout* m_column = nullptr;
    bool m_appeared = false;
    bool m_launchAnyway = false;
    bool m_isRechecking = false;
    // Whether the tray still exists when a recheck's answer comes.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orlo
