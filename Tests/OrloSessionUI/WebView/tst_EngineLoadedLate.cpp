// The web engine's library loaded by a program that started without it, as
// the application loads it after its first paint: the engine's start-up
// finds the shared GL context named before the application object existed,
// and pages draw.

#include "OrloSessionUI/WebView/DocumentView.h"
#include "OrloSessionUI/WebView/EngineGraphicsContext.h"
#include "OrloSessionUI/WebView/WebEngineModule.h"
#include "Support/LogLines.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

using namespace orlo;

class EngineLoadedLateTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithoutTheEngine()
    {
        QVERIFY(!WebEngineModule::isLoaded());
        QVERIFY(!test::isMapped("libQt6WebEngineCore"));
    }

    void drawsPagesOnceLoaded()
    {
        // A GL context is made only on a real X server.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(test::runOnXvfb(QStringLiteral("drawsPagesOnceLoaded"), &output), output.constData());
            return;
        }
        std::optional<test::LogLines> log(std::in_place);
        QString error;
        QVERIFY2(WebEngineModule::loadLibrary(QStringLiteral(ORLO_WEB_ENGINE_LIBRARY), &error), qPrintable(error));
        QVERIFY(WebEngineModule::isLoaded());
        QVERIFY(test::isMapped("libQt6WebEngineCore"));

        std::unique_ptr<DocumentView> view(DocumentView::create());
        view->resize(320, 240);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QSignalSpy loaded(view.get(), &DocumentView::pageLoaded);
        view->render({QStringLiteral("<html><head><style>html,body{margin:0;height:100%;background:#ff0000}</style></head>"
                                     "<body></body></html>"),
                      std::nullopt, std::nullopt, std::nullopt});
        QVERIFY(loaded.wait(30000));
        QVERIFY(loaded.first().first().toBool());
        QVERIFY(QOpenGLContext::globalShareContext() && QOpenGLContext::globalShareContext()->isValid());

        // The view draws the page's red, as the X server shows it: the page
        // is drawn in a native window of its own, which a widget's grab
        // does not hold.
        const auto centre = [&view] {
            const QPoint middle = view->mapToGlobal(view->rect().center());
            const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, middle.x(), middle.y(), 1, 1).toImage();
            return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
        };
        QTRY_COMPARE_WITH_TIMEOUT(centre(), QColor(255, 0, 0), 15000);

        const QStringList messages = log->lines();
        log.reset();
        for (const QString& message : messages)
            QVERIFY2(!message.contains(QStringLiteral("initialized from a plugin")), qPrintable(message));
    }
};

int main(int argc, char** argv)
{
    // As the application does: the shared context is named first.
    EngineGraphicsContext::defer();
    QApplication app(argc, argv);
    EngineLoadedLateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_EngineLoadedLate.moc"
