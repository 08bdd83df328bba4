// What a panel frame shows, over a real environment wired as the application
// wires it: chat mode's transcript, a stopped agent's page read from its real
// transcript, the close menu, and every colour in the light and the dark
// theme (ORLO_SHOTS=<folder> saves what they look like).

#include "Orlo/App/FrameWiring.h"
#include "Orlo/Handoff/PanelCloseMenu.h"
#include "Orlo/UI/Frame/DormantPanelView.h"
#include "Orlo/UI/Frame/PanelContainer.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Frame/PanelHeader.h"
#include "Orlo/UI/Chrome/ModeSwitcher.h"
#include "Orlo/UI/Theme/ThemeApplier.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Indexing/TranscriptLocation.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloSessionUI/Sessions/SessionDetailView.h"
#include "OrloWebEngine/DocumentWebView.h"
#include "OrloShell/Handoff/HandoffAsker.h"
#include "Support/LiveThemeSwitch.h"
#include "Support/WebPage.h"
#include "Window/WindowFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

constexpr int patience = 15000;
const QString sessionId = QStringLiteral("0c5c0a47-5b4e-4a3c-9a53-3f1d2b7e9a10");

void saveShot(QWidget& widget, const QString& name)
{
    if (const QString shots = qEnvironmentVariable("ORLO_SHOTS"); !shots.isEmpty()) {
        QApplication::processEvents();
        widget.grab().save(shots + "/" + name + ".png");
    }
}

QByteArray line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject message(const QString& role, const QString& text, const QDateTime& at, const QString& cwd)
{
    const QJsonValue content = role == u"user"
        ? QJsonValue(text)
        : QJsonValue(QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}});
    return {{"type", role},
            {"sessionId", sessionId},
            {"cwd", cwd},
            {"timestamp", at.toString(Qt::ISODateWithMs)},
            {"message", QJsonObject{{"role", role}, {"content", content}}}};
}

double lightness(const QColor& colour) { return colour.toHsl().lightnessF(); }

} // namespace

class FrameViewsTest : public QObject {
    Q_OBJECT

    // A real environment with the frames the application makes over it, one
    // project with a Claude Code session that was asked for its hand-off note
    // before it stopped.
    struct Fixture {
        WindowFixture f;
        std::unique_ptr<PanelFrames> frames;
        Project project;
        QDateTime worked = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600);
        QDateTime lastWrite = QDateTime::currentDateTimeUtc().addSecs(-2 * 3600);

        Fixture()
        {
            frames.reset(FrameWiring::make(*f.env, f.env->viewState(), nullptr));
            const Space space = f.space(QStringLiteral("Work"));
            f.controller()->setActiveSpaceId(space.id);
            project = f.project(space.id, QStringLiteral("alpha"));
        }

        // The session's transcript as Claude Code writes it: the work, Orlo's
        // request for the note and the agent's answer, then a line of the
        // agent's own without a time; last written two hours ago.
        void writeTranscript()
        {
            const QString cwd = project.path;
            const QString folder = *TranscriptLocation::projectPath(AgentRegistry::claudeCode(), std::nullopt, cwd, f.home);
            const QString path = folder + QLatin1Char('/') + sessionId + QStringLiteral(".jsonl");
            writeFile(path, line(message("user", "Fix the login page", worked, cwd))
                                + line(message("assistant", "See [the notes](NOTES.md) first.", worked.addSecs(30), cwd))
                                + line(message("assistant", "The form posts now; the tests are next.", worked.addSecs(60), cwd))
                                + line(message("user", HandoffPrompt::text(), worked.addSecs(120), cwd))
                                + line(message("assistant", "Captured.", worked.addSecs(130), cwd))
                                + line(QJsonObject{{"type", "permission-mode"}, {"permissionMode", "default"},
                                                   {"sessionId", sessionId}}));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(lastWrite, QFileDevice::FileModificationTime));
            bool done = false;
            f.env->backfill([&] { done = true; });
            QTRY_VERIFY_WITH_TIMEOUT(done, patience);
        }

        // An agent panel on that session, stopped.
        Panel stoppedAgent()
        {
            const Panel panel = *f.controller()->resumePanel(project.id, sessionId, AgentID::claudeCode).value();
            if (!QTest::qWaitFor([&] { return f.controller()->controller(panel.id) != nullptr; }, patience))
                qFatal("the agent did not start");
            f.controller()->stopPanel(panel.id);
            if (!QTest::qWaitFor([&] { return f.controller()->controller(panel.id) == nullptr; }, patience))
                qFatal("the agent did not stop");
            return *f.controller()->panel(panel.id);
        }

        // The panel's frame, shown at 720 × 420.
        PanelContainer* shownFrame(const Panel& panel)
        {
            PanelContainer* frame = frames->frame(panel);
            frame->resize(720, 420);
            frame->show();
            return frame;
        }
    };

private slots:
    void cleanup()
    {
        ThemeApplier::apply(OrloTheme::white, GlassGraduation::tuned, {});
    }

    // The stopped panel's page says where the session left off in its own
    // words, not in Orlo's request for a note, and when its transcript was
    // last written, not when Orlo read it.
    void stoppedAgentPage()
    {
        Fixture x;
        x.writeTranscript();
        const Panel panel = x.stoppedAgent();
        PanelContainer* frame = x.shownFrame(panel);
        QTRY_COMPARE(frame->content(), PanelContainer::Content::dormant);
        DormantPanelView* page = frame->dormantView();
        QTRY_VERIFY_WITH_TIMEOUT(page->summary().has_value(), patience);
        QCOMPARE(page->summaryTexts(),
                 (QStringList{QStringLiteral("Fix the login page"), QStringLiteral("The form posts now; the tests are next.")}));
        QVERIFY2(qAbs(page->summary()->lastActivityAt.secsTo(x.lastWrite)) <= 2,
                 qPrintable(page->summary()->lastActivityAt.toString(Qt::ISODate)));
        saveShot(*frame, QStringLiteral("stopped-agent"));
    }

    // The age of a stopped panel's summary moves on while the page shows.
    void stoppedAgentPageAges()
    {
        Fixture x;
        x.lastWrite = QDateTime::currentDateTimeUtc().addSecs(-30);
        x.writeTranscript();
        const Panel panel = x.stoppedAgent();
        PanelContainer* frame = x.shownFrame(panel);
        QTRY_COMPARE(frame->content(), PanelContainer::Content::dormant);
        DormantPanelView* page = frame->dormantView();
        QTRY_VERIFY_WITH_TIMEOUT(page->summary().has_value(), patience);
        const QString first = page->leftOffText();
        QVERIFY2(first.contains(QStringLiteral("seconds ago")), qPrintable(first));
        QTRY_VERIFY2_WITH_TIMEOUT(page->leftOffText() != first, qPrintable(page->leftOffText()), 5000);
        QVERIFY2(page->leftOffText().contains(QStringLiteral("seconds ago")), qPrintable(page->leftOffText()));
    }

    // In chat mode a relative link in a message is read from the panel's
    // folder and goes where the terminal's links go (a document opens in the
    // reader beside the panel), where it did nothing and said nothing.
    void chatModeRelativeLinkOpens()
    {
        Fixture x;
        x.writeTranscript();
        const Panel panel = x.stoppedAgent();
        PanelContainer* frame = x.shownFrame(panel);
        QTRY_VERIFY(frame->header()->modeSwitcher() && frame->header()->modeSwitcher()->isVisible());
        QTest::mouseClick(frame->header()->modeSwitcher(), Qt::LeftButton);
        auto* chat = qobject_cast<SessionDetailView*>(frame->contentArea());
        QVERIFY(chat);
        QVERIFY(waitForScript(test::pageOf(chat->webView()),
                              QStringLiteral("document.querySelector('a[href=\"NOTES.md\"]') !== null"), patience));
        QSignalSpy opened(x.f.controller(), &WorkspaceController::linkOpened);
        QVERIFY(test::click(chat->webView(), QStringLiteral("a[href='NOTES.md']")));
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first().at(0).toString(), panel.id);
        QCOMPARE(opened.first().at(2).toString(), QDir(panel.cwd).filePath(QStringLiteral("NOTES.md")));
    }

    // Chat mode, chosen with the header's switch, shows the session's
    // transcript; the switch back shows the terminal's page again.
    void chatModeShowsTheTranscript()
    {
        Fixture x;
        x.writeTranscript();
        const Panel panel = x.stoppedAgent();
        PanelContainer* frame = x.shownFrame(panel);
        QTRY_VERIFY(frame->header()->modeSwitcher() && frame->header()->modeSwitcher()->isVisible());
        QTest::mouseClick(frame->header()->modeSwitcher(), Qt::LeftButton);
        QCOMPARE(x.f.env->viewState()->mode(panel.id), PanelMode::chat);
        QCOMPARE(frame->content(), PanelContainer::Content::chat);
        auto* chat = qobject_cast<SessionDetailView*>(frame->contentArea());
        QVERIFY(chat);
        QCOMPARE(chat->sessionId(), sessionId);
        QVERIFY(waitForScript(test::pageOf(chat->webView()),
                              QStringLiteral("document.body && document.body.innerText.indexOf('The form posts now') >= 0"),
                              patience));
        saveShot(*frame, QStringLiteral("chat-mode"));
        QTest::mouseClick(frame->header()->modeSwitcher(), Qt::LeftButton);
        QCOMPARE(frame->content(), PanelContainer::Content::dormant);
    }

    // Every row of the close menu shows its whole title and chord.
    void closeMenuFitsItsLabels()
    {
        Fixture x;
        x.writeTranscript();
        const Panel panel = x.stoppedAgent();
        PanelContainer* frame = x.shownFrame(panel);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QTest::mouseClick(frame->header()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(frame->header()->closeButton()->popup() && frame->header()->closeButton()->popup()->isVisible());
        QWidget* popup = frame->header()->closeButton()->popup();
        QStringList seen;
        for (QLabel* label : popup->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            seen << label->text();
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(label->contentsRect().width() >= needed,
                     qPrintable(QStringLiteral("\"%1\" has %2 of %3 pixels")
                                    .arg(label->text())
                                    .arg(label->contentsRect().width())
                                    .arg(needed)));
            QVERIFY2(popup->rect().contains(label->mapTo(popup, label->rect().bottomRight())), qPrintable(label->text()));
        }
        QVERIFY(seen.contains(QStringLiteral("Close without a note")));
        saveShot(*popup, QStringLiteral("close-menu"));
        popup->close();
    }

    // Light and dark: the header band is the terminal's background with the
    // title readable on it, and the stopped page's texts follow the theme
    // even when the page was made under the other one.
    void themesReachTheFrame()
    {
        Fixture x;
        x.writeTranscript();
        const Panel panel = x.stoppedAgent();
        PanelContainer* frame = x.shownFrame(panel);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QTRY_VERIFY_WITH_TIMEOUT(frame->dormantView()->summary().has_value(), patience);

        struct Case {
            OrloTheme theme;
            bool dark;
            QString name;
        };
        for (const Case& c : {Case{OrloTheme::dark, true, "dark"}, Case{OrloTheme::white, false, "light"},
                              Case{OrloTheme::dark, true, "dark again"}}) {
            ThemeApplier::apply(c.theme, GlassGraduation::tuned, {});
            QApplication::processEvents();
            QApplication::processEvents();
            PanelHeader* header = frame->header();
            const QImage band = header->grab().toImage();
            const QColor background = band.pixelColor(band.width() / 2, 1);
            QVERIFY2(c.dark ? lightness(background) < 0.3 : lightness(background) > 0.8,
                     qPrintable(c.name + " band " + background.name()));
            QLabel* title = nullptr;
            for (QLabel* label : header->findChildren<QLabel*>())
                if (label->text() == header->model().title)
                    title = label;
            QVERIFY(title);
            const double titleLightness = lightness(title->palette().color(QPalette::WindowText));
            QVERIFY2(qAbs(titleLightness - lightness(background)) > 0.5, qPrintable(c.name + " title"));

            DormantPanelView* page = frame->dormantView();
            const double pageLightness = lightness(page->palette().color(QPalette::Window));
            for (QLabel* label : page->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty())
                    continue;
                const QColor ink = label->palette().color(QPalette::WindowText);
                QVERIFY2(qAbs(lightness(ink) - pageLightness) > 0.4, qPrintable(c.name + ": " + label->text()));
                // Faint parts of a rich text are the same ink, lighter.
                if (label->textFormat() == Qt::RichText && label->text().contains(QStringLiteral("rgba(")))
                    QVERIFY2(label->text().contains(QStringLiteral("rgba(%1,%2,%3,").arg(ink.red()).arg(ink.green()).arg(ink.blue())),
                             qPrintable(c.name + ": " + label->text()));
            }
            saveShot(*frame, QStringLiteral("stopped-agent-") + QString(c.name).replace(' ', '-'));
        }
    }
    // A stopped panel's frame, open while the theme switches to Dark (and
    // back), looks as a frame made afresh in that theme: its header and the
    // page that says where the session left off.
    void aLiveThemeSwitchLooksAsAFreshFrame()
    {
        Fixture x;
        x.writeTranscript();
        const Panel panel = x.stoppedAgent();
        test::LiveThemeSwitch themes;
        std::vector<std::unique_ptr<PanelFrames>> made;
        const auto open = [&]() -> std::unique_ptr<QWidget> {
            made.emplace_back(FrameWiring::make(*x.f.env, x.f.env->viewState(), nullptr));
            std::unique_ptr<QWidget> frame(made.back()->frame(panel));
            auto* shown = static_cast<PanelContainer*>(frame.get());
            shown->resize(720, 420);
            shown->show();
            if (!QTest::qWaitForWindowExposed(shown)
                || !QTest::qWaitFor([&] { return shown->content() == PanelContainer::Content::dormant; }, patience)
                || !QTest::qWaitFor([&] { return shown->dormantView()->summary().has_value(); }, patience))
                return nullptr;
            return frame;
        };
        auto live = open();
        QVERIFY2(live, "the stopped page showed its summary");
        const QString differences = themes.differences(*live, open);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }
};

QTEST_MAIN(FrameViewsTest)
#include "tst_FrameViews.moc"
