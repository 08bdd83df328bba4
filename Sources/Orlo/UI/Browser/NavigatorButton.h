#pragma once

#include <QToolButton>

namespace orlo {

// A borderless toolbar button of a browser panel drawn as a symbol: dimmed
// while disabled, a faint disc while hovered or pressed.
class NavigatorButton : public QToolButton {
    Q_OBJECT

public:
    NavigatorButton(QString symbol, const QString& tooltip, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

} // namespace orlo
