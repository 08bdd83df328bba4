/*
 * Works out which page of a project has the focus from what PanelViewState holds, and moves that
 * focus through the state's own focus methods. Nothing is remembered here between calls. Stepping
 * joins the other functions: currentPage finds the starting point, pages builds the ring of open
 * pages, and show focuses the page the step lands on.
 */
#include "OrloCore/Layout/CarouselPaging.h"

namespace orlo::CarouselPaging {

bool showsTranscript(const PanelViewState& state, const QString& pid)
{
    return state.transcript(pid) && state.focusedTranscripts.contains(pid);
}

bool showsChanges(const PanelViewState& state, const QString& pid)
{
    return state.openChangesPages.contains(pid) && state.focusedChangesPages.contains(pid);
}

bool hasDocument(const PanelViewState& state, const QString& pid) { return state.documentPage(pid).has_value(); }

// A focus mark counts only while the page's data is there too, so a mark left behind by a closed
// page is passed over and the next test is tried. The configuration page has no data to check, so
// its mark is enough.
CarouselPage currentPage(const PanelViewState& state, const QString& pid)
{
    if (showsTranscript(state, pid))
        return CarouselPage::transcript;
    if (state.focusedConfigs.contains(pid))
        return CarouselPage::config;
    if (showsChanges(state, pid))
        return CarouselPage::changes;
    if (state.review(pid) && state.focusedReviews.contains(pid))
        return CarouselPage::review;
    if (state.agentReview(pid) && state.focusedAgentReviews.contains(pid))
        return CarouselPage::agentReview;
    if (hasDocument(state, pid) && state.focusedDocuments.contains(pid))
        return CarouselPage::document;
    return CarouselPage::grid;
}

bool exists(const PanelViewState& state, const QString& pid, CarouselPage page)
{
    switch (page) {
    case CarouselPage::grid:
    case CarouselPage::config:
        return true;
    case CarouselPage::transcript:
        return state.transcript(pid).has_value();
    case CarouselPage::changes:
        return state.openChangesPages.contains(pid);
    case CarouselPage::review:
        return state.review(pid).has_value();
    case CarouselPage::agentReview:
        return state.agentReview(pid).has_value();
    case CarouselPage::document:
        return hasDocument(state, pid);
    }
    return false;
}

QList<CarouselPage> pages(const PanelViewState& state, const QString& pid)
{
    QList<CarouselPage> list;
    for (CarouselPage page : {CarouselPage::grid, CarouselPage::transcript, CarouselPage::config, CarouselPage::changes,
                              CarouselPage::review, CarouselPage::agentReview, CarouselPage::document})
        if (exists(state, pid, page))
            list.append(page);
    return list;
}

// Does not check that the page is open; step passes only the grid or a page from the open list.
void show(PanelViewState& state, const QString& pid, CarouselPage page)
{
    switch (page) {
    case CarouselPage::grid:
        state.focusPanels(pid);
        break;
    case CarouselPage::transcript:
        state.focusTranscript(pid);
        break;
    case CarouselPage::config:
        state.focusConfig(true, pid);
        break;
    case CarouselPage::changes:
        state.focusChanges(true, pid);
        break;
    case CarouselPage::review:
        state.focusReview(true, pid);
        break;
    case CarouselPage::agentReview:
        state.focusAgentReview(true, pid);
        break;
    case CarouselPage::document:
        state.focusDocument(true, pid);
        break;
    }
}

void step(PanelViewState& state, const QString& pid, int delta)
{
    const CarouselPage current = currentPage(state, pid);
    if (!exists(state, pid, current)) {
        show(state, pid, CarouselPage::grid);
        return;
    }
    const QList<CarouselPage> list = pages(state, pid);
    const qsizetype i = list.indexOf(current);
    if (i < 0) {
        show(state, pid, CarouselPage::grid);
        return;
    }
    const qsizetype n = list.size();
    // The remainder of a negative number is negative in C++, hence the added n and second
    // remainder: with three pages, index 0 and delta -1 give -1, then 2, the last page. The grid
    // and configuration pages are always listed, so n is never zero.
    show(state, pid, list[((i + delta) % n + n) % n]);
}

} // namespace orlo::CarouselPaging
