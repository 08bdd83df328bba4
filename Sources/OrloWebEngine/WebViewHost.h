#pragma once

#include <QPointer>
#include <QWidget>

class QWebEngineView;
class QWindow;

namespace orlo {

// Lays out a web view in a native window of its own, embedded where this
// widget stands. A view that draws into a texture makes Qt compose the whole
// window it sits in through OpenGL from then on, in software where there is
// no graphics processor, so every terminal repaint in that window costs
// several times more until the application quits. In a window of its own
// the view keeps that to itself, and the application's windows stay raster.
//
// The view's window is made once the view has its engine surface, so that it
// is made for OpenGL at once and never made anew under the embedding; until
// then nothing is shown, as the engine shows nothing either.
class WebViewHost : public QWidget {
    Q_OBJECT

public:
    // Takes the view, which goes with the host.
    explicit WebViewHost(QWebEngineView* view, QWidget* parent = nullptr);
    ~WebViewHost() override;

    QWebEngineView* view() const { return m_view; }
    // The widget the view's window is embedded in; none until it is.
    QWidget* container() const { return m_container; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void embed();

    // The view's own top-level widget, whose window is embedded.
    QWidget* m_surface = nullptr;
    QPointer<QWebEngineView> m_view;
    QPointer<QWidget> m_container;
    bool m_embedPending = false;
};

} // namespace orlo
