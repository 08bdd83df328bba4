#pragma once

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "OrloShell/Probes/ResourceProbe.h"
#include "Support/Shell/ScriptedWebView.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

namespace orlo::test {

// Whether an engine test's case goes on in this process: it is skipped where
// Debian's chromium is not installed, and off an X display it runs again on a
// private one (with `patience` and `screen` as runOnXvfb takes them), which
// decides it.
inline bool engineCaseRunsHere(const char* function, int patience = 180000, QSize screen = QSize(1024, 768))
{
    if (!QFileInfo(QStringLiteral("/usr/lib/chromium/chromium")).isExecutable()) {
        QTest::qSkip("Debian's chromium is not installed (scripts/setup installs it)", __FILE__, __LINE__);
        return false;
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return true;
    QByteArray output;
    const bool passed = runOnXvfb(QString::fromLatin1(function), &output, patience, screen);
    [&] { QVERIFY2(passed, output.constData()); }();
    return false;
}

// A browser panel's controller of the account "alice" on the engine, its page
// filling a window of the given size, shown; with an empty address, a new
// panel that has loaded nothing yet.
inline std::unique_ptr<NavigatorController> showOnEngine(ChromiumRuntime& runtime, QWidget& window, const QString& url,
                                                         QSize size = QSize(600, 400))
{
    auto controller = std::make_unique<NavigatorController>(std::make_unique<ScriptedWebView>(), "alice",
                                                            url.isEmpty() ? std::nullopt : std::optional(QUrl(url)));
    runtime.attach(controller.get());
    window.resize(size);
    if (QWidget* page = controller->alternateBrowserView()) {
        page->setParent(&window);
        page->resize(size);
    }
    window.show();
    return controller;
}

// The renderer processes of the chromium whose command line names
// `profile`: every process with "--type=renderer" whose ancestors include it.
inline QStringList renderersUnder(const QString& profile)
{
    const auto commandLine = [](const QString& pid) {
        return test::readFile(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline")).replace('\0', ' ');
    };
    const auto parent = [](const QString& pid) {
        const std::optional<ProcessSample> sample =
            SystemResourceProbe::parse(pid.toInt(), test::readFile(QStringLiteral("/proc/") + pid + QStringLiteral("/stat")), 1, 1);
        return sample ? QString::number(sample->ppid) : QString();
    };
    QStringList renderers;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : processes) {
        if (!commandLine(pid).contains("--type=renderer"))
            continue;
        for (QString ancestor = parent(pid); ancestor.toInt() > 1; ancestor = parent(ancestor))
            if (commandLine(ancestor).contains(profile.toUtf8())) {
                renderers.append(pid);
                break;
            }
    }
    return renderers;
}

// Whether a grab of an engine page shows something besides one plain colour:
// the page's text is drawn.
inline bool pageShown(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return colours.size() > 2;
}

// What the page answers to an expression, asked over the panel's own DevTools
// session (not a debug channel's); null when no answer comes within 5 seconds.
inline QJsonValue evaluate(ChromiumRuntime& runtime, void* handle, const QString& expression)
{
    struct Waiting {
        std::optional<QJsonObject> reply;
    } waiting;
    void* registration = runtime.observeDevTools(handle, &waiting, [](void* ctx, const char* bytes, size_t length) {
        const QJsonObject message = QJsonDocument::fromJson(QByteArray(bytes, qsizetype(length))).object();
        if (message.value(QStringLiteral("id")).toInteger() == 7)
            static_cast<Waiting*>(ctx)->reply = message;
    });
    const QJsonObject ask{{QStringLiteral("id"), 7},
                          {QStringLiteral("method"), QStringLiteral("Runtime.evaluate")},
                          {QStringLiteral("params"), QJsonObject{{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true}}}};
    if (registration && runtime.sendDevTools(handle, QJsonDocument(ask).toJson(QJsonDocument::Compact)))
        (void)QTest::qWaitFor([&waiting] { return waiting.reply.has_value(); }, 5000);
    runtime.unobserveDevTools(registration);
    return waiting.reply.value_or(QJsonObject())[QStringLiteral("result")][QStringLiteral("result")][QStringLiteral("value")];
}

} // namespace orlo::test
