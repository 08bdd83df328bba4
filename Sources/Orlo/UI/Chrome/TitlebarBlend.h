#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace orlo {

// Keeps the title bar and toolbar of a window from painting backgrounds of
// their own, so they blend into the window's own (opaque or glass) background,
// also in full screen, and keeps them so when they are shown again.
//
// What the window provides: on Linux the title bar belongs to the window
// manager, so a window that draws its own title strip marks it with the object
// name "OrloTitlebarView" and the strip's background widgets, its direct
// children, with "OrloTitlebarBackgroundView"; a separate top-level window that
// carries the title strip and toolbar while another is in full screen is named
// "OrloToolbarFullScreenWindow". Without such widgets the blend does nothing.
//
// A blend runs when the bridge attaches (on the main loop's next turn, when
// its anchor is in a window), when the window enters or leaves full screen and
// whenever the terminal theme is applied, and again 0.1, 0.5 and 1.5 s later,
// which also reaches strips made shortly after.
class FullScreenTitlebarBlend : public QObject {
    Q_OBJECT

public:
    static inline const QString titlebarName = QStringLiteral("OrloTitlebarView");
    static inline const QString backgroundName = QStringLiteral("OrloTitlebarBackgroundView");
    static inline const QString fullScreenWindowName = QStringLiteral("OrloToolbarFullScreenWindow");

    // The bridge lives on `anchor`, an invisible widget of the window.
    explicit FullScreenTitlebarBlend(QWidget* anchor);

    bool isAttached() const { return m_window != nullptr; }
    // Hides the backgrounds now and keeps them hidden.
    void blend();
    // Three more blends over the next one and a half seconds.
    void blendRepeatedly();
    // The first title-bar view in a widget tree, parents before children.
    static QWidget* descend(QWidget* root);
    // The title-bar view inside the application's full-screen toolbar window.
    static QWidget* fullScreenTitlebar();
    // The backgrounds kept hidden now.
    QList<QWidget*> hiddenBackgrounds() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();

    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_reHiding;
};

} // namespace orlo
