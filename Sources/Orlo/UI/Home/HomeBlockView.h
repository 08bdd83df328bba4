#pragma once

#include "Orlo/UI/Home/HomeField.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QVBoxLayout;

namespace orlo {

class HomeFieldSection;
class HomeLiveRowView;
class HomeNextListView;
class HomeTextButton;
class MemoryRailView;
class ReviewRowView;
class ThreadRowView;
class ZoneHeader;

// A block's header line: folder, name, the parent of a workstream, the live
// capsule or when it was last touched, and the fold chevron. A click on the
// line opens the project; its context menu offers "Open Project In".
class HomeBlockHeader : public QWidget {
    Q_OBJECT

public:
    explicit HomeBlockHeader(QWidget* parent = nullptr);
    void setBlock(const ProjectBlock& block, bool collapsed);
    // "3 live", "not started" or "last touched 2h ago".
    QString stateText() const;
    QAbstractButton* chevron() const { return m_chevron; }

    QSize sizeHint() const override;

signals:
    void clicked();
    void chevronClicked();
    void contextMenuAsked(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ProjectBlock m_block;
    bool m_collapsed = false;
    QAbstractButton* m_chevron = nullptr;
};

// One project's block: its header and, unless folded, its zones. Rows are
// kept by their ids across updates.
class HomeBlockView : public QWidget {
    Q_OBJECT

public:
    HomeBlockView(HomeFieldSection* section, QWidget* parent = nullptr);

    void setBlock(const ProjectBlock& block);
    const ProjectBlock& block() const { return m_block; }
    HomeBlockHeader* header() const { return m_header; }
    bool zonesShown() const;
    // Whether the user is in the middle of something here that the view
    // alone keeps: the keyboard focus, a capture line or add sheet open, an
    // opened memory card, the fold moving.
    bool holdsUserState() const;

    // The zones' parts, for tests; null when absent.
    ZoneHeader* zoneHeader(const QString& title) const;
    QStringList zoneTitles() const;
    HomeLiveRowView* liveRow(const QString& panelId) const { return m_live.value(panelId); }
    ThreadRowView* settledRow(const QString& rowId) const { return m_settled.value(rowId); }
    ReviewRowView* reviewRow(const QString& rowId) const { return m_reviews.value(rowId); }
    HomeNextListView* nextList() const { return m_next; }
    MemoryRailView* memoryRail() const { return m_rail; }
    QAbstractButton* dormantButton() const;
    QAbstractButton* addButton() const;
    QAbstractButton* earlierRunsButton() const;
    QAbstractButton* moreButton() const;
    // "+2 more" and "Checking 1 with git…" of the review zone, as shown.
    QStringList reviewNotes() const;

private:
    void build();
    void refreshZones();
    void animateZones(bool show);

    HomeFieldSection* m_section;
    ProjectBlock m_block;
    HomeBlockHeader* m_header = nullptr;
    QWidget* m_zones = nullptr;
    QPointer<QPropertyAnimation> m_fold;

    QWidget* m_whereZone = nullptr;
    QVBoxLayout* m_whereRows = nullptr;
    QHash<QString, HomeLiveRowView*> m_live;
    QHash<QString, ThreadRowView*> m_settled;
    HomeTextButton* m_dormant = nullptr;

    QWidget* m_reviewZone = nullptr;
    QVBoxLayout* m_reviewRows = nullptr;
    QHash<QString, ReviewRowView*> m_reviews;
    QLabel* m_hiddenReviews = nullptr;
    QLabel* m_checking = nullptr;

    QWidget* m_nextZone = nullptr;
    HomeTextButton* m_add = nullptr;
    HomeTextButton* m_earlier = nullptr;
    HomeNextListView* m_next = nullptr;
    HomeTextButton* m_more = nullptr;

    QWidget* m_memoryZone = nullptr;
    ZoneHeader* m_memoryHeader = nullptr;
    MemoryRailView* m_rail = nullptr;
};

} // namespace orlo
