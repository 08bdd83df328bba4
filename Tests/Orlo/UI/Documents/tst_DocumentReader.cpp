// The document reader beside the panels, with the real web engine and real
// files: loaded, changed on disk (sed -i), deleted and restored, unreadable;
// overtaken loads never apply; and where its links lead.

#include "OrloCore/Documents/DocumentFileWatcher.h"
#include "OrloWebEngine/DocumentWebView.h"
#include "Orlo/UI/Documents/DocumentReaderModel.h"
#include "Orlo/UI/Documents/DocumentReaderPane.h"
#include "Support/TestSupport.h"
#include "Support/WebPage.h"

#include "OrloShell/Terminal/DesktopAppearance.h"
#include "Orlo/UI/Theme/ThemeApplier.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

// Milliseconds, and an upper limit only: the polling macros go on as soon as their condition
// holds, so a generous value costs time just when a check is about to fail.
constexpr int patience = 15000;

// Both appearances: the application's palette and the terminal colours the
// page is painted on.
void render(QWidget& widget, const QString& name)
{
    // Pictures are made on request. Without the variable the function returns before it touches
    // the palette or the appearance, so an ordinary run keeps its colours and skips the waits.
    if (!qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        return;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(ThemeApplier::palette(dark));
        DesktopAppearance::instance()->setOverride(dark ? Appearance::dark : Appearance::light);
        widget.update();
        QTest::qWait(400); // the page paints
        widget.grab().save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + name + (dark ? "-dark" : "-light") + ".png");
    }
    // The palette and the override belong to the whole process, so the dark setting of the last
    // round must not carry over into the checks that follow.
    QApplication::setPalette(ThemeApplier::palette(false));
    DesktopAppearance::instance()->setOverride(std::nullopt);
}

// The text of the shown page's body.
QString pageText(DocumentView* view)
{
    // A page that is still loading may have no body yet. The script then gives an empty string
    // instead of an error, so a polling caller simply tries again.
    return evaluate(test::pageOf(view), QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}

} // namespace

// The first two tests drive a whole pane with files in a temporary folder. The third drives the
// model alone, with a loader of its own, so that it can decide when a load ends.
class DocumentReaderTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheFileOnDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plan.md"));
        writeFile(path, "# Plan\n\nFirst draft.\n");
        QList<QString> opened;
        DocumentReaderPane pane(QUrl::fromLocalFile(path), {{}, [&](const QUrl& u) { opened.append(u.toLocalFile()); }, {}, {}, {}});
        pane.resize(720, 480);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // The header holds the file's name, then the name of its folder, which is read from the
        // temporary folder because it differs in each run.
        QCOMPARE(pane.headerTexts(), (QStringList{"plan.md", QFileInfo(dir.path()).fileName()}));
        // The third callback is left empty above, and so there is no button back to the panels.
        // linksLeadWhereTheyShould passes one and finds the button.
        QVERIFY(!pane.findChild<QToolButton*>("backToPanels"));
        // The page loads asynchronously, so its text is asked for again at each attempt until the
        // sentence appears.
        QTRY_VERIFY_WITH_TIMEOUT(pageText(pane.webView()).contains("First draft."), patience);
        render(pane, "reader-loaded");

        // sed -i replaces the file: the page follows.
        QProcess sed;
        // A new file takes the old one's place under the same name. A watch tied to the original
        // file alone would miss this change.
        sed.start(QStringLiteral("sed"), {"-i", "s/First draft/Second draft/", path});
        QVERIFY(sed.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(pageText(pane.webView()).contains("Second draft."), patience);

        // Deleted, then restored.
        QVERIFY(QFile::remove(path));
        QTRY_COMPARE_WITH_TIMEOUT(pane.message(), QStringLiteral("This file was moved or deleted."), patience);
        render(pane, "reader-missing");
        writeFile(path, "# Plan\n\nBack again.\n");
        // Both halves are polled together, because the message and the page's text need not change
        // at the same moment.
        QTRY_VERIFY_WITH_TIMEOUT(pane.message().isEmpty() && pageText(pane.webView()).contains("Back again."), patience);

        // Grown beyond the limit: unreadable.
        writeFile(path, QByteArray(DocumentReaderState::maxBytes + 1, 'a'));
        // The content is plain ASCII and therefore valid UTF-8, so the one byte above maxBytes is
        // what brings up the message.
        QTRY_COMPARE_WITH_TIMEOUT(pane.message(),
                                  QStringLiteral("plan.md can't be shown: it isn't UTF-8 text, 2 MB or smaller."), patience);
        render(pane, "reader-unreadable");
    }

    void linksLeadWhereTheyShould()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        const QString path = dir.filePath(QStringLiteral("README.md"));
        writeFile(path, "# Top\n\n[next](other.md) [code](main.cpp) [tool](run.sh) [gone](missing.md) [big](big.md) "
                        "[folder](sub) [top](#top)\n");
        writeFile(dir.filePath("other.md"), "# Other\n");
        writeFile(dir.filePath("main.cpp"), "int main() {}\n");
        writeFile(dir.filePath("run.sh"), "#!/bin/sh\ntouch ran\n");
        // The executable bit makes this a file that could be started, yet its link must end in the
        // revealed list like that of the source file.
        QFile::setPermissions(dir.filePath("run.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A Markdown name is not enough to be opened: one byte above the limit sends the link to
        // the revealed list.
        writeFile(dir.filePath("big.md"), QByteArray(DocumentReaderState::maxBytes + 1, 'a'));
        QStringList opened;
        QStringList revealed;
        // The second callback collects what is opened and the fourth what is revealed. File names
        // alone are kept, since the folder's path changes with each run.
        DocumentReaderPane pane(QUrl::fromLocalFile(path),
                                {{}, [&](const QUrl& u) { opened.append(QFileInfo(u.toLocalFile()).fileName()); }, [] {},
                                 [&](const QUrl& u) { revealed.append(QFileInfo(u.toLocalFile()).fileName()); }, {}});
        QVERIFY(pane.findChild<QToolButton*>("backToPanels"));
        // Stands in for a click in the page by handing the link's URL straight to the pane, which
        // therefore needs no window and no loaded page. The result says whether the pane dealt
        // with the link.
        const auto click = [&](const QString& relative) { return pane.handleFileLink(QUrl::fromLocalFile(dir.filePath(relative))); };
        QVERIFY(click("other.md"));
        QVERIFY(click("main.cpp"));
        QVERIFY(click("run.sh"));
        QVERIFY(click("big.md"));
        QVERIFY(click("sub"));
        QVERIFY(!click("missing.md"));
        // A fragment on the document's own path is a jump inside the page, which the pane declines
        // although the file exists.
        QUrl anchor = QUrl::fromLocalFile(path);
        anchor.setFragment("top");
        QVERIFY(!pane.handleFileLink(anchor));
        QVERIFY(!pane.handleFileLink(QUrl("https://example.com/")));
        // Both lists are compared whole and in the order of the clicks, which also shows that the
        // missing file, the anchor and the web address reached neither callback.
        QCOMPARE(opened, QStringList{"other.md"});
        QCOMPARE(revealed, (QStringList{"main.cpp", "run.sh", "big.md", "sub"}));
        QVERIFY(!QFileInfo::exists(dir.filePath("ran")));
    }

    // A load overtaken by a later one never applies, whichever ends first.
    void laterLoadWins()
    {
        // Starts with nothing to acquire, so the loader's second call blocks until the test
        // releases it.
        QSemaphore first;
        // Atomic because the loader counts on another thread: the test goes on running while a
        // call is held.
        QAtomicInt calls = 0;
        DocumentReaderModel model([&](const QString& path) {
            if (++calls == 2)
                first.acquire(); // the first reload waits
            return std::pair{DocumentReaderState::loaded(path + QString::number(calls.loadRelaxed())), std::optional<QString>("page")};
        });
        QTemporaryDir dir;
        const QString path = dir.filePath("doc.md");
        writeFile(path, "x");
        // A failed check never leaves a load blocked behind.
        const auto releaseAll = qScopeGuard([&] { first.release(4); });
        model.show(path);
        // The first load has to be applied before the reload, so that the reload is call 2, the
        // one that the loader holds.
        QTRY_VERIFY(model.state().has_value());
        model.reload(); // call 2: held
        // Call 2 must be inside the loader before another reload is asked for. Otherwise the newer
        // load could be the one that is held.
        QTRY_COMPARE(calls.loadRelaxed(), 2);
        model.reload(); // call 3: applies
        QTRY_COMPARE(model.state()->markdown, path + "3");
        first.release();
        QTest::qWait(200);
        QCOMPARE(model.state()->markdown, path + "3");
        // Showing the same path while watched does nothing; stop keeps the page.
        const quint64 generation = model.generation();
        model.show(path);
        QCOMPARE(model.generation(), generation);
        model.stop();
        QVERIFY(model.state().has_value());
        QVERIFY(!model.watcher());
    }
};

// The pane is a widget and render sets the application's palette, so this needs the full
// application object that the macro creates, not a bare core one.
QTEST_MAIN(DocumentReaderTest)
#include "tst_DocumentReader.moc"
