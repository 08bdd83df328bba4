// The GL context web views share: named before the application object exists,
// left alone while it is constructed, made when the first page is opened, and
// pages load with it.

#include "OrloSessionUI/WebView/EngineGraphicsContext.h"
#include "OrloWebEngine/LocalPage.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTest>

using namespace orlo;

class EngineGraphicsContextTest : public QObject {
    Q_OBJECT

private slots:
    void madeWhenTheFirstPageOpens()
    {
        // A context is made only on a real X server.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(test::runOnXvfb(QStringLiteral("madeWhenTheFirstPageOpens"), &output), output.constData());
            return;
        }
        QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        QVERIFY(shared);
        QVERIFY(!shared->isValid());

        LocalPage page;
        QVERIFY(shared->isValid());
        QCOMPARE(QOpenGLContext::globalShareContext(), shared);
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.show(QStringLiteral("<p>drawn</p>"), std::nullopt);
        QVERIFY(finished.wait(30000));
        QVERIFY(finished.first().first().toBool());
    }
};

int main(int argc, char** argv)
{
    EngineGraphicsContext::defer();
    QApplication app(argc, argv);
    EngineGraphicsContextTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_EngineGraphicsContext.moc"
