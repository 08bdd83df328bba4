#pragma once

#include "Orlo/UI/Browser/LauncherList.h"

#include <QWidget>

class QFrame;
class QLineEdit;

namespace orlo {

// What a browser panel without an address shows: a card in the middle of
// the page area with a large search-or-address field and, under it, the
// launcher's rows. The panel owns the text and the highlight; this view
// reports the field's edits and keys and the rows clicked.
class NavigatorStartPage : public QWidget {
    Q_OBJECT

public:
    explicit NavigatorStartPage(QWidget* parent = nullptr);

    // The card's width in a page area: the area less 32, at most 560.
    static int cardWidth(int areaWidth);

    void setRows(const QList<DormantRow>& rows, std::optional<int> highlighted);
    QLineEdit* field() const { return m_field; }
    LauncherList* list() const { return m_list; }
    QWidget* card() const { return m_card; }

signals:
    void textEdited(const QString& text);
    void moved(int step);
    void escaped();
    void submitted();
    void rowCommitted(int index);
    // A click on the page that no control took.
    void clickedAround();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* m_card = nullptr;
    QLineEdit* m_field = nullptr;
    QFrame* m_divider = nullptr;
    LauncherList* m_list = nullptr;
};

} // namespace orlo
