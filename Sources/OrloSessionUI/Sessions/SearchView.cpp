/*
 * Shows a search field above a list of results and reports the one session chosen. Typing restarts
 * a single-shot timer; when it fires, or when Return is pressed, runSearch() asks the search
 * function and hands the answer to the model. The model pairs each result with an account name,
 * and the delegate paints the two on one row. A click or an activation ends in choose(), which
 * calls the selection callback and then asks for the view to be closed.
 */
#include "OrloSessionUI/Sessions/SearchView.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace orlo {

// The rows of the sheet: each result with the name of its session's account.
class SearchResultsModel : public QAbstractListModel {
public:
    enum Role { titleRole = Qt::UserRole + 1, identityRole };

    using QAbstractListModel::QAbstractListModel;

    // Looks up every account name once here, so painting never calls the label function. The two
    // lists must stay the same length and order, because data() reads both by row; they change
    // together between the begin and end calls. A missing label function or an unknown account
    // gives an empty name.
    void reset(QList<SearchResult> results, const SearchView::IdentityLabel& identityLabel)
    {
        beginResetModel();
        m_results = std::move(results);
        m_identities.clear();
        m_identities.reserve(m_results.size());
        for (const SearchResult& result : std::as_const(m_results))
            m_identities.append(identityLabel ? identityLabel(result.sessionId).value_or(QString()) : QString());
        endResetModel();
    }

    const QList<SearchResult>& results() const { return m_results; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_results.size()); }

    // A result without a title shows its snippet instead, and titleRole tells the delegate which
    // of the two it got.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_results.size())
            return {};
        const SearchResult& result = m_results[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return result.title.value_or(result.snippet);
        case Qt::AccessibleTextRole:
            return result.title.value_or(result.snippet) + QStringLiteral(", ") + m_identities[index.row()];
        case titleRole:
            return result.title.has_value();
        case identityRole:
            return m_identities[index.row()];
        default:
            return {};
        }
    }

private:
    QList<SearchResult> m_results;
    QStringList m_identities;
};

namespace {

// One row: the title in semibold or the passage, and at the far end the
// account in the caption size and the secondary colour, on one baseline.
class ResultDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // initStyleOption() has filled in the display text. Clearing it lets the style draw the
        // background and selection alone, so the text painted below is not drawn twice.
        background.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        const QRect area = option.rect.adjusted(8, 0, -8, 0);
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;

        QFont captionFont = option.font;
        captionFont.setPointSizeF(option.font.pointSizeF() * 0.85);
        const QString identity = index.data(SearchResultsModel::identityRole).toString();
        const QFontMetrics captionMetrics(captionFont);
        const int identityWidth = identity.isEmpty() ? 0 : captionMetrics.horizontalAdvance(identity);

        QFont mainFont = option.font;
        if (index.data(SearchResultsModel::titleRole).toBool())
            mainFont.setWeight(QFont::DemiBold);
        const QFontMetrics mainMetrics(mainFont);
        // Centres the main font's ascent and descent in the row. With a height of 30, ascent 12
        // and descent 4, the baseline is (30 + 12 - 4) / 2 = 19 below the top, leaving 7 above and
        // 7 below. The account name uses the same baseline despite its smaller font.
        const int baseline = area.top() + (area.height() + mainMetrics.ascent() - mainMetrics.descent()) / 2;
        // Room for the name and a gap of 12 is taken off first, so a long title is elided before
        // it reaches the name: 468 wide with a name of 60 leaves 396. In a very narrow row this
        // can go below zero, hence the clamp when eliding.
        const int textWidth = area.width() - (identityWidth > 0 ? identityWidth + 12 : 0);

        painter->save();
        painter->setFont(mainFont);
        painter->setPen(option.palette.color(textRole));
        painter->drawText(area.left(), baseline,
                          mainMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, std::max(0, textWidth)));
        if (identityWidth > 0) {
            painter->setFont(captionFont);
            QColor secondary = option.palette.color(textRole);
            // Fades the row's own text colour, so the name follows the palette and the selection;
            // it stays stronger on the highlight.
            secondary.setAlphaF(selected ? 0.8 : 0.55);
            painter->setPen(secondary);
            painter->drawText(area.right() - identityWidth, baseline, identity);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Rows are at least the font height plus 12, but never lower than the style asks for.
        size.setHeight(std::max(size.height(), option.fontMetrics.height() + 12));
        return size;
    }
};

} // namespace

SearchView::Search SearchView::searchIn(const std::shared_ptr<SessionIndex>& index)
{
    // The lambda holds its own shared pointer, so the index lives as long as the search function
    // does.
    return [index](const QString& query) { return index->search(query); };
}

SearchView::SearchView(Search search, IdentityLabel identityLabel, std::function<void(const QString&)> onSelect,
                       QWidget* parent)
    : QWidget(parent), m_search(std::move(search)), m_identityLabel(std::move(identityLabel)),
      m_onSelect(std::move(onSelect))
{
    setFixedSize(500, 400);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Search sessions..."));
    m_field->setClearButtonEnabled(true);
    m_model = new SearchResultsModel(this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate, so the list is made its parent to have it
    // deleted along with the list.
    m_list->setItemDelegate(new ResultDelegate(m_list));
    // Lets the view measure one row and use that size for all; it holds because row height depends
    // on the font, not on the text.
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_field);
    layout->addWidget(m_list);

    m_searchTask.setSingleShot(true);
    m_searchTask.setInterval(typingPauseMs);
    connect(&m_searchTask, &QTimer::timeout, this, &SearchView::runSearch);
    connect(m_field, &QLineEdit::textChanged, this, &SearchView::debouncedSearch);
    // Return searches at once; the search waiting for the pause still runs.
    connect(m_field, &QLineEdit::returnPressed, this, &SearchView::runSearch);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { choose(index.row()); });
    m_field->setFocus();
}

SearchView::~SearchView() = default;

QString SearchView::query() const
{
    return m_field->text();
}

const QList<SearchResult>& SearchView::results() const
{
    return m_model->results();
}

void SearchView::debouncedSearch()
{
    // Starting a running timer restarts it, so a burst of typing leads to one search, a full pause
    // after the last change.
    m_searchTask.start();
}

void SearchView::runSearch()
{
    const QString text = query();
    // Any text is searched as typed, spaces included; an empty field asks
    // nothing. A failing search shows no results.
    m_model->reset(text.isEmpty() ? QList<SearchResult>() : m_search(text).valueOr({}), m_identityLabel);
}

void SearchView::choose(int row)
{
    // A double click is a click and an activation: the first choice counts.
    if (m_chosen || row < 0 || row >= m_model->results().size())
        return;
    m_chosen = true;
    // Copied before the callback runs, so the id stays valid even if the callback leads to new
    // results replacing the list.
    const QString sessionId = m_model->results()[row].sessionId;
    if (m_onSelect)
        m_onSelect(sessionId);
    emit closeRequested();
}

} // namespace orlo
