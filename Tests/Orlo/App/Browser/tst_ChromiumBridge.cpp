// The engine bridge module over Debian's chromium, on a private X display:
// pages embedded in a widget, jars apart and kept, pinned pages, the DevTools
// traffic observers see, and the windows and pages chromium makes itself.

#include "OrloChromium/OrloChromiumBridge.h"
#include "OrloShell/Probes/ResourceProbe.h"
#include "Support/App/EnginePanel.h"
#include "Support/LoopbackSite.h"
#include "Support/PictureFolder.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileDialog>
#include <QLibrary>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace orlo;

namespace {

const QString modulePath = QFileInfo(QStringLiteral(ORLO_APP_BINARY)).absolutePath() + QStringLiteral("/libOrloChromium.so");

bool chromiumInstalled()
{
    return QFileInfo(QStringLiteral("/usr/lib/chromium/chromium")).isExecutable();
}

struct Module {
    QLibrary library{modulePath};
#define ORLO_EXPORT(name) decltype(&::name) name = nullptr;
    ORLO_EXPORT(orlo_cef_initialize)
    ORLO_EXPORT(orlo_cef_request_context)
    ORLO_EXPORT(orlo_cef_flush_cookies)
    ORLO_EXPORT(orlo_cef_create)
    ORLO_EXPORT(orlo_cef_create_pinned)
    ORLO_EXPORT(orlo_cef_set_close_handler)
    ORLO_EXPORT(orlo_cef_set_closed_handler)
    ORLO_EXPORT(orlo_cef_set_navigation_filter)
    ORLO_EXPORT(orlo_cef_set_failure_handler)
    ORLO_EXPORT(orlo_cef_devtools_observe)
    ORLO_EXPORT(orlo_cef_devtools_unobserve)
    ORLO_EXPORT(orlo_cef_devtools_send)
    ORLO_EXPORT(orlo_cef_load)
    ORLO_EXPORT(orlo_cef_go_back)
    ORLO_EXPORT(orlo_cef_close)
#undef ORLO_EXPORT

    bool load()
    {
        if (!library.load())
            return false;
#define ORLO_RESOLVE(name) name = reinterpret_cast<decltype(name)>(library.resolve(#name));
        ORLO_RESOLVE(orlo_cef_initialize)
        ORLO_RESOLVE(orlo_cef_request_context)
        ORLO_RESOLVE(orlo_cef_flush_cookies)
        ORLO_RESOLVE(orlo_cef_create)
        ORLO_RESOLVE(orlo_cef_create_pinned)
        ORLO_RESOLVE(orlo_cef_set_close_handler)
        ORLO_RESOLVE(orlo_cef_set_closed_handler)
        ORLO_RESOLVE(orlo_cef_set_navigation_filter)
        ORLO_RESOLVE(orlo_cef_set_failure_handler)
        ORLO_RESOLVE(orlo_cef_devtools_observe)
        ORLO_RESOLVE(orlo_cef_devtools_unobserve)
        ORLO_RESOLVE(orlo_cef_devtools_send)
        ORLO_RESOLVE(orlo_cef_load)
        ORLO_RESOLVE(orlo_cef_go_back)
        ORLO_RESOLVE(orlo_cef_close)
#undef ORLO_RESOLVE
        return orlo_cef_initialize && orlo_cef_close;
    }
};

// One page as the application sees it: its view, its state reports, and what
// its observer received.
struct Page {
    QWidget view;
    void* handle = nullptr;
    int reports = 0;
    QString url;
    QString title;
    QStringList titles;
    bool canGoBack = false;
    bool loading = false;
    bool closed = false;
    QString closeOpener;
    void* registration = nullptr;
    QList<QJsonObject> received;
    // The failures told, as "<kind> <address> <engine's error>".
    QStringList failures;

    Page()
    {
        view.resize(640, 420);
        view.show();
    }

    static void onState(void* ctx, const char* url, const char* title, bool back, bool, bool loading)
    {
        auto* page = static_cast<Page*>(ctx);
        ++page->reports;
        page->url = QString::fromUtf8(url);
        page->title = QString::fromUtf8(title);
        if (page->titles.value(page->titles.size() - 1) != page->title)
            page->titles.append(page->title);
        page->canGoBack = back;
        page->loading = loading;
    }
    static void onClose(void* ctx, const char* opener, const char*)
    {
        static_cast<Page*>(ctx)->closeOpener = QString::fromUtf8(opener);
    }
    static void onClosed(void* ctx) { static_cast<Page*>(ctx)->closed = true; }
    static void onFailure(void* ctx, int kind, const char* url, const char* text)
    {
        static_cast<Page*>(ctx)->failures.append(QString::number(kind) + ' ' + QString::fromUtf8(url) + ' ' + QString::fromUtf8(text));
    }
    static void onMessage(void* ctx, const char* bytes, size_t length)
    {
        static_cast<Page*>(ctx)->received.append(QJsonDocument::fromJson(QByteArray(bytes, qsizetype(length))).object());
    }

    // The reply to a message sent on the page's public session.
    QJsonObject call(Module& module, int id, const QByteArray& message)
    {
        if (!module.orlo_cef_devtools_send(handle, message.constData(), size_t(message.size())))
            return {};
        QJsonObject reply;
        (void)QTest::qWaitFor([&] {
            for (const QJsonObject& object : received) {
                if (object.value("id").toInt() == id) {
                    reply = object;
                    return true;
                }
            }
            return false;
        }, 10000);
        return reply;
    }
    QString evaluate(Module& module, int id, const QString& expression)
    {
        const QJsonObject message{{"id", id}, {"method", "Runtime.evaluate"},
                                  {"params", QJsonObject{{"expression", expression}, {"returnByValue", true}}}};
        return call(module, id, QJsonDocument(message).toJson(QJsonDocument::Compact))
            .value("result").toObject().value("result").toObject().value("value").toVariant().toString();
    }
};

// A loopback port that takes each connection and closes it at once, on a
// thread of its own: it answers while the main thread is held.
struct ClosingPort {
    int listener = -1;
    quint16 port = 0;
    std::atomic<int> taken{0};
    std::thread thread;

    bool start()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port = ntohs(address.sin_port);
        thread = std::thread([this] {
            for (;;) {
                const int connection = ::accept(listener, nullptr, nullptr);
                if (connection < 0)
                    return;
                ::close(connection);
                ++taken;
            }
        });
        return true;
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/closed").arg(port); }
    ~ClosingPort()
    {
        if (listener >= 0)
            ::shutdown(listener, SHUT_RDWR);
        if (thread.joinable())
            thread.join();
        if (listener >= 0)
            ::close(listener);
    }
};

} // namespace

class ChromiumBridgeTest : public QObject {
    Q_OBJECT

    test::PictureFolder m_pictures;

    bool onDisplay(const char* function)
    {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            return true;
        QByteArray output;
        const bool passed = test::runOnXvfb(QString::fromLatin1(function), &output);
        if (!passed)
            qWarning().noquote() << output;
        [&] { QVERIFY2(passed, function); }();
        return false;
    }

    // A started module on a fresh profile root, and the site its pages load.
    struct Fixture {
        QTemporaryDir root;
        Module module;
        test::LoopbackSite site;
        QString profile;
        // The page "/chooser" serves.
        QByteArray chooser = "<title>Chooser</title><input type=file id=f>";
        // The engine's processes end before their folders go: one still
        // quitting writes its profile again into a removed folder.
        ~Fixture()
        {
            if (module.orlo_cef_flush_cookies)
                (void)module.orlo_cef_flush_cookies(5000, nullptr);
        }
        bool start()
        {
            profile = root.path() + "/Chromium-Keychain-v2";
            QDir().mkpath(profile);
            site.respond = [this](const test::LoopbackSite::Request& request) {
                if (request.path() == "/set")
                    return test::LoopbackSite::Response{200, {{"Content-Type", "text/html"},
                                                               {"Set-Cookie", "who=" + request.target.mid(request.target.indexOf('=') + 1) + "; Max-Age=86400; Path=/"}},
                                                         "<title>Set</title>set"};
                if (request.path() == "/chooser")
                    return test::LoopbackSite::Response::html(chooser);
                if (request.path() == "/file")
                    return test::LoopbackSite::Response{200, {{"Content-Type", "application/octet-stream"},
                                                               {"Content-Disposition", "attachment; filename=\"../x\""}},
                                                         "payload"};
                if (request.path() == "/popup")
                    return test::LoopbackSite::Response::html("<title>Opener</title><body style='margin:0'>"
                                                              "<a href='/second' target='_blank' style='display:block;height:200px'>open</a>");
                return test::LoopbackSite::Response::html("<title>Page " + request.path().mid(1) + "</title><h1 style='font-size:64px'>Hello " +
                                                          request.path().mid(1) + "</h1>");
            };
            return site.start() && module.load() && module.orlo_cef_initialize(profile.toUtf8().constData(), nullptr);
        }
        void* jar(const QString& name)
        {
            return module.orlo_cef_request_context((profile + "/identity-" + name).toUtf8().constData());
        }
        bool open(Page& page, const QString& url, void* jar, bool pinned = false)
        {
            const auto create = pinned ? module.orlo_cef_create_pinned : module.orlo_cef_create;
            page.handle = create(&page.view, url.toUtf8().constData(), &page, &Page::onState, jar);
            if (!page.handle)
                return false;
            module.orlo_cef_set_close_handler(page.handle, &page, &Page::onClose);
            module.orlo_cef_set_closed_handler(page.handle, &page, &Page::onClosed);
            if (!QTest::qWaitFor([&] { return page.reports > 0; }, 20000))
                return false;
            page.registration = module.orlo_cef_devtools_observe(page.handle, &page, &Page::onMessage);
            return page.registration != nullptr;
        }
        void close(Page& page)
        {
            module.orlo_cef_devtools_unobserve(page.registration);
            page.registration = nullptr;
            module.orlo_cef_close(page.handle);
            (void)QTest::qWaitFor([&] { return page.closed; }, 10000);
        }
    };

private slots:
    void initTestCase()
    {
        if (!chromiumInstalled())
            QSKIP("Debian's chromium is not installed (scripts/setup installs it)");
    }
    void cleanup() { m_pictures.noteResult(); }

    // A page shows in the widget, follows its navigations and history, and
    // only the page's own sessions take messages.
    void aPageShowsNavigatesAndKeepsToItsSession()
    {
        if (!onDisplay("aPageShowsNavigatesAndKeepsToItsSession"))
            return;
        Fixture fixture;
        QVERIFY(fixture.start());
        Page page;
        QVERIFY(fixture.open(page, fixture.site.url("/one"), fixture.jar("a")));
        (void)QTest::qWaitFor([&] { return page.title == "Page one"; }, 15000);
        QVERIFY2(page.title == "Page one", qPrintable(QString("%1 requests, title %2, url %3, loading %4").arg(fixture.site.requests.size()).arg(page.title, page.url).arg(page.loading)));
        QTRY_VERIFY_WITH_TIMEOUT(!page.loading, 15000);
        QVERIFY2(!page.titles.join(' ').contains("orlo-page-"), qPrintable("the bridge's own first page showed: " + page.titles.join(" | ")));
        QVERIFY2(!page.canGoBack, "the bridge's own first page is no history");
        QTRY_VERIFY_WITH_TIMEOUT(test::pageShown(page.view.screen()->grabWindow(page.view.winId()).toImage()), 10000);
        page.view.screen()->grabWindow(page.view.winId()).save(m_pictures.path("chromium-page.png"));
        // The engine runs in a session of its own, weighed apart from the
        // application by the scheduler: a busy application does not starve
        // its pages.
        {
            const QStringList renderers = test::renderersUnder(fixture.profile + "/identity-a");
            QVERIFY(!renderers.isEmpty());
            for (const QString& renderer : renderers)
                QVERIFY2(::getsid(renderer.toInt()) != ::getsid(0), "the engine shares the application's session");
        }
        // The page's window did not take the keyboard from the application's.
        QTRY_COMPARE(QGuiApplication::focusWindow(), page.view.windowHandle());
        // Typing reaches the application's field beside the page, even with
        // the pointer resting on the page (X sends keys to the window under
        // the pointer when it lies inside the focused one).
        {
            QWidget window;
            window.resize(900, 500);
            auto* field = new QLineEdit(&window);
            field->setGeometry(10, 10, 200, 30);
            page.view.setParent(&window);
            page.view.setGeometry(220, 0, 640, 420);
            window.show();
            page.view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTest::qWait(500);
            const QPoint at = window.mapToGlobal(QPoint(50, 25));
            QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
            QTest::qWait(300);
            QProcess::execute("xdotool", {"type", "--delay", "20", "abc"});
            QTRY_COMPARE(field->text(), QString("abc"));
            const QPoint overPage = page.view.mapToGlobal(QPoint(300, 200));
            QProcess::execute("xdotool", {"mousemove", QString::number(overPage.x()), QString::number(overPage.y())});
            QTest::qWait(200);
            QProcess::execute("xdotool", {"type", "--delay", "20", "de"});
            QTRY_COMPARE(field->text(), QString("abcde"));
            page.view.setParent(nullptr);
        }

        fixture.module.orlo_cef_load(page.handle, fixture.site.url("/two").toUtf8().constData());
        QTRY_COMPARE_WITH_TIMEOUT(page.title, QString("Page two"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(page.canGoBack, 15000);
        fixture.module.orlo_cef_go_back(page.handle);
        QTRY_COMPARE_WITH_TIMEOUT(page.url, fixture.site.url("/one"), 10000);

        QCOMPARE(page.evaluate(fixture.module, 7, "document.title"), QString("Page one"));
        const QJsonObject foreign = page.call(fixture.module, 8, R"({"id":8,"method":"Runtime.evaluate","params":{"expression":"1"},"sessionId":"0123ABCD"})");
        QCOMPARE(foreign.value("error").toObject().value("code").toInt(), -32001);

        fixture.close(page);
        QVERIFY(page.closed);
    }

    // Each jar has its own cookies, kept on disk when its process closes and
    // read back by the next one; a pinned page sees none of them and stays on
    // its origin, whatever a client does to the request interception.
    void jarsKeepTheirOwnCookiesAndPinnedPagesNone()
    {
        if (!onDisplay("jarsKeepTheirOwnCookiesAndPinnedPagesNone"))
            return;
        Fixture fixture;
        QVERIFY(fixture.start());
        // Both pages outlive the flush, as the application's do at quit.
        Page a;
        Page b;
        {
            QVERIFY(fixture.open(a, fixture.site.url("/set?who=alice"), fixture.jar("a")));
            QTRY_COMPARE_WITH_TIMEOUT(a.title, QString("Set"), 15000);
            QVERIFY(fixture.open(b, fixture.site.url("/plain"), fixture.jar("b")));
            QTRY_COMPARE_WITH_TIMEOUT(b.title, QString("Page plain"), 15000);
            QCOMPARE(a.evaluate(fixture.module, 1, "document.cookie"), QString("who=alice"));
            QCOMPARE(b.evaluate(fixture.module, 1, "document.cookie"), QString());

            Page pinned;
            QVERIFY(fixture.open(pinned, fixture.site.url("/pinned"), fixture.jar("a"), true));
            QTRY_COMPARE_WITH_TIMEOUT(pinned.title, QString("Page pinned"), 15000);
            QCOMPARE(pinned.evaluate(fixture.module, 1, "document.cookie"), QString());
            // A client turning interception on and off again leaves the pin.
            pinned.call(fixture.module, 2, R"({"id":2,"method":"Fetch.enable","params":{}})");
            pinned.call(fixture.module, 3, R"({"id":3,"method":"Fetch.disable","params":{}})");
            const QString elsewhere = QString(fixture.site.url("/elsewhere")).replace("127.0.0.1", "localhost");
            fixture.module.orlo_cef_load(pinned.handle, elsewhere.toUtf8().constData());
            QTest::qWait(1500);
            QVERIFY2(fixture.site.requestsFor("/elsewhere").isEmpty(), "a pinned page left its origin");
            QVERIFY(fixture.module.orlo_cef_create_pinned(&pinned.view, "about:blank", nullptr, &Page::onState, nullptr) == nullptr);
            fixture.close(pinned);
        }
        int started = -1;
        QCOMPARE(fixture.module.orlo_cef_flush_cookies(5000, &started), 0);
        QCOMPARE(started, 2);
        QVERIFY2(a.closed && b.closed, "the pages went with their processes");
        QVERIFY2(!QFileInfo::exists(fixture.profile + "/identity-a/SingletonLock"), "the jar's process still runs");

        Page again;
        QVERIFY(fixture.open(again, fixture.site.url("/plain"), fixture.jar("a")));
        QTRY_COMPARE_WITH_TIMEOUT(again.title, QString("Page plain"), 15000);
        QCOMPARE(again.evaluate(fixture.module, 1, "document.cookie"), QString("who=alice"));
        fixture.close(again);
    }

    // A download asks where to go, offering a plain name for the server's
    // "../x", and lands only where the user said.
    void downloadsAskWhereAndKeepToTheName()
    {
        if (!onDisplay("downloadsAskWhereAndKeepToTheName"))
            return;
        // A user without a Downloads folder, Orlo working in a project.
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        QTemporaryDir project;
        QDir::setCurrent(project.path());
        Fixture fixture;
        QVERIFY(fixture.start());
        Page page;
        QVERIFY(fixture.open(page, fixture.site.url("/plain"), fixture.jar("a")));
        QTRY_COMPARE_WITH_TIMEOUT(page.title, QString("Page plain"), 15000);
        const auto shownDialog = [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == "downloadSaveDialog" && widget->isVisible())
                    return qobject_cast<QFileDialog*>(widget);
            return static_cast<QFileDialog*>(nullptr);
        };
        fixture.module.orlo_cef_load(page.handle, fixture.site.url("/file").toUtf8().constData());
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownDialog()) != nullptr, 15000);
        // It says whose download it is, and starts in Downloads, made for it.
        QCOMPARE(dialog->windowTitle(), QString("Save a download from 127.0.0.1"));
        QCOMPARE(dialog->directory().absolutePath(), home.path() + "/Downloads");
        QVERIFY(QFileInfo(home.path() + "/Downloads").isDir());
        // A plain name in the dialog's folder (chromium offers "_x").
        const QString offered = dialog->selectedFiles().value(0);
        QVERIFY2(QFileInfo(offered).fileName().endsWith("x") && !QFileInfo(offered).fileName().contains(".."), qPrintable(offered));
        QCOMPARE(QFileInfo(offered).absolutePath(), dialog->directory().absolutePath());
        const QString destination = fixture.root.path() + "/saved/x";
        QDir().mkpath(fixture.root.path() + "/saved");
        // The user types the place into the name field. (QFileDialog's
        // selectFile leaves that field alone once it has the keyboard, which
        // the dialog gets whenever the display gives it focus.)
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setFocus();
        name->setText(destination);
        QCOMPARE(dialog->selectedFiles(), QStringList{destination});
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(destination), 10000);
        QFile saved(destination);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("payload"));
        QVERIFY2(!QFileInfo::exists(fixture.profile + "/x") && !QFileInfo::exists(fixture.root.path() + "/x"), "the server's name chose a place");
        QVERIFY2(QDir(fixture.profile + "/identity-a/Downloads in progress").isEmpty(), "a copy stayed in the jar");
        QVERIFY2(QDir(project.path()).isEmpty(), "a download landed in the working folder");

        // A place the file cannot be put: the user is told why.
        fixture.module.orlo_cef_load(page.handle, fixture.site.url("/file").toUtf8().constData());
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownDialog()) != nullptr, 15000);
        name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setFocus();
        name->setText("/proc/orlo-download");
        QMetaObject::invokeMethod(dialog, "accept");
        QWidget* alert = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((alert = [] {
                                      for (QWidget* widget : QApplication::topLevelWidgets())
                                          if (widget->objectName() == "downloadFailedAlert" && widget->isVisible())
                                              return widget;
                                      return static_cast<QWidget*>(nullptr);
                                  }()) != nullptr,
                                 15000);
        QVERIFY(alert->findChildren<QLabel*>().size() > 0);
        alert->close();
        fixture.close(page);
    }

    // A page's file input opens the application's own file dialog: one file,
    // several of the kinds its accept attribute names (any file second), or
    // a folder for a folder input, whatever it accepts. What is chosen there
    // is the input's: a folder's files with their paths under it.
    void aFileInputAsksTheApplication_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("mode"); // QFileDialog::FileMode
        QTest::addColumn<QStringList>("filters"); // empty: the dialog's own
        QTest::addColumn<QString>("listed"); // what the folder shows under the first filter
        QTest::addColumn<QString>("chosen"); // under the folder
        QTest::addColumn<QString>("seen"); // the input's files, as the page reads them
        QTest::newRow("one file") << "<input type=file id=f>" << int(QFileDialog::ExistingFile) << QStringList()
                                  << "a.png b.jpg c.txt d.JPG folder" << "c.txt" << "c.txt";
        QTest::newRow("accepted kinds first") << "<input type=file id=f multiple accept='.png,.jpg,image/*'>"
                                             << int(QFileDialog::ExistingFiles)
                                             << QStringList{"Files this page accepts (*.png *.jpg)", "All Files (*)"}
                                             << "a.png b.jpg d.JPG folder" << "a.png" << "a.png";
        QTest::newRow("only media types: any file") << "<input type=file id=f accept='image/*,video/*'>"
                                                   << int(QFileDialog::ExistingFile) << QStringList()
                                                   << "a.png b.jpg c.txt d.JPG folder" << "c.txt" << "c.txt";
        QTest::newRow("a folder") << "<input type=file id=f webkitdirectory accept='.png'>" << int(QFileDialog::Directory)
                                  << QStringList() << "folder" << "folder" << "folder/inner/e.png folder/notes.txt";
    }

    void aFileInputAsksTheApplication()
    {
        if (!onDisplay((QByteArray("aFileInputAsksTheApplication:") + QTest::currentDataTag()).constData()))
            return;
        QFETCH(QString, input);
        QFETCH(int, mode);
        QFETCH(QStringList, filters);
        QFETCH(QString, listed);
        QFETCH(QString, chosen);
        QFETCH(QString, seen);
        Fixture fixture;
        QVERIFY(fixture.start());
        const QString folder = fixture.root.path() + "/files";
        for (const char* name : {"a.png", "b.jpg", "c.txt", "d.JPG", "folder/notes.txt", "folder/inner/e.png"}) {
            QDir().mkpath(QFileInfo(folder + '/' + name).path());
            QFile file(folder + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name);
        }
        fixture.chooser = "<title>Chooser</title>" + input.toUtf8();
        Page page;
        QVERIFY(fixture.open(page, fixture.site.url("/chooser"), fixture.jar("a")));
        QTRY_COMPARE_WITH_TIMEOUT(page.title, QString("Chooser"), 15000);
        page.call(fixture.module, 1, R"js({"id":1,"method":"Runtime.evaluate","params":{"expression":"document.getElementById('f').click()","userGesture":true}})js");
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<QFileDialog*>([] {
                                      for (QWidget* widget : QApplication::topLevelWidgets())
                                          if (widget->objectName() == "fileChooserDialog" && widget->isVisible())
                                              return widget;
                                      return static_cast<QWidget*>(nullptr);
                                  }())) != nullptr,
                                 15000);
        QCOMPARE(int(dialog->fileMode()), mode);
        QCOMPARE(dialog->nameFilters(), filters.isEmpty() ? QFileDialog().nameFilters() : filters);
        // What the user sees in the folder, under the first filter, then
        // under any file.
        dialog->setDirectory(folder);
        auto* view = dialog->findChild<QListView*>("listView");
        QVERIFY(view);
        const auto shown = [view] {
            QStringList names;
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                names << view->model()->index(row, 0, view->rootIndex()).data().toString();
            names.sort();
            return names.join(' ');
        };
        QTRY_VERIFY2_WITH_TIMEOUT(shown() == listed, qPrintable("the dialog lists " + shown()), 10000);
        if (filters.size() > 1) {
            dialog->selectNameFilter(filters.last());
            QTRY_VERIFY2_WITH_TIMEOUT(shown() == "a.png b.jpg c.txt d.JPG folder", qPrintable("the dialog lists " + shown()), 10000);
        }
        // Typed into the name field, as for a download's place: selectFile
        // leaves a field that has the keyboard alone.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setFocus();
        name->setText(folder + '/' + chosen);
        QCOMPARE(dialog->selectedFiles(), QStringList{folder + '/' + chosen});
        QMetaObject::invokeMethod(dialog, "accept");
        int id = 2;
        const QString files = "[...document.getElementById('f').files].map(f => f.webkitRelativePath || f.name).sort().join(' ')";
        QString read;
        QTRY_VERIFY2_WITH_TIMEOUT((read = page.evaluate(fixture.module, id++, files)) == seen, qPrintable("the page sees " + read), 10000);
        fixture.close(page);
    }

    // A page whose renderer was killed comes back by itself.
    void aKilledRendererComesBack()
    {
        if (!onDisplay("aKilledRendererComesBack"))
            return;
        Fixture fixture;
        QVERIFY(fixture.start());
        Page page;
        QVERIFY(fixture.open(page, fixture.site.url("/again"), fixture.jar("a")));
        QTRY_COMPARE_WITH_TIMEOUT(page.title, QString("Page again"), 15000);
        const int served = fixture.site.requestsFor("/again").size();
        const QStringList pids = test::renderersUnder(fixture.profile + "/identity-a");
        QVERIFY(!pids.isEmpty());
        for (const QString& pid : pids)
            QProcess::execute("kill", {"-9", pid});
        QTRY_VERIFY_WITH_TIMEOUT(fixture.site.requestsFor("/again").size() > served, 15000);
        int id = 1;
        QTRY_COMPARE_WITH_TIMEOUT(page.evaluate(fixture.module, id++, "document.title"), QString("Page again"), 10000);
        fixture.close(page);
    }

    // A load that failed before chromium took the next navigation asked
    // for, but whose failure reaches the bridge only after that was asked
    // (chromium's own reload of its error page as the user pressed Retry),
    // is no failure of the page: the page loads and nothing is told. A load
    // that fails is told.
    void aSupersededLoadsFailureIsNotTold()
    {
        if (!onDisplay("aSupersededLoadsFailureIsNotTold"))
            return;
        Fixture fixture;
        QVERIFY(fixture.start());
        ClosingPort closing;
        QVERIFY(closing.start());
        Page page;
        QVERIFY(fixture.open(page, fixture.site.url("/one"), fixture.jar("a")));
        fixture.module.orlo_cef_set_failure_handler(page.handle, &page, &Page::onFailure);
        QTRY_VERIFY_WITH_TIMEOUT(page.title == "Page one" && !page.loading, 15000);

        // The main thread is held from the first load's request until well
        // after it failed: the bridge learns of that failure only after the
        // second load was asked for.
        fixture.module.orlo_cef_load(page.handle, closing.url().toUtf8().constData());
        QDeadlineTimer patience(20000);
        while (closing.taken == 0 && !patience.hasExpired())
            QThread::msleep(10);
        QVERIFY2(closing.taken > 0, "chromium never asked the closing port");
        QThread::msleep(1500);
        fixture.module.orlo_cef_load(page.handle, fixture.site.url("/two").toUtf8().constData());
        QTRY_VERIFY_WITH_TIMEOUT(page.title == "Page two" && !page.loading, 15000);
        QTest::qWait(500);
        QVERIFY2(page.failures.isEmpty(), qPrintable(page.failures.join(" | ")));

        fixture.module.orlo_cef_load(page.handle, closing.url().toUtf8().constData());
        QTRY_VERIFY_WITH_TIMEOUT(!page.failures.isEmpty(), 15000);
        QVERIFY2(page.failures.first().startsWith(QString::number(ORLO_CEF_FAILURE_LOAD) + ' ' + closing.url() + " net::ERR_"),
                 qPrintable(page.failures.first()));
        fixture.close(page);
    }

    // What chromium opens by itself: a popup without a host shows in its
    // opener's place and a self-close reports the way back; a window nobody
    // asked for closes; the process ends with its last page.
    void popupsSelfCloseAndUnaskedWindows()
    {
        if (!onDisplay("popupsSelfCloseAndUnaskedWindows"))
            return;
        Fixture fixture;
        QVERIFY(fixture.start());
        Page page;
        QVERIFY(fixture.open(page, fixture.site.url("/popup"), fixture.jar("a")));
        QTRY_COMPARE_WITH_TIMEOUT(page.title, QString("Opener"), 15000);
        // The page opens a window as a click of the user's would.
        page.call(fixture.module, 1, R"js({"id":1,"method":"Runtime.evaluate","params":{"expression":"window.open('/second')","userGesture":true}})js");
        QTRY_COMPARE_WITH_TIMEOUT(page.title, QString("Page second"), 15000);
        // A window chromium opens that no one asked for (as its Ctrl+N makes)
        // goes at once.
        QProcess::execute("/usr/lib/chromium/chromium", {"--user-data-dir=" + fixture.profile + "/identity-a", "--no-sandbox",
                                                          "--test-type", "--ozone-platform=x11", fixture.site.url("/unasked")});
        // It came (its page was asked for), and went.
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.site.requestsFor("/unasked").isEmpty(), 15000);
        QTest::qWait(1500);
        QCOMPARE(QProcess::execute("xdotool", {"search", "--onlyvisible", "--name", "Page unasked"}), 1);
        fixture.close(page);
        QVERIFY(page.closed);

        Page closer;
        QVERIFY(fixture.open(closer, fixture.site.url("/plain"), fixture.jar("a")));
        QTRY_COMPARE_WITH_TIMEOUT(closer.title, QString("Page plain"), 15000);
        // A script closes only a window whose history is one page long.
        closer.call(fixture.module, 1, R"({"id":1,"method":"Page.resetNavigationHistory","params":{}})");
        closer.evaluate(fixture.module, 2, "window.close()");
        QTRY_VERIFY_WITH_TIMEOUT(closer.closed, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(fixture.profile + "/identity-a/SingletonLock"), 10000);
    }
};

QTEST_MAIN(ChromiumBridgeTest)
#include "tst_ChromiumBridge.moc"
