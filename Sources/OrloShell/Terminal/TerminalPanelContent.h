#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace orlo {

class OrloTerminalView;
class TerminalPanelController;

// Shows one terminal panel: the controller's terminal view on the terminal
// background, and once the program failed to start or ended, a one-line
// footer with the reason, an optional action and "Restart". Follows the
// controller's `changed` signal. The terminal view stays the controller's: it
// is handed back when this widget goes away.
class TerminalPanelContent : public QWidget {
    Q_OBJECT
public:
    static inline const char* const backgroundAlphaProperty = "terminalBackgroundAlpha";

    explicit TerminalPanelContent(TerminalPanelController* controller, QWidget* parent = nullptr);
    ~TerminalPanelContent() override;

    // The terminal background opacity a window passes down to its panels: the
    // nearest ancestor's "terminalBackgroundAlpha" property, else 1.0.
    static double backgroundAlpha(const QWidget* widget);
    static void setBackgroundAlpha(QWidget* window, double alpha);

    QColor backgroundColor() const;

    // What the footer shows (for tests and accessibility).
    bool footerVisible() const;
    QString footerMessage() const;
    QColor footerTint() const { return m_footerTint; }
    QPushButton* actionButton() const { return m_actionButton; }
    QPushButton* restartButton() const { return m_restartButton; }
    QWidget* terminalHost() const { return m_host; }

    static QColor errorTint() { return QColor(220, 53, 69); }
    static QColor warningTint() { return QColor(230, 126, 34); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void hostView();

    QPointer<TerminalPanelController> m_controller;
    QPointer<OrloTerminalView> m_hostedView;
    QWidget* m_host = nullptr;
    QHBoxLayout* m_hostLayout = nullptr;
    QWidget* m_footer = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_actionButton = nullptr;
    QPushButton* m_restartButton = nullptr;
    QColor m_footerTint;
};

} // namespace orlo
