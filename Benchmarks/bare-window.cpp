// The bare window orlo-bench-first-window compares the application's first
// window with: a QMainWindow of a workspace window's size and nothing else,
// linked to Qt Widgets alone, announced after its first paint once the event
// loop is free, as the application does.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

namespace {

class BareWindow : public QMainWindow {
protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            m_announce = true;
        return QMainWindow::event(event);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QMainWindow::paintEvent(event);
        if (m_announce) {
            m_announce = false;
            QTimer::singleShot(0, [] { std::fprintf(stderr, "window ready\n"); });
        }
    }

private:
    bool m_announce = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
