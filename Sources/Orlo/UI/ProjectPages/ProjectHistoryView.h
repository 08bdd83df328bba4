#pragma once

#include "Orlo/UI/Chrome/HistoryDateBucket.h"
#include "OrloCore/Layout/HistoryRow.h"
#include "OrloCore/Models/Project.h"

#include <QWidget>

#include <functional>
#include <optional>

class QListView;
class QTimer;

namespace orlo {

class HistoryListModel;

// The project page's History tab: the project's past sessions by day,
// newest first. A click opens a session; the context menu moves a closed
// one to another project working in the same folder. Ages keep counting and
// rows change day on a timer, without reading again.
class ProjectHistoryView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const QString& sessionId)> open;
        // The projects a session can move to.
        std::function<QList<Project>()> moveTargets;
        // Moves the session; true when the controller took it.
        std::function<bool(const QString& sessionId, const Project& target)> move;
    };

    explicit ProjectHistoryView(Actions actions, QWidget* parent = nullptr);

    // Absent: not loaded yet (a spinner shows).
    void setRows(std::optional<QList<HistoryRow>> rows);
    const std::optional<QList<HistoryRow>>& rows() const { return m_rows; }
    // Moves a session through the actions and drops its rows when taken.
    bool moveSession(const QString& sessionId, const Project& target);
    // The rows grouped by day as they are drawn now: each day with rows, in order.
    static QList<std::pair<HistoryDateBucket, QList<HistoryRow>>> grouped(const QList<HistoryRow>& rows,
                                                                         const QDateTime& now);
    QListView* list() const { return m_list; }
    // The lines shown, for tests: group titles, rows as "<mark> <title>", or the empty text.
    QStringList lines() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();

    Actions m_actions;
    std::optional<QList<HistoryRow>> m_rows;
    HistoryListModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QTimer* m_clock = nullptr;
};

} // namespace orlo
