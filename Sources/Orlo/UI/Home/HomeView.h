#pragma once

#include "OrloCore/Foundation/Result.h"
#include "Orlo/UI/Home/HomeLaunchFailure.h"
#include "Orlo/UI/Home/HomeFieldSection.h"

#include <QHash>
#include <QScrollArea>
#include <QSet>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace orlo {

class DictationCoordinator;

// The home page of the active space: a header summing the space up, then the
// project blocks (or an invitation to add a project), and the error line of
// the last panel start that failed here. Selecting a project, resuming its
// dormant panels and the expanded blocks are its own; every other gesture
// goes to the window's actions.
class HomeView : public QScrollArea {
    Q_OBJECT

public:
    // What the page shows of the active space.
    struct Space {
        // None without an active space ("Orlo").
        std::optional<QString> name;
        std::optional<QString> identityId;
        // The active space's projects: their ids and their panels' ids, in order.
        QList<std::pair<QString, QStringList>> projects;
    };

    // What the page needs of the window besides the section's actions.
    struct Window {
        std::function<void(const std::optional<QString>& projectId)> setSelectedProjectId;
        std::function<bool(const QString& panelId)> isRunning;
        // Restarts a stopped panel; the failure when it did not start.
        std::function<std::optional<HomeLaunchFailure>(const QString& panelId)> wake;
        std::function<Status(const QString& identityId)> repairIdentity;
        // Why the lists shown may be out of date (a store read failed); none when current.
        std::function<std::optional<QString>()> staleReason;
    };

    HomeView(HomeFieldActions actions, Window window, DictationCoordinator* dictation, QWidget* parent = nullptr);

    void setContent(const QList<ProjectBlock>& blocks, const Space& space, const QColor& spaceAccent,
                    const QList<AgentID>& agents);
    const QList<ProjectBlock>& blocks() const { return m_blocks; }

    // A panel start or a write of this page failed: the error line shows it.
    void recordLaunchFailure(const HomeLaunchFailure& failure);
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<PanelLaunchError>& lastLaunchFailure() const { return m_lastLaunchFailure; }
    QPushButton* repairButton() const { return m_repair; }
    QWidget* errorLine() const { return m_errorLine; }
    void repairIdentity();

    void resumeDormant(const QString& projectId);
    const QSet<QString>& expandedBlockIds() const { return m_expanded; }

    HomeFieldSection* section() const { return m_section; }
    QWidget* emptyField() const { return m_empty; }
    QWidget* spaceHeader() const { return m_header; }
    // The header's texts as drawn: name, summary line, need-you text.
    QStringList headerTexts() const;

protected:
    // Coming back to the page (from a project) starts its own state afresh.
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showError();

    HomeFieldActions m_actions;
    Window m_window;
    QList<ProjectBlock> m_blocks;
    Space m_space;
    QColor m_accent;
    QList<AgentID> m_agents;
    QSet<QString> m_expanded;
    std::optional<QString> m_errorMessage;
    std::optional<PanelLaunchError> m_lastLaunchFailure;

    QWidget* m_content = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_needYou = nullptr;
    QWidget* m_empty = nullptr;
    HomeFieldSection* m_section = nullptr;
    QWidget* m_errorLine = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_repair = nullptr;
};

} // namespace orlo
