#pragma once

#include <QPointer>
#include <QWidget>

class QSplitter;

namespace orlo {

class NavigatorController;

// Hosts a browser panel's page: the controller's one web view, or an
// alternate engine's view with its docked developer tools beside it. The
// page widget is moved here, never made anew, and handed back when the host
// goes. Widgets cannot be scaled, so a host that shows the page smaller
// (a device frame, a small player) sets the page's scale here: the only
// writer of the engine's zoom factor, page zoom times the scale.
class NavigatorSurface : public QWidget {
    Q_OBJECT

public:
    explicit NavigatorSurface(NavigatorController* controller, QWidget* parent = nullptr);
    ~NavigatorSurface() override;

    void setScale(double scale);
    double scale() const { return m_scale; }
    // Shows what the controller has now; tools: the engine's docked tools
    // may show beside the page.
    void refresh(bool tools = true);
    QWidget* page() const { return m_page; }
    QWidget* tools() const { return m_tools; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void release(QWidget* widget);

    QPointer<NavigatorController> m_controller;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_tools;
    QSplitter* m_split = nullptr;
    double m_scale = 1;
};

} // namespace orlo
