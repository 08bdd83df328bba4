#pragma once

#include "OrloCore/Layout/PanelViewState.h"

#include <QList>
#include <QString>

namespace orlo {

// The pages a project can show, in stepping order.
enum class CarouselPage { grid, transcript, config, changes, review, agentReview, document };

// Which page of a project is current and how the strip steps through its
// pages; every answer is computed from the layout state.
namespace CarouselPaging {

bool showsTranscript(const PanelViewState& state, const QString& pid);
bool showsChanges(const PanelViewState& state, const QString& pid);
bool hasDocument(const PanelViewState& state, const QString& pid);
// The first focused page in the order transcript, config, changes, review,
// agent review, document; the grid when none.
CarouselPage currentPage(const PanelViewState& state, const QString& pid);
// Whether a page is open now (the grid and the configuration page always are).
bool exists(const PanelViewState& state, const QString& pid, CarouselPage page);
// The open pages in stepping order.
QList<CarouselPage> pages(const PanelViewState& state, const QString& pid);
// Gives the page the focus.
void show(PanelViewState& state, const QString& pid, CarouselPage page);
// Moves delta pages on, wrapping around; to the grid when the current page's
// data has gone.
void step(PanelViewState& state, const QString& pid, int delta);

} // namespace CarouselPaging

} // namespace orlo
