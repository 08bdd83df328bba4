// The GL context web views share: named before the application object exists,
// left alone while it is constructed, made when the first page is opened or
// on a thread of its own when asked to be made soon, and pages load with it.

#include "OrloSessionUI/WebView/EngineGraphicsContext.h"
#include "OrloWebEngine/LocalPage.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace orlo;

class EngineGraphicsContextTest : public QObject {
    Q_OBJECT

private slots:
    void madeWhenTheFirstPageOpens_data()
    {
        QTest::addColumn<bool>("soon");
        QTest::addColumn<bool>("waitForIt");
        QTest::newRow("by the first page") << false << false;
        // The page opened while another thread makes it waits for it.
        QTest::newRow("soon, a page at once") << true << false;
        QTest::newRow("soon, a page once made") << true << true;
    }

    void madeWhenTheFirstPageOpens()
    {
        QFETCH(bool, soon);
        QFETCH(bool, waitForIt);
        // A context is made only on a real X server.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(test::runOnXvfb(QStringLiteral("madeWhenTheFirstPageOpens:") + QString::fromLatin1(QTest::currentDataTag()),
                                     &output),
                     output.constData());
            return;
        }
        QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        QVERIFY(shared);
        QVERIFY(!shared->isValid());
        if (soon) {
            EngineGraphicsContext::createSoon();
            // It comes back to this thread, with what it made on the other.
            if (waitForIt)
                QTRY_COMPARE_WITH_TIMEOUT(shared->thread(), QThread::currentThread(), 30000);
        }

        LocalPage page;
        QVERIFY(shared->isValid());
        QCOMPARE(QOpenGLContext::globalShareContext(), shared);
        QCOMPARE(shared->thread(), QThread::currentThread());
        QCOMPARE(shared->shareGroup()->thread(), QThread::currentThread());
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
