#pragma once

#include "Orlo/UI/Home/ReviewRow.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace orlo {

// One entry of a block's "To review" zone: for a pull request its number
// chip, checks and ownership before the branch; the status or the pull
// request's title; the size of the change; then "Review" and, when the tip is
// known, "Not now" (which puts the row down until something new lands).
class ReviewRowView : public QWidget {
    Q_OBJECT

public:
    ReviewRowView(const ReviewRow& row, std::function<void()> onReview, std::function<void(const QString& tipSha)> onDismiss,
                  QWidget* parent = nullptr);

    void setRow(const ReviewRow& row);
    const ReviewRow& row() const { return m_row; }
    void setActions(std::function<void()> onReview, std::function<void(const QString&)> onDismiss);

    // The row's second line: the status, else a pull request's title; none.
    std::optional<QString> secondLine() const { return secondLineOf(m_row); }
    static std::optional<QString> secondLineOf(const ReviewRow& row);
    // The tooltip: the branch, or "#12 title — base ← head".
    QString helpText() const;
    // The size line; none without a size.
    std::optional<QString> sizeText() const;
    QPushButton* reviewButton() const { return m_review; }
    QPushButton* notNowButton() const { return m_notNow; }
    bool isHovering() const { return m_hovering; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();
    void placeButtons();

    ReviewRow m_row;
    std::function<void()> m_onReview;
    std::function<void(const QString&)> m_onDismiss;
    QPushButton* m_review = nullptr;
    QPushButton* m_notNow = nullptr;
    bool m_hovering = false;
};

} // namespace orlo
