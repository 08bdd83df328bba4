#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Indexing/SessionIndex.h"

#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QListView;

namespace orlo {

class SearchResultsModel;

// The sheet in which the user finds a past session by what was said in it or
// by its title. The session index is searched 150 ms after the last keystroke
// (Return searches at once); each hit is one row, the session's custom title
// in semibold or the matching passage as the index gave it, with the account
// the session belongs to. Choosing a row hands its session id to onSelect and
// closes the sheet.
class SearchView : public QWidget {
    Q_OBJECT

public:
    using Search = std::function<Result<QList<SearchResult>>(const QString& query)>;
    using IdentityLabel = std::function<std::optional<QString>(const QString& sessionId)>;

    static constexpr int typingPauseMs = 150;
    static Search searchIn(const std::shared_ptr<SessionIndex>& index);

    SearchView(Search search, IdentityLabel identityLabel, std::function<void(const QString& sessionId)> onSelect,
               QWidget* parent = nullptr);
    ~SearchView() override;

    QString query() const;
    const QList<SearchResult>& results() const;
    // Searches for the text as it stands, now.
    void runSearch();
    // Searches after the typing pause, unless the text changes again first.
    void debouncedSearch();

    QLineEdit* field() const { return m_field; }
    QListView* list() const { return m_list; }

signals:
    // The sheet is done (a session was chosen); the presenter closes it.
    void closeRequested();

private:
    void choose(int row);

    Search m_search;
    IdentityLabel m_identityLabel;
    std::function<void(const QString&)> m_onSelect;
    QLineEdit* m_field = nullptr;
    QListView* m_list = nullptr;
    SearchResultsModel* m_model = nullptr;
    QTimer m_searchTask;
    bool m_chosen = false;
};

} // namespace orlo
