#pragma once

#include "OrloCore/Skills/SkillAdoption.h"

#include <QDialog>
#include <QList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QListWidget;
class QPushButton;

namespace orlo {

// The band under the skills pane's header that counts the skills outside
// the library and offers to review or adopt them.
class SkillAdoptionBanner : public QWidget {
    Q_OBJECT

public:
    explicit SkillAdoptionBanner(QWidget* parent = nullptr);
    void setCount(int candidates);
    int count() const { return m_count; }
    QString headlineText() const;
    QPushButton* reviewButton() const { return m_review; }
    QPushButton* adoptButton() const { return m_adopt; }
    QAbstractButton* closeButton() const { return m_close; }

signals:
    void reviewRequested();
    void adoptRequested();
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count = 0;
    QLabel* m_headline = nullptr;
    QPushButton* m_review = nullptr;
    QPushButton* m_adopt = nullptr;
    QAbstractButton* m_close = nullptr;
};

// The review sheet: what adopting will do to each skill outside the library.
class SkillAdoptionReview : public QDialog {
    Q_OBJECT

public:
    explicit SkillAdoptionReview(QWidget* parent = nullptr);
    void setPlan(const QList<SkillAdoption::PlannedAdoption>& plan);
    void setWriteError(const std::optional<QString>& error);
    QString summaryText() const;
    QPushButton* adoptButton() const { return m_adopt; }
    QPushButton* cancelButton() const { return m_cancel; }
    int rowCount() const;

signals:
    void adoptRequested();

private:
    QLabel* m_summary = nullptr;
    QListWidget* m_rows = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_adopt = nullptr;
    QList<SkillAdoption::PlannedAdoption> m_plan;
};

} // namespace orlo
