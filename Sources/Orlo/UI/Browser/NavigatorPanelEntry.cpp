// The address field with its list, and the start page's field: what typing,
// the arrow keys, Escape and Return do, and the suggestions they ask for.

#include "Orlo/UI/Browser/NavigatorPanel.h"

#include "Orlo/UI/Browser/LauncherList.h"
#include "Orlo/UI/Browser/NavigatorStartPage.h"
#include "Orlo/UI/Browser/NavigatorToolbar.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "OrloShell/Browser/SuggestClient.h"

#include <QLineEdit>

namespace orlo {

// Builds the list afresh on each call from the typed text and the panel's inputs. showRows and
// commit both call it, so a row index taken from the shown list finds the same row at commit as
// long as that state has not changed in between.
QList<DormantRow> NavigatorPanel::omniboxRows() const
{
    return NavigatorDormant::rows(m_omniboxText, m_inputs.ports, m_inputs.projectName, m_suggestions, m_inputs.recentlyClosed,
                                  m_inputs.favorites);
}

// The start page's list differs from the address field's in its text alone: both read the one
// m_suggestions, which holds the answer for whichever field was edited last.
QList<DormantRow> NavigatorPanel::startRows() const
{
    return NavigatorDormant::rows(m_startText, m_inputs.ports, m_inputs.projectName, m_suggestions, m_inputs.recentlyClosed,
                                  m_inputs.favorites);
}

void NavigatorPanel::showRows()
{
    if (showsStartPage())
        m_startPage->setRows(startRows(), m_startHighlighted);
    // Outside an edit the list gets no rows at all, so ending an edit and calling showRows is
    // enough to empty and hide it.
    const QList<DormantRow> rows = m_editingOmnibox ? omniboxRows() : QList<DormantRow>();
    const bool shown = m_editingOmnibox && !rows.isEmpty() && m_toolbar->isVisible();
    m_dropdownList->setRows(rows, m_highlighted);
    m_dropdown->setVisible(shown);
    placeOverlays();
}

void NavigatorPanel::omniboxEdited(const QString& text)
{
    // An edit that brings the text already held keeps the highlight and starts no new request.
    if (text == m_omniboxText)
        return;
    m_omniboxText = text;
    m_editingOmnibox = true;
    // A highlight is an index into the old rows and could point at a different row once the text
    // has changed.
    m_highlighted.reset();
    fetchSuggestions(text);
    showRows();
}

void NavigatorPanel::syncOmniboxFromController()
{
    // The user's typing is never overwritten.
    if (m_editingOmnibox || !m_controller)
        return;
    // The controller's own address wins; the one in the panel's inputs stands in while the
    // controller has none.
    const std::optional<QUrl> address = m_controller->url() ? m_controller->url() : m_inputs.url;
    m_omniboxText = address ? address->toString() : QString();
    if (m_toolbar->omnibox()->text() != m_omniboxText) {
        m_toolbar->omnibox()->setText(m_omniboxText);
        // setText leaves the cursor at the end, which would scroll a long address so that its
        // beginning is out of view.
        m_toolbar->omnibox()->setCursorPosition(0);
    }
}

// Closes the list without touching the field. With the editing flag down, the next
// syncOmniboxFromController may replace the kept text with the page's address.
void NavigatorPanel::dismissDropdownKeepingText()
{
    m_highlighted.reset();
    m_editingOmnibox = false;
    m_suggestions.clear();
    showRows();
}

void NavigatorPanel::fetchSuggestions(const QString& text)
{
    // The number goes up even when nothing is asked below, so an answer still on its way for older
    // text is dropped. If request 4 is pending and the user types an address, the number becomes 5
    // and answer 4 no longer matches.
    const quint64 request = ++m_suggestionRequestID;
    if (NavigatorURL::resolve(text).isNavigate() || !m_suggestClient) {
        m_suggestions.clear();
        return;
    }
    // The answer may come after the panel is gone; the QPointer is null by then and the callback
    // returns.
    QPointer<NavigatorPanel> self(this);
    m_suggestClient->suggestions(text, [self, request](QStringList answer) {
        // Only the answer to the latest request is kept.
        if (!self || self->m_suggestionRequestID != request)
            return;
        self->m_suggestions = std::move(answer);
        self->showRows();
    });
}

void NavigatorPanel::loadInput(const NavigatorInput& input)
{
    if (!m_controller)
        return;
    m_controller->load(input.isNavigate() ? input.url : NavigatorOmnibox::searchURL(input.text));
}

// A given row, such as a clicked one, goes before the highlighted one. With neither, the index is
// empty and the typed text is what there is to commit. If no input comes of it, the field and its
// list stay as they are.
void NavigatorPanel::commit(std::optional<int> rowIndex)
{
    // The list is held in a local because the callback and the load below may change what
    // omniboxRows is built from, while index counts in this one.
    const QList<DormantRow> rows = omniboxRows();
    const std::optional<int> index = rowIndex ? rowIndex : m_highlighted;
    const std::optional<NavigatorInput> input = NavigatorDormant::commit(m_omniboxText, rows, index);
    if (!input)
        return;
    if (index && *index >= 0 && *index < rows.size())
        if (const auto* closed = std::get_if<ClosedBrowserPage>(&rows[*index].value); closed && m_actions.onReopenClosed)
            m_actions.onReopenClosed(closed->url);
    loadInput(*input);
    // The edit ends after the load has been started, so a sync during loadInput still leaves the
    // field alone.
    m_editingOmnibox = false;
    m_suggestions.clear();
    m_highlighted.reset();
    showRows();
}

void NavigatorPanel::startEdited(const QString& text)
{
    if (text == m_startText)
        return;
    m_startText = text;
    m_startHighlighted.reset();
    fetchSuggestions(text);
    showRows();
}

void NavigatorPanel::startEscaped()
{
    // A first Escape clears the text, a second the highlight.
    if (!m_startText.isEmpty()) {
        // The held text is emptied before the field: should the clearing be reported as an edit,
        // startEdited finds equal text and returns.
        m_startText.clear();
        m_startPage->field()->clear();
    } else {
        m_startHighlighted.reset();
    }
    m_suggestions.clear();
    showRows();
}

// Works as commit does, on the start page's text and highlight, but also empties the field and
// gives up its focus, so the start page has no leftover text when it is shown again.
void NavigatorPanel::commitStart(std::optional<int> rowIndex)
{
    const QList<DormantRow> rows = startRows();
    const std::optional<int> index = rowIndex ? rowIndex : m_startHighlighted;
    const std::optional<NavigatorInput> input = NavigatorDormant::commit(m_startText, rows, index);
    if (!input)
        return;
    if (index && *index >= 0 && *index < rows.size())
        if (const auto* closed = std::get_if<ClosedBrowserPage>(&rows[*index].value); closed && m_actions.onReopenClosed)
            m_actions.onReopenClosed(closed->url);
    m_startText.clear();
    m_startPage->field()->clear();
    m_startHighlighted.reset();
    m_suggestions.clear();
    m_startPage->field()->clearFocus();
    loadInput(*input);
    showRows();
}

} // namespace orlo
