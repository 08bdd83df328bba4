#pragma once

// Helpers for tests that drive real web pages (header only: only the tests
// of the layers with a web engine include it).

#include "OrloWebEngine/DocumentWebView.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPoint>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <functional>

namespace orlo::test {

// Runs the event loop until the predicate holds (checked every millisecond)
// or the time is up. The test library's own waits nap between turns of the
// loop, which adds their naps to every hop the web engine makes through the
// main thread (a page load then takes seconds).
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setSingleShot(true);
    // Checked with the timer stopped: a predicate may run the loop itself.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
        else
            poll.start(1);
    });
    poll.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Runs the event loop for a while.
inline void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs a script in the page and waits for its answer (invalid after 10 s).
inline QVariant evaluate(QWebEnginePage* page, const QString& script,
                         quint32 world = QWebEngineScript::ApplicationWorld)
{
    QVariant result;
    bool answered = false;
    page->runJavaScript(script, world, [&](const QVariant& value) {
        result = value;
        answered = true;
    });
    if (!QTest::qWaitFor([&] { return answered; }, 10000))
        return {};
    return result;
}

// Waits until the script's answer is true (at most `timeout` ms).
inline bool waitForScript(QWebEnginePage* page, const QString& script, int timeout = 10000,
                          quint32 world = QWebEngineScript::ApplicationWorld)
{
    return QTest::qWaitFor([&] { return evaluate(page, script, world).toBool(); }, timeout);
}

// A real left click in the middle of the first element the selector matches,
// scrolled into view first. False when there is no such element.
inline bool click(QWebEngineView* view, const QString& selector)
{
    const QVariant centre = evaluate(
        view->page(),
        QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return null;e.scrollIntoView({block:'center'});"
                       "var r=e.getBoundingClientRect();return [r.left+Math.min(r.width/2,4),r.top+r.height/2];})()")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact)) + QStringLiteral("[0]")));
    const QVariantList point = centre.toList();
    if (point.size() != 2)
        return false;
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    const QPoint at(int(point[0].toDouble()), int(point[1].toDouble()));
    QTest::mouseMove(target, at);
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    return true;
}

// The engine's page of a document view.
inline QWebEnginePage* pageOf(DocumentView* view)
{
    return DocumentWebView::of(view)->page();
}

inline bool click(DocumentView* view, const QString& selector)
{
    return click(DocumentWebView::of(view)->engineView(), selector);
}

} // namespace orlo::test
