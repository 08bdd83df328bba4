// Every kind of page in a workspace window of the application's composition
// on an X display (a private Xvfb), without a window manager and under
// openbox: the changes page's diff, a document beside the panels, a
// configuration file's preview and a past session's transcript. Once each page is shown its text is on the screen,
// read from the X server's own pixels, with no resize in between; in the
// Dark theme the pages are dark, those opened in it and the one shown when
// the theme switches.

#include "../UI/Window/WindowFixture.h"

#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloSessionUI/Sessions/SessionDetailView.h"
#include "OrloSessionUI/WebView/DocumentView.h"
#include "Orlo/App/EnvironmentWiring.h"
#include "Orlo/App/PageWiring.h"
#include "Orlo/UI/Documents/DocumentReaderPane.h"
#include "Orlo/UI/Memory/TranscriptViewerPanel.h"
#include "Orlo/UI/ProjectPages/ChangesPage.h"
#include "Orlo/UI/ProjectPages/ProjectConfigPanel.h"
#include "Orlo/UI/Theme/ThemeStore.h"
#include "Support/WebPage.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <functional>

using namespace orlo;
using namespace orlo::test;

namespace {

constexpr int patience = 30000;

// What a page shows on the screen: the share of its area in the colour most
// of it has (its background), how light that colour is, and how many pixels
// stand far apart from it (text).
struct OnScreen {
    int background = 0; // lightness, 0 to 255
    int ink = 0;
    QString describe() const { return QStringLiteral("background lightness %1, %2 text pixels").arg(background).arg(ink); }
};

OnScreen onScreen(QWidget* view)
{
    const QRect area(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QImage drawn =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < drawn.height(); y += 2) {
        for (int x = 0; x < drawn.width(); x += 2)
            ++counts[drawn.pixel(x, y) | 0xff000000u];
    }
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    OnScreen seen;
    seen.background = QColor(ground).lightness();
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            const int distance = std::abs(qRed(pixel) - qRed(ground)) + std::abs(qGreen(pixel) - qGreen(ground))
                + std::abs(qBlue(pixel) - qBlue(ground));
            seen.ink += distance > 300;
        }
    }
    return seen;
}

QString pageText(DocumentView* view)
{
    return evaluate(test::pageOf(view), QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}

// Whether the page shows the text, read from the page.
bool pageShows(DocumentView* view, const QString& text)
{
    return view && view->isVisible() && !view->isLoading() && pageText(view).contains(text);
}

// Whether openbox manages the display: it names its check window on the root.
bool windowManagerRuns()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    xprop.waitForFinished(5000);
    return xprop.readAllStandardOutput().contains("window id");
}

} // namespace

class PagesOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void pagesPaintAtOnce_data()
    {
        QTest::addColumn<bool>("openbox");
        QTest::newRow("bare X server") << false;
        QTest::newRow("openbox") << true;
    }

    void pagesPaintAtOnce()
    {
        QFETCH(bool, openbox);
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("pagesPaintAtOnce:") + QString::fromUtf8(QTest::currentDataTag()), &output,
                               240000, QSize(1280, 800)),
                     output.constData());
            return;
        }
        QProcess manager;
        if (openbox) {
            manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            QVERIFY2(manager.waitForStarted(), "openbox did not start");
            QVERIFY2(xdo::waitToSee(windowManagerRuns, patience), "openbox never took the display");
        }
        const auto stopManager = qScopeGuard([&] {
            manager.terminate();
            manager.waitForFinished(5000);
        });

        WindowFixture f;
        f.windows->services().pages = PageWiring::factory(*f.env);
        EnvironmentWiring::connect(*f.env, *f.windows);
        f.windows->themeStore()->setTheme(OrloTheme::white);
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("parser"));
        const QString root = project.path;
        writeFile(root + QStringLiteral("/CHANGED.txt"), "Changed line for the diff\n");
        writeFile(root + QStringLiteral("/PLAN.md"), "# Reading plan\n\nThe document beside the panels.\n");
        writeFile(root + QStringLiteral("/CLAUDE.md"), "# Agent notes\n\nThe configuration's preview.\n");
        const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-3600);
        QVERIFY(f.env->index()->upsertSession(QStringLiteral("s1"), root, at, std::nullopt, root, std::nullopt, std::nullopt));
        QVERIFY(f.env->index()->insertMessage(QStringLiteral("s1"), QStringLiteral("user"),
                                              QStringLiteral("Teach the parser about fences."), at));
        QVERIFY(f.env->index()->insertMessage(QStringLiteral("s1"), QStringLiteral("assistant"),
                                              QStringLiteral("The lexer reads fences now."), at));

        WorkspaceWindow* window = f.windows->openForProject(project.id);
        window->resize(1200, 740);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        PanelViewState* viewState = f.env->viewState();

        struct Kind {
            QString name;
            QString text; // what the page shows
            std::function<DocumentView*()> open; // opens it; the page's view once it is there
        };
        const QList<Kind> kinds{
            {QStringLiteral("diff"), QStringLiteral("Changed line for the diff"),
             [&]() -> DocumentView* {
                 viewState->openChanges(project.id);
                 ChangesPage* page = nullptr;
                 if (!QTest::qWaitFor([&] {
                         page = window->findChild<ChangesPage*>();
                         return page && !page->facts().statuses.value(root).isEmpty();
                     }, patience))
                     return nullptr;
                 const WorkingTreeStatus status = page->facts().statuses.value(root);
                 page->select(root, status.unstaged.isEmpty() ? status.staged.first() : status.unstaged.first());
                 return page->diffView();
             }},
            {QStringLiteral("document"), QStringLiteral("The document beside the panels."),
             [&]() -> DocumentView* {
                 viewState->openDocument(QUrl::fromLocalFile(root + QStringLiteral("/PLAN.md")), std::nullopt, project.id,
                                         std::nullopt);
                 DocumentReaderPane* reader = nullptr;
                 if (!QTest::qWaitFor([&] { return (reader = window->findChild<DocumentReaderPane*>()); }, patience))
                     return nullptr;
                 return reader->webView();
             }},
            {QStringLiteral("configuration"), QStringLiteral("The configuration's preview."),
             [&]() -> DocumentView* {
                 viewState->openConfig(project.id);
                 ProjectConfigPanel* page = nullptr;
                 if (!QTest::qWaitFor([&] { return (page = window->findChild<ProjectConfigPanel*>()) && page->config(); }, patience))
                     return nullptr;
                 page->setTab(ProjectConfigPanel::Tab::files);
                 viewState->setConfigSelection(root + QStringLiteral("/CLAUDE.md"), project.id);
                 return page->previewView();
             }},
            {QStringLiteral("transcript"), QStringLiteral("The lexer reads fences now."),
             [&]() -> DocumentView* {
                 HistoryRow row;
                 row.sessionId = QStringLiteral("s1");
                 row.title = QStringLiteral("Teach the parser about fences.");
                 row.lastActivityAt = at;
                 viewState->openTranscript(row, project.id);
                 SessionDetailView* chat = nullptr;
                 if (!QTest::qWaitFor([&] { return (chat = window->findChild<SessionDetailView*>()) && chat->isVisible(); }, patience))
                     return nullptr;
                 return chat->webView();
             }},
        };

        // A page shown, then looked at on the screen for a while without
        // anything else happening to the window.
        const auto shows = [&](const Kind& kind, DocumentView* view, bool dark) {
            QVERIFY2(view, qPrintable(kind.name + QStringLiteral(": the page never came")));
            QVERIFY2(xdo::waitToSee([&] { return pageShows(view, kind.text); }, patience),
                     qPrintable(kind.name + QStringLiteral(": the page never loaded: ") + pageText(view)));
            OnScreen seen;
            const bool drawn = xdo::waitToSee([&] {
                seen = onScreen(view);
                return seen.ink > 30 && (dark ? seen.background < 80 : seen.background > 200);
            }, 5000);
            xdo::snapshot(QStringLiteral("page-") + kind.name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
            QVERIFY2(drawn, qPrintable(kind.name + QStringLiteral(" is not on screen in the ")
                                       + (dark ? QStringLiteral("dark") : QStringLiteral("light")) + QStringLiteral(" theme: ")
                                       + seen.describe()));
        };

        DocumentView* last = nullptr;
        for (const Kind& kind : kinds) {
            last = kind.open();
            shows(kind, last, false);
            if (QTest::currentTestFailed())
                return;
        }
        // The page shown takes the theme as it switches; pages opened in it
        // come dark.
        f.windows->themeStore()->setTheme(OrloTheme::dark);
        shows(kinds.last(), last, true);
        for (const Kind& kind : kinds) {
            if (QTest::currentTestFailed())
                return;
            shows(kind, kind.open(), true);
        }
    }
};

QTEST_MAIN(PagesOnDisplayTest)
#include "tst_PagesOnDisplay.moc"
