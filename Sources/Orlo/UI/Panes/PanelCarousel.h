#pragma once

#include "OrloCore/Layout/CarouselPaging.h"
#include "OrloCore/Models/Project.h"
#include "Orlo/UI/Panes/PageFactory.h"
#include "Orlo/UI/Panes/PaneServices.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QToolButton;

namespace orlo {

class CarouselMemoryMeter;
class PaneGridView;
class PanelViewState;

// The project area of a window: the pane grid, and in front of it the page
// that is current (a past transcript, the configuration, the changes, a
// review, an agent review, a document), with a strip below of previous and
// next buttons and a dot per open page. The grid is never removed; while a
// page shows, it is hidden with its panels still running.
class PanelCarousel : public QWidget {
    Q_OBJECT

public:
    static constexpr int stripHeight = 37;

    PanelCarousel(PanelViewState* state, PaneServices services, PageFactory pages, QWidget* parent = nullptr);

    void setProject(const Project& project);
    void setHiding(const QSet<QString>& hiding);
    PaneGridView* gridView() const { return m_grid; }
    // The page drawn in front of the grid; none while the grid shows.
    QWidget* pageWidget() const { return m_page; }
    CarouselPage currentPage() const;
    void step(int delta);
    void showPage(CarouselPage page);
    // The dots in order, by their tooltips.
    QStringList dotTips() const;
    QToolButton* dot(CarouselPage page) const;
    // The memory meter at the strip's trailing end; none without a usage cache.
    CarouselMemoryMeter* memoryMeter() const { return m_meter; }
    QWidget* strip() const { return m_strip; }
    // Paints the strip for the current appearance and glass: the pane colour,
    // or nothing over glass so the window's frost shows through.
    void applyLook();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void rebuildDots();
    QWidget* makePage(CarouselPage page);

    QPointer<PanelViewState> m_state;
    PaneServices m_services;
    PageFactory m_pages;
    Project m_project;
    bool m_hasProject = false;
    QWidget* m_stack = nullptr;
    PaneGridView* m_grid = nullptr;
    QPointer<QWidget> m_page;
    // What the page widget was built for: a page is built afresh when it changes.
    struct Shown {
        CarouselPage page;
        QString key;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> m_shown;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_dots = nullptr;
    QHash<int, QToolButton*> m_dotButtons;
    struct Dot {
        CarouselPage page;
        QString glyph;
        QString tip;
        bool active = false;
        bool operator==(const Dot&) const = default;
    };
    QList<Dot> m_shownDots;
    CarouselMemoryMeter* m_meter = nullptr;
};

} // namespace orlo
