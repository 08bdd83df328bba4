#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace orlo {

// The application's one tooltip window: a frameless tool window that never
// takes the focus and lets the pointer through, showing small text of at most
// three lines and 320 points wide.
class HoverTipWindow : public QWidget {
    Q_OBJECT

public:
    static HoverTipWindow& shared();

    // Lays the text out and shows it under the pointer at `point` (global
    // coordinates), kept inside the screen's available area.
    void show(const QString& text, const QPoint& point);
    void hideTip() { hide(); }
    QString text() const { return m_text; }

    // Where a tip of `size` goes for a pointer at `point`: 2 to the right and
    // its top 22 below the pointer; at least 4 inside the available area's
    // left and right edges (right wins); above the pointer (its bottom 18 over
    // it) when it would reach within 4 of the bottom. No adjustment without a
    // screen.
    static QRect frame(const QPoint& point, const QSize& size, const std::optional<QRect>& available);
    // The label's size for a text.
    static QSize fittingSize(const QString& text, const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HoverTipWindow();

    QString m_text;
};

// A hover tooltip on any widget: shown by the shared tip window 0.6 s after
// the pointer enters (restarted on every entry), hidden when it leaves, when
// the widget is hidden or goes, and at the first click anywhere in the
// application (the click still reaches its target). An empty text shows
// nothing. Returns the attached tip (owned by the widget).
class HoverTip : public QObject {
    Q_OBJECT

public:
    static constexpr int delayMilliseconds = 600;

    HoverTip(QWidget* view, QString text);
    ~HoverTip() override;

    void setText(const QString& text) { m_text = text; }
    const QString& text() const { return m_text; }
    bool isPending() const { return m_pending.isActive(); }
    void cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installClickMonitor();

    QPointer<QWidget> m_view;
    QString m_text;
    QTimer m_pending;
    bool m_clickMonitor = false;
};

// Attaches (or retexts) the hover tooltip of a widget.
HoverTip* nativeHelp(QWidget* view, const QString& text);

} // namespace orlo
