#pragma once

// The views that lay out titles from outside, each made in a host with one
// title put in every text of it that comes from outside. Shared by the test
// that checks what the views hold and the benchmark that times them.
// Header-only: it uses the application's views.

#include "Orlo/Handoff/HandoffToast.h"
#include "Orlo/UI/Agents/DeriveNextSheet.h"
#include "Orlo/UI/Frame/PanelHeader.h"
#include "Orlo/UI/Home/HomeEarlierRunsSheet.h"
#include "Orlo/UI/Home/HomeView.h"
#include "Orlo/UI/Memory/MemoryCardPopoverView.h"
#include "Orlo/UI/Memory/TranscriptViewerPanel.h"
#include "Orlo/UI/Sidebar/PaperCard.h"
#include "Orlo/UI/Sidebar/PanelRow.h"
#include "OrloCore/Layout/HistoryRow.h"
#include "OrloShell/Companions/DeriveNextModel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace orlo::test::OutsideTextViews {

// Makes the view in the host with the title; a view that is a window of its
// own is shown.
using Build = std::function<QWidget*(QWidget* host, const QString& title)>;

// The project's earlier runs: the project's name and a Next item.
inline QWidget* earlierRunsSheet(QWidget* host, const QString& title)
{
    ParkedRow row;
    row.id = QStringLiteral("q1");
    row.text = title;
    row.title = title;
    row.createdAt = QDateTime::currentDateTimeUtc();
    auto* sheet = new HomeEarlierRunsSheet(title, {row}, {}, {}, host);
    sheet->show();
    return sheet;
}

// The home page: a project's block and its Next card.
inline QWidget* homePage(QWidget* host, const QString& title)
{
    auto* page = new HomeView({}, {}, nullptr, host);
    ProjectBlock block;
    block.projectId = QStringLiteral("p1");
    block.name = title;
    block.path = QStringLiteral("/p1");
    ParkedRow parked;
    parked.id = QStringLiteral("q1");
    parked.title = title;
    parked.text = title;
    parked.createdAt = QDateTime::currentDateTimeUtc();
    block.next.append(BlockRow{parked});
    HomeView::Space space;
    space.name = QStringLiteral("Work");
    space.projects.append({QStringLiteral("p1"), {}});
    page->setContent({block}, space, QColor(Qt::darkCyan), {AgentID::claudeCode});
    page->resize(800, 600);
    return page;
}

// The Add to Next sheet: its title field and its content.
inline QWidget* addToNextSheet(QWidget* host, const QString& title)
{
    static DeriveNextModel model;
    model.present({DeriveNextSuggestion::Kind::mainThread, title, QStringLiteral("known ") + title});
    auto* sheet = new DeriveNextSheet(&model, {DeriveNextProvenance::Proposed{QStringLiteral("Claude Code")}}, true, host);
    sheet->show();
    return sheet;
}

// A panel's header: its title, location and activity.
inline QWidget* panelHeader(QWidget* host, const QString& title)
{
    auto* header = new PanelHeader(FrameServices{}, host);
    PanelHeaderModel model;
    model.title = title;
    model.location = title;
    model.activity = title;
    header->setModel(model);
    return header;
}

// A panel's row in the sidebar, named so by the program and by the user.
inline QWidget* panelRow(QWidget* host, const QString& title)
{
    auto* row = new PanelRow(nullptr, host);
    PanelRowInputs inputs;
    inputs.panel.id = QStringLiteral("p1");
    inputs.panel.kind = PanelKind::shell;
    inputs.panel.title = title;
    inputs.panel.customTitle = title;
    inputs.isSelected = true;
    inputs.density = PanelRowDensity::expanded;
    row->setInputs(inputs);
    row->resize(260, 60);
    return row;
}

inline QWidget* paperCard(QWidget* host, const QString& title)
{
    PaperCardFace::Content content;
    content.title = title;
    content.excerpt = title;
    content.byline = title;
    return new PaperCardFace(content, QSize(300, 60), {}, host);
}

inline QWidget* memoryCardPopover(QWidget* host, const QString& title)
{
    MemoryCardPopoverView::Content content;
    content.author = QStringLiteral("agent");
    content.branch = title;
    content.createdAt = QDateTime::currentDateTimeUtc();
    content.fallbackObjective = title;
    content.fallbackNext = title;
    return new MemoryCardPopoverView(content, {}, {}, host);
}

// A saved note's toast, the title standing for the panel, the note's title
// and its next step.
inline QWidget* handoffToast(QWidget* host, const QString& title)
{
    return new HandoffToast(title, HandoffToast::Kept{HandoffCloseCoordinator::Saved{title, title}}, host);
}

// A past session's transcript, its chat left out.
inline QWidget* transcriptViewer(QWidget* host, const QString& title)
{
    HistoryRow row;
    row.sessionId = QStringLiteral("s1");
    row.title = title;
    TranscriptViewerPanel::Actions actions;
    actions.chatView = [](const QString&, QWidget* parent) { return new QWidget(parent); };
    return new TranscriptViewerPanel(row, nullptr, actions, host);
}

struct View {
    const char* name;
    Build build;
};

// All of them, by name.
inline QList<View> all()
{
    return {
        {"earlier runs sheet", earlierRunsSheet},
        {"home page (block and Next card)", homePage},
        {"add to Next sheet", addToNextSheet},
        {"panel header", panelHeader},
        {"sidebar panel row", panelRow},
        {"paper card", paperCard},
        {"memory card popover", memoryCardPopover},
        {"hand-off toast", handoffToast},
        {"transcript viewer", transcriptViewer},
    };
}

} // namespace orlo::test::OutsideTextViews
