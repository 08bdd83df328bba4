#pragma once

#include "OrloCore/Models/Project.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Git/ChangesFacts.h"
#include "OrloShell/Git/GitStaging.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace orlo::Git {
class RunStop;
}

namespace orlo {

class ChangesOutlineModel;
class DocumentView;
class LatestOnlyWork;
class PaneResizeHandle;
class ReviewSpinner;
class SerialQueue;
class SessionIndex;
struct ChangesRow;

struct ChangesPageContext {
    Project project;
    // The window's layout model: the page's selection lives there.
    QPointer<PanelViewState> viewState;
    std::shared_ptr<SessionIndex> index;
    std::function<void(const QString& sessionId)> onOpenSession;
    std::function<void()> onClose;
    // Shows a file selected in the desktop's file manager.
    std::function<void(const QString& path)> onReveal;
    // Adds the editor commands for a file to a menu.
    std::function<void(QMenu* menu, const QString& path)> fillEditorMenu;
};

// The uncommitted changes of every checkout of a project (the main one and
// each worktree) with the session that last edited each file, the diff of
// the chosen file, staging, the commit and the recent commits. Every git run
// and index query happens off the main thread: the full load on one worker
// (only the newest load counts), a checkout's staging, commit and status
// re-read on a serial queue in click order, its controls busy meanwhile.
class ChangesPage : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal initialOutlineWidth = 260;
    static constexpr qreal minimumOutlineWidth = 160;
    static constexpr qreal maximumOutlineWidth = 560;

    explicit ChangesPage(ChangesPageContext context, QWidget* parent = nullptr);
    ~ChangesPage() override;

    // Lists the checkouts and reads all their facts again.
    void reload();
    bool isRefreshing() const { return m_refreshing; }
    // The checkouts in display order.
    QList<WorktreeEntry> orderedCheckouts() const;

    // The actions of the outline (also what its clicks call).
    void toggle(const QString& checkoutPath);
    void stage(const QList<ChangeEntry>& changes, const QString& checkoutPath);
    void unstage(const QList<ChangeEntry>& changes, const QString& checkoutPath);
    void setCommitMessage(const QString& checkoutPath, const QString& message);
    // Commits what is staged, once the index still holds what the page shows.
    void commit(const QString& checkoutPath);
    // Ends a running commit (git and its hooks); the message stays.
    void stopCommit(const QString& checkoutPath);
    void select(const QString& checkoutPath, const ChangeEntry& change);
    void dismissError(const QString& checkoutPath);

    // State, for the views and tests.
    const QList<WorktreeEntry>& checkouts() const { return m_facts.checkouts; }
    const LoadedFacts& facts() const { return m_facts; }
    const QHash<QString, QString>& errors() const { return m_errors; }
    QString commitMessage(const QString& checkoutPath) const { return m_commitMessages.value(checkoutPath); }
    const QSet<QString>& expandedCheckouts() const { return m_expanded; }
    bool isBusy(const QString& checkoutPath) const { return m_busy.contains(checkoutPath); }
    // How long the checkout's commit (git and its hooks) has run; none while
    // no commit runs.
    std::optional<qint64> commitSeconds(const QString& checkoutPath) const;
    // "Committing: git and its hooks have run for <n> s".
    static QString commitRunningText(qint64 seconds);
    qint64 loadGeneration() const { return m_loadGeneration; }
    ChangesOutlineModel* outlineModel() const { return m_model; }
    QListView* outlineView() const { return m_outline; }
    // Made with the first diff shown.
    DocumentView* diffView() const { return m_diff; }
    PaneResizeHandle* splitter() const { return m_split; }
    // The HTML of the diff shown, empty while the placeholder shows.
    const QString& diffHTML() const { return m_diffHtml; }
    // The diff page of one change of a checkout (runs git: off the main thread).
    static QString diffHTML(const ChangeEntry& change, const QString& checkoutPath);

signals:
    // A full load was applied.
    void loaded();
    // A checkout's staging or commit finished and its status was read again.
    void checkoutSettled(const QString& checkoutPath);
    // The diff of the selected change is shown (or the placeholder).
    void diffShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(LoadedFacts facts);
    void rebuild();
    void refreshHistory(const QString& checkoutPath);
    // The work answers whether it committed and a text to show, if any.
    void runOnCheckout(const QString& checkoutPath, std::function<GitStaging::CommitOutcome()> work);
    void settle(const QString& checkoutPath, const GitStaging::CommitOutcome& outcome, const WorkingTreeStatus& status);
    void placeCommitBoxes();
    void showCommitClocks();
    void showContent();
    void clicked(const QPoint& position);
    void contextMenu(const QPoint& position);
    std::optional<ChangeEntry> selectedChange(QString* checkoutPath = nullptr) const;

    ChangesPageContext m_context;
    LoadedFacts m_facts;
    QSet<QString> m_expanded;
    QHash<QString, QString> m_errors;
    QHash<QString, QString> m_commitMessages;
    QSet<QString> m_busy;
    // The commits running, by checkout: since when, and their stop.
    struct CommitRun {
        QElapsedTimer started;
        std::shared_ptr<Git::RunStop> stop;
    };
    QHash<QString, CommitRun> m_commitRuns;
    QTimer* m_commitClock = nullptr;
    qint64 m_loadGeneration = 0;
    bool m_refreshing = false;
    bool m_hasAutoExpanded = false;
    bool m_loadedOnce = false;
    // Counts the status reads of each checkout: a diff is made once per
    // selection and status.
    QHash<QString, quint64> m_statusVersions;
    std::optional<PanelViewState::ChangeSelection> m_shownSelection;
    QString m_diffKey;
    QString m_diffHtml;

    ChangesOutlineModel* m_model = nullptr;
    QListView* m_outline = nullptr;
    PaneResizeHandle* m_split = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_changePath = nullptr;
    QLabel* m_changeSide = nullptr;
    DocumentView* m_diff = nullptr;
    QVBoxLayout* m_diffColumn = nullptr;
    ReviewSpinner* m_spinner = nullptr;
    std::unique_ptr<LatestOnlyWork> m_loads;
    std::unique_ptr<LatestOnlyWork> m_diffs;
    std::shared_ptr<SerialQueue> m_queue;
};

} // namespace orlo
