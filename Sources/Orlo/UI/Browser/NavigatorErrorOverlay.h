#pragma once

#include "OrloCore/Browser/NavigatorFailure.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace orlo {

// Covers a browser panel's page when its last load failed: a symbol, what
// went wrong, the address (one line, shortened in the middle) and "Retry".
class NavigatorErrorOverlay : public QWidget {
    Q_OBJECT

public:
    explicit NavigatorErrorOverlay(QWidget* parent = nullptr);
    void setFailure(const NavigatorFailure& failure);
    QLabel* message() const { return m_message; }
    QLabel* address() const { return m_address; }
    QPushButton* retryButton() const { return m_retry; }

signals:
    void retry();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideAddress();

    QLabel* m_message = nullptr;
    QLabel* m_address = nullptr;
    QString m_fullAddress;
    QPushButton* m_retry = nullptr;
};

} // namespace orlo
