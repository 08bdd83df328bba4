#pragma once

#include <QString>
#include <QWidget>

namespace orlo {

// The 36-point tile of an account card: the agent's (or provider's) symbol in
// white on its tint ("orange", "teal"; any other name: the secondary colour).
class AccountCardTile : public QWidget {
public:
    AccountCardTile(QString symbol, QString tintName, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_tint;
};

} // namespace orlo
