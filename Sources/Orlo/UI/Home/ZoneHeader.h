#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace orlo {

// The title of one zone of a project block: a small upper-case title, a
// hairline rule filling the rest of the width, and the caller's accessory at
// the end. The memory zone's header is drawn in brass. Announced as a heading.
class ZoneHeader : public QWidget {
    Q_OBJECT

public:
    ZoneHeader(const QString& title, bool isMemory, QWidget* accessory = nullptr, QWidget* parent = nullptr);

    QString titleText() const;
    void setTitle(const QString& title);
    bool isMemory() const { return m_isMemory; }
    QColor titleColour() const;
    QColor ruleColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tint();

    bool m_isMemory;
    QLabel* m_title = nullptr;
    QWidget* m_rule = nullptr;
};

} // namespace orlo
