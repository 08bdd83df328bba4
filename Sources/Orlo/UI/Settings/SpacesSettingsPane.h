#pragma once

#include "OrloCore/Models/SpaceDraft.h"
#include "Orlo/UI/Settings/SpaceDetailPane.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace orlo {

class SessionIndex;
class SpaceListRow;
class WorkspaceController;

// The Spaces pane: every space in order on the left (dragged to reorder,
// "New Space" below), the selected space's detail on the right, and the
// removal alert that names the agents still working in it.
class SpacesSettingsPane : public QWidget {
    Q_OBJECT

public:
    SpacesSettingsPane(WorkspaceController* workspace, std::shared_ptr<SessionIndex> index, SpaceDetailPane::Services detail,
                       std::optional<QString> initialSpaceId, QWidget* parent = nullptr);

    const std::optional<QString>& selectedSpaceId() const { return m_selected; }
    void select(const std::optional<QString>& spaceId);
    QList<SpaceListRow*> rows() const { return m_rows; }
    SpaceDetailPane* detail() const { return m_detail; }
    QPushButton* newSpaceButton() const { return m_new; }
    const std::optional<SpaceDropIndicator>& dropIndicator() const { return m_indicator; }
    QMessageBox* removalAlert() const { return m_alert; }

    void newSpace();
    // Applies a drop of one space on another (before or after it).
    void moveSpace(const QString& draggedId, const QString& targetId, bool placeBefore);
    void confirmRemoval(const Space& space);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void showDetail();
    QStringList spaceIds() const;

    QPointer<WorkspaceController> m_workspace;
    std::shared_ptr<SessionIndex> m_index;
    SpaceDetailPane::Services m_detailServices;
    std::optional<QString> m_initial;
    std::optional<QString> m_selected;
    std::optional<SpaceDropIndicator> m_indicator;
    QStringList m_lastIds;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_listHolder = nullptr;
    QLabel* m_empty = nullptr;
    QList<SpaceListRow*> m_rows;
    QPushButton* m_new = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    QLabel* m_noSelection = nullptr;
    QPointer<SpaceDetailPane> m_detail;
    QPointer<QMessageBox> m_alert;
};

// One space of the list: drag handle, tile, name and account.
class SpaceListRow : public QWidget {
    Q_OBJECT

public:
    SpaceListRow(const Space& space, std::optional<QString> accountName, QWidget* parent = nullptr);
    QString spaceId() const { return m_space.id; }
    void setSelected(bool selected);
    // Where a dragged space would land on this row; none hides the bars.
    void setIndicator(std::optional<bool> placeBefore);
    std::optional<bool> indicator() const { return m_indicator; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Space m_space;
    std::optional<QString> m_account;
    bool m_selected = false;
    std::optional<bool> m_indicator;
    std::optional<QPoint> m_pressAt;
};

} // namespace orlo
