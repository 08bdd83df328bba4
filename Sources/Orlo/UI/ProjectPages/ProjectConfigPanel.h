#pragma once

#include "OrloCore/Config/ProjectConfig.h"
#include "OrloCore/Models/Project.h"
#include "OrloShell/History/ProjectHistoryLoad.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace orlo {

class ConfigOutlineModel;
class DocumentView;
class LatestOnlyWork;
class PaneResizeHandle;
class PanelViewState;
class ProjectHistoryView;
class WorkspaceController;

struct ProjectConfigPanelContext {
    Project project;
    QPointer<WorkspaceController> workspace;
    // The window's layout model: the page's selection lives there.
    QPointer<PanelViewState> viewState;
    // What the History tab reads, taken on the main thread when it loads.
    std::function<ProjectHistoryInputs(const Project&)> historyInputs;
    std::function<void(const QString& sessionId)> onOpenSession;
    std::function<void(const QString& folder)> onOpenSkills;
    std::function<void()> onClose;
    // Shows a file or folder selected in the desktop's file manager.
    std::function<void(const QString& path)> onReveal;
    // Adds the editor commands for a path to a menu.
    std::function<void(QMenu* menu, const QString& path, bool isFolder)> fillEditorMenu;
    // The Notes tab: the project's notes pane, and a new note to select in it.
    std::function<QWidget*(const Project& project, const std::optional<QString>& requested, QWidget* parent)> makeNotes;
    std::function<void(QWidget* notes, const std::optional<QString>& requested)> requestNote;
    QString home;
    // Where workstream briefs live.
    QString briefRoot;
};

// The project page: the files that steer the project's agents with a
// preview, its notes, and its past sessions. The outline, the preview and
// the history are read on workers when the page's events call for them.
class ProjectConfigPanel : public QWidget {
    Q_OBJECT

public:
    enum class Tab { files, notes, history };
    // What the preview region shows.
    enum class Preview { pickAFile, noBrief, tooLarge, notText, page };

    static constexpr qreal initialOutlineWidth = 240;

    explicit ProjectConfigPanel(ProjectConfigPanelContext context, QWidget* parent = nullptr);
    ~ProjectConfigPanel() override;

    // Reads the outline again, opens the top folders and drops a selection
    // whose file is gone; History rows once read are read again too.
    void reload();
    void setTab(Tab tab);
    Tab tab() const { return m_tab; }
    void setProject(const Project& project);
    // Clicks of the outline: a folder opens or closes, a file is selected.
    void activate(const ConfigNode& node);
    void rename();
    // Writes an empty brief for a workstream, then reads again.
    void writeBrief();

    const std::optional<ProjectConfig>& config() const { return m_config; }
    const QSet<QString>& expanded() const { return m_expanded; }
    std::optional<QString> selection() const;
    Preview preview() const { return m_preview; }
    // The preview's title and detail, or the page's HTML.
    QString previewTitle() const;
    QString previewDetail() const;
    const QString& previewHTML() const { return m_previewHtml; }
    QString briefPath() const;
    QString headerPath() const;
    QString skillsTooltip() const;
    ConfigOutlineModel* outlineModel() const { return m_outlineModel; }
    QListView* outlineView() const { return m_outline; }
    ProjectHistoryView* history() const { return m_history; }
    QWidget* notesPane() const { return m_notes; }
    DocumentView* previewView() const { return m_web; }

signals:
    void reloaded();
    void previewShown();
    void historyLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader(QLayout* column);
    void applyTree(ProjectConfig config, bool selectionExists);
    void refreshOutline();
    void showPreview();
    void focusSelectedNoteIfNeeded();
    void loadHistory();
    void selectionChanged();
    void workspaceChanged();

    ProjectConfigPanelContext m_context;
    std::optional<ProjectConfig> m_config;
    QSet<QString> m_expanded;
    Tab m_tab = Tab::files;
    Preview m_preview = Preview::pickAFile;
    QString m_previewHtml;
    // The file the preview shows.
    QString m_previewPath;
    std::optional<QString> m_lastSelection;
    quint64 m_identity = 0;

    QLabel* m_name = nullptr;
    QLabel* m_parentLabel = nullptr;
    QLabel* m_path = nullptr;
    QWidget* m_skills = nullptr;
    QList<QToolButton*> m_tabButtons;
    QStackedWidget* m_tabs = nullptr;
    ConfigOutlineModel* m_outlineModel = nullptr;
    QListView* m_outline = nullptr;
    PaneResizeHandle* m_split = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_fileName = nullptr;
    QStackedWidget* m_previewStack = nullptr;
    QLabel* m_messageTitle = nullptr;
    QLabel* m_messageDetail = nullptr;
    QPushButton* m_writeBrief = nullptr;
    DocumentView* m_web = nullptr;
    QWidget* m_notesHolder = nullptr;
    QWidget* m_notes = nullptr;
    ProjectHistoryView* m_history = nullptr;
    std::unique_ptr<LatestOnlyWork> m_treeWork;
    std::unique_ptr<LatestOnlyWork> m_previewWork;
    std::unique_ptr<LatestOnlyWork> m_historyWork;
};

} // namespace orlo
