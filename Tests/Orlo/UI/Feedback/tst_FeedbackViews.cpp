#include "../Window/WindowFixture.h"
#include "Support/IssueTrackerStandIn.h"
#include "Support/LiveThemeSwitch.h"

#include "Orlo/App/AppChrome.h"
#include "Orlo/App/QuitController.h"
#include "Orlo/Environment/FeedbackServices.h"
#include "Orlo/UI/Feedback/AppDiagnostics.h"
#include "Orlo/UI/Feedback/DiagnosticExportSection.h"
#include "Orlo/UI/Feedback/DiagnosticPreview.h"
#include "Orlo/UI/Feedback/FeedbackSheet.h"
#include "Orlo/UI/Theme/ThemeApplier.h"
#include "Orlo/UI/Window/WindowSheets.h"
#include "OrloCore/Feedback/FeedbackTokenStore.h"
#include "OrloShell/Feedback/FeedbackModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

FeedbackEndpoints endpoints(const QString& origin = QStringLiteral("https://github.example"))
{
    return {origin, origin, QStringLiteral("o/r"), QStringLiteral("Iv1.standin"), QStringLiteral("help@orlo.example"), {}, {}};
}

// A sheet over an in-memory tracker; the model's waits are immediate.
struct SheetWorld {
    std::shared_ptr<FakeFeedbackBackend> backend = std::make_shared<FakeFeedbackBackend>();
    std::shared_ptr<InMemoryFeedbackTokenStore> tokens = std::make_shared<InMemoryFeedbackTokenStore>();
    QNetworkAccessManager client;
    QList<QUrl> opened;
    QString report = QStringLiteral("# Orlo diagnostic report\n\n## App\nwindows: 1\n");
    std::unique_ptr<FeedbackSheet> sheet;

    explicit SheetWorld(FeedbackKind kind = FeedbackKind::bug)
    {
        sheet = std::make_unique<FeedbackSheet>(FeedbackSheet::Services{
            [this, kind](QObject* parent) {
                return new FeedbackModel(kind,
                                         {backend, tokens, FeedbackDestination(endpoints()),
                                          [this](const QUrl& url) { opened.append(url); }, FeedbackClock::system()},
                                         FeedbackPrefill::environment(QStringLiteral("0.1.0"), std::nullopt, QStringLiteral("Debian")),
                                         parent);
            },
            [this] {
                class Fixed : public DiagnosticContributor {
                public:
                    QString section() const override { return QStringLiteral("App"); }
                    Result<QMap<QString, QString>> redactedFacts() const override { return QMap<QString, QString>{{"windows", "1"}}; }
                };
                return DiagnosticContributorList{std::make_shared<Fixed>()};
            },
            DeviceFlowPoller(QStringLiteral("Iv1.standin"), QUrl(QStringLiteral("https://github.example")), &client),
            FeedbackDestination(endpoints()), [this](const QUrl& url) { opened.append(url); }});
    }
    FeedbackModel* model() const { return sheet->model(); }
    template <class T>
    T* find(const QString& name) const
    {
        return sheet->findChild<T*>(name);
    }
    void fill()
    {
        QTest::keyClicks(find<QLineEdit>(QStringLiteral("feedbackTitle")), QStringLiteral("Crash on start"));
        find<QPlainTextEdit>(QStringLiteral("feedbackField-description"))->setPlainText(QStringLiteral("It crashed."));
    }
};

// Renders a widget into $ORLO_RENDER_DIR, once in the light and once in the
// dark palette, to look at.
void render(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORLO_RENDER_DIR");
    if (folder.isEmpty())
        return;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(ThemeApplier::palette(dark));
        widget->adjustSize();
        QApplication::processEvents();
        widget->grab().save(folder + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")) + QStringLiteral(".png"));
    }
    QApplication::setPalette(ThemeApplier::palette(false));
}

} // namespace

class FeedbackViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The sheet, filled in and open while the theme switches to Dark (and
    // back), looks as one made afresh in that theme: its links too.
    void aLiveThemeSwitchLooksAsAFreshSheet()
    {
        test::LiveThemeSwitch themes;
        std::vector<std::unique_ptr<SheetWorld>> worlds;
        const auto open = [&]() -> std::unique_ptr<QWidget> {
            worlds.push_back(std::make_unique<SheetWorld>());
            SheetWorld& world = *worlds.back();
            world.sheet->resize(560, 640);
            world.sheet->show();
            if (!QTest::qWaitForWindowExposed(world.sheet.get()))
                return nullptr;
            world.fill();
            return std::move(world.sheet);
        };
        auto live = open();
        QVERIFY2(live, "the sheet showed");
        const QString differences = themes.differences(*live, open);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    void formFollowsTheDraft()
    {
        SheetWorld world;
        world.sheet->show();
        auto* submit = world.find<QPushButton>(QStringLiteral("feedbackSubmit"));
        auto* review = world.find<QPushButton>(QStringLiteral("feedbackReview"));
        QVERIFY(!submit->isEnabled());
        QVERIFY(review->isHidden());
        QVERIFY(!submit->isDefault() && !submit->autoDefault());
        // The pre-filled answers show; a picker starts at "Choose…".
        QCOMPARE(world.find<QPlainTextEdit>(QStringLiteral("feedbackField-version"))->toPlainText(), QStringLiteral("0.1.0"));
        auto* agent = world.find<QComboBox>(QStringLiteral("feedbackField-agent"));
        QCOMPARE(agent->currentText(), QStringLiteral("Choose\u2026"));
        agent->setCurrentIndex(2);
        QCOMPARE(world.model()->draft().value(QStringLiteral("agent")), std::optional<QString>(QStringLiteral("Codex")));
        render(world.sheet.get(), QStringLiteral("feedback-bug-empty"));
        world.fill();
        QVERIFY(submit->isEnabled());

        // The report: attached only while the toggle is on, previewed exactly.
        world.find<QCheckBox>(QStringLiteral("feedbackAttach"))->setChecked(true);
        QVERIFY(!review->isHidden());
        const QString attached = world.model()->diagnostics().value_or(QString());
        QVERIFY(attached.startsWith(QStringLiteral("# Orlo diagnostic report")));
        review->click();
        auto* preview = world.sheet->findChild<DiagnosticPreview*>();
        QVERIFY(preview);
        QCOMPARE(preview->findChild<QPlainTextEdit*>(QStringLiteral("diagnosticText"))->toPlainText(), attached);
        render(preview, QStringLiteral("feedback-preview"));
        preview->accept();
        world.find<QCheckBox>(QStringLiteral("feedbackAttach"))->setChecked(false);
        QVERIFY(!world.model()->diagnostics());
        QVERIFY(review->isHidden());
        render(world.sheet.get(), QStringLiteral("feedback-bug-filled"));
        SheetWorld feature(FeedbackKind::feature);
        render(feature.sheet.get(), QStringLiteral("feedback-feature"));
    }

    void similarIssuesAfterAPause()
    {
        SheetWorld world;
        world.tokens->token = QStringLiteral("gho_ok");
        world.backend->searchResults = {{3, QStringLiteral("Crash on start when the support folder is a very long path that does not fit"),
                                         QUrl(QStringLiteral("https://github.example/o/r/issues/3")), false},
                                        {4, QStringLiteral("Crash"), QUrl(QStringLiteral("http://elsewhere.example/x")), true}};
        world.sheet->show();
        auto* title = world.find<QLineEdit>(QStringLiteral("feedbackTitle"));
        for (const QChar letter : QStringLiteral("Crash")) {
            QTest::keyClicks(title, QString(letter));
            QTest::qWait(100);
        }
        QCOMPARE(world.backend->searches, 0);
        QTRY_COMPARE_WITH_TIMEOUT(world.backend->searches, 1, 2000);
        QTest::qWait(500);
        QCOMPARE(world.backend->searches, 1);
        auto* box = world.find<QWidget>(QStringLiteral("feedbackSimilar"));
        QVERIFY(!box->isHidden());
        render(world.sheet.get(), QStringLiteral("feedback-similar"));
        // A row opens its issue; an insecure address opens the repository.
        QList<QPushButton*> rows = box->findChildren<QPushButton*>();
        QCOMPARE(rows.size(), 2);
        rows[0]->click();
        rows[1]->click();
        QCOMPARE(world.opened, (QList<QUrl>{QUrl(QStringLiteral("https://github.example/o/r/issues/3")),
                                           QUrl(QStringLiteral("https://github.example/o/r"))}));
        // A title cut below four characters hides the box again.
        title->setText(QString());
        QTest::keyClicks(title, QStringLiteral("ab "));
        QTRY_VERIFY_WITH_TIMEOUT(box->isHidden(), 2000);
    }

    void statusLineFollowsThePhase()
    {
        SheetWorld world;
        world.sheet->show();
        world.fill();
        world.model()->setPhase(FeedbackPhase::Authorizing{QStringLiteral("WDJB-MJHT"), QUrl(QStringLiteral("https://github.example/login/device"))});
        QCOMPARE(world.find<QLabel>(QStringLiteral("feedbackUserCode"))->text(), QStringLiteral("WDJB-MJHT"));
        QVERIFY(!world.find<QPushButton>(QStringLiteral("feedbackSubmit"))->isEnabled());
        render(world.sheet.get(), QStringLiteral("feedback-code"));
        world.model()->setPhase(FeedbackPhase::Submitting{});
        QVERIFY(!world.find<QWidget>(QStringLiteral("feedbackProgress"))->isHidden());
        world.model()->setPhase(FeedbackPhase::Failed{QStringLiteral("Couldn't reach GitHub."), false});
        auto* failure = world.find<QWidget>(QStringLiteral("feedbackFailure"));
        QVERIFY(!failure->isHidden());
        const auto links = [failure] {
            QStringList shown;
            for (QPushButton* button : failure->findChildren<QPushButton*>()) {
                if (!button->isHidden())
                    shown.append(button->text());
            }
            return shown;
        };
        QCOMPARE(links(), (QStringList{"Try again", "Email support \u2192"}));
        world.model()->setPhase(FeedbackPhase::Failed{QStringLiteral("Couldn't reach GitHub."), true});
        QCOMPARE(links(), (QStringList{"Try again", "File in browser instead \u2192", "Email support \u2192"}));
        render(world.sheet.get(), QStringLiteral("feedback-failure"));
        world.find<QPushButton>(QStringLiteral("feedbackTryAgain"))->click();
        QVERIFY(std::holds_alternative<FeedbackPhase::Editing>(world.model()->phase()));
        QCOMPARE(world.model()->draft().title, QStringLiteral("Crash on start"));
        QVERIFY(world.find<QPushButton>(QStringLiteral("feedbackSubmit"))->isEnabled());

        // Filed: the confirmation replaces the form; Return closes the sheet.
        world.tokens->token = QStringLiteral("gho_ok");
        world.find<QPushButton>(QStringLiteral("feedbackSubmit"))->click();
        QTRY_VERIFY(std::holds_alternative<FeedbackPhase::Submitted>(world.model()->phase()));
        auto* link = world.find<QPushButton>(QStringLiteral("feedbackIssueLink"));
        QCOMPARE(link->text(), QStringLiteral("Open #1 on GitHub \u2192"));
        render(world.sheet.get(), QStringLiteral("feedback-confirmation"));
        QSignalSpy closed(world.sheet.get(), &QDialog::finished);
        QTest::keyClick(world.find<QPushButton>(QStringLiteral("feedbackDone")), Qt::Key_Return);
        QCOMPARE(closed.size(), 1);
    }

    void reportHoldsNothingPrivate()
    {
        qputenv("ORLO_TEST_SECRET", "sk-ant-api03-environmentsecret0123456789");
        WindowFixture f;
        const Space work = f.space(QStringLiteral("Work"));
        const Project project = f.project(work.id, QStringLiteral("client-secret-project"));
        Space edited = f.controller()->workspace().spaces.value(0);
        edited.envVars.insert(QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("sk-ant-api03-spacesecret0123456789"));
        edited.launchOverrides.insert(AgentID::claudeCode, QStringLiteral("/home/ann/bin/claude --token ghp_overrideSecret0123456789abcd"));
        const Result<Identity> identity = f.controller()->addIdentity(QStringLiteral("ann.smith@example.com"));
        QVERIFY(identity.ok());
        edited.identityId = identity->id;
        f.controller()->updateSpace(edited);
        f.shell(project.id);
        const QString report = DiagnosticAssembler::assemble(WindowSheets::diagnosticContributors(*f.windows)).rendered();
        QVERIFY(report.contains(QStringLiteral("panels: 1")));
        QVERIFY(report.contains(QStringLiteral("identities: 1")));
        for (const QString& secret : {QStringLiteral("spacesecret"), QStringLiteral("environmentsecret"), QStringLiteral("overrideSecret"),
                                      QStringLiteral("ann.smith"), QStringLiteral("client-secret-project"), f.home, f.repo,
                                      QStringLiteral("/home/"), QStringLiteral("Work")})
            QVERIFY2(!report.contains(secret), qPrintable(secret + QStringLiteral(" in:\n") + report));
        for (const QString& forbidden : DiagnosticRedactor::forbiddenSubstrings(QDir::homePath()))
            QVERIFY2(!report.contains(forbidden), qPrintable(forbidden));
    }

    void exportWritesUnderAFreeName()
    {
        QTemporaryDir dir;
        QStringList revealed;
        const QDateTime now(QDate(2025, 5, 7), QTime(14, 3, 9), QTimeZone::utc());
        // A home without Downloads yet: the folder is made.
        QString folder = dir.filePath(QStringLiteral("Downloads"));
        DiagnosticExportSection section({[] { return DiagnosticContributorList{std::make_shared<CoreDiagnostics>(3)}; },
                                         [&folder] { return folder; },
                                         [now] { return now; },
                                         [&revealed](const QString& path) { revealed.append(path); },
                                         nullptr});
        section.show();
        QVERIFY(!section.findChild<QCheckBox*>(QStringLiteral("shareUsageCounts")));
        auto* button = section.findChild<QPushButton*>(QStringLiteral("exportDiagnostics"));
        button->click();
        button->click();
        QCOMPARE(revealed, (QStringList{folder + QStringLiteral("/orlo-diagnostic-2025-05-07-140309.txt"),
                                        folder + QStringLiteral("/orlo-diagnostic-2025-05-07-140309-2.txt")}));
        QVERIFY(readFile(revealed[1]).contains("sessions.indexed: 3"));
        // The section names the file, whatever the file manager shows.
        auto* saved = section.findChild<QLabel*>(QStringLiteral("exportSaved"));
        QVERIFY(saved && !saved->isHidden());
        QCOMPARE(saved->text(), QStringLiteral("Saved as ") + revealed[1]);
        // A Downloads that is a file: the orange line, nothing revealed.
        folder = dir.filePath(QStringLiteral("plain-file"));
        writeFile(folder, "x");
        button->click();
        QVERIFY(!section.findChild<QLabel*>(QStringLiteral("exportFailure"))->isHidden());
        QVERIFY(saved->isHidden());
        QCOMPARE(revealed.size(), 2);
        render(&section, QStringLiteral("feedback-export-section"));
        QCOMPARE(DiagnosticExport::filename(QDateTime(QDate(2025, 5, 7), QTime(23, 30), QTimeZone(-5 * 3600))),
                 QStringLiteral("orlo-diagnostic-2025-05-08-043000.txt"));
    }

    // A user files a bug from the window's Help menu, signing in on first use.
    void reportABugFromTheHelpMenu()
    {
        IssueTrackerStandIn tracker;
        QVERIFY(tracker.start());
        tracker.interval = 1;
        tracker.verificationUri = QStringLiteral("https://github.example/login/device");
        tracker.pollAnswers = {QStringLiteral("authorization_pending"), QStringLiteral("token:gho_from_window")};
        auto tokens = std::make_shared<InMemoryFeedbackTokenStore>();
        QList<QUrl> opened;
        WindowServices services;
        services.openUrl = [&opened](const QUrl& url) { opened.append(url); };
        WindowFixture f(services, false, [&](AppEnvironment::Services& s) {
            QVariantMap info{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("0.1.0")}};
            info.insert(FeedbackEndpoints::webOriginKey, tracker.origin());
            info.insert(FeedbackEndpoints::apiOriginKey, tracker.origin());
            info.insert(FeedbackEndpoints::repositoryKey, QStringLiteral("o/r"));
            info.insert(FeedbackEndpoints::clientIdKey, QStringLiteral("Iv1.standin"));
            s.buildInfo = info;
            s.feedbackTokens = tokens;
        });
        QuitController quit;
        AppChrome chrome(*f.env, *f.windows, quit, [] {});
        WorkspaceWindow* window = f.windows->open(WindowLaunchSpec{});
        QVERIFY(window);
        QAction* report = nullptr;
        for (QAction* top : window->findChild<QMenuBar*>()->actions()) {
            for (QAction* item : top->menu() ? top->menu()->actions() : QList<QAction*>()) {
                if (item->text().startsWith(QStringLiteral("Report a Bug")))
                    report = item;
            }
        }
        QVERIFY(report);
        QVERIFY(report->isEnabled());
        for (int round = 1; round <= 2; ++round) {
            report->trigger();
            FeedbackSheet* sheet = nullptr;
            QTRY_VERIFY((sheet = qobject_cast<FeedbackSheet*>(window->sheets()->surface(QStringLiteral("feedback")))));
            QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("feedbackTitle")), QStringLiteral("Crash on start"));
            sheet->findChild<QPlainTextEdit*>(QStringLiteral("feedbackField-description"))->setPlainText(QStringLiteral("It crashed."));
            sheet->findChild<QCheckBox*>(QStringLiteral("feedbackAttach"))->setChecked(true);
            const QString previewed = sheet->model()->diagnostics().value_or(QString());
            sheet->findChild<QPushButton*>(QStringLiteral("feedbackSubmit"))->click();
            if (round == 1) {
                QTRY_VERIFY_WITH_TIMEOUT(!sheet->findChild<QWidget*>(QStringLiteral("feedbackPrompt"))->isHidden(), 10000);
                QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("feedbackUserCode"))->text(), tracker.userCode);
                QCOMPARE(opened.value(0), QUrl(QStringLiteral("https://github.example/login/device")));
                saveSnapshot(window, QStringLiteral("feedback-window-code"));
            }
            QTRY_VERIFY_WITH_TIMEOUT(sheet->findChild<QPushButton*>(QStringLiteral("feedbackIssueLink")), 15000);
            QCOMPARE(sheet->findChild<QPushButton*>(QStringLiteral("feedbackIssueLink"))->text(),
                     QStringLiteral("Open #%1 on GitHub \u2192").arg(round));
            const auto comment = tracker.requestsTo(QStringLiteral("/repos/o/r/issues/%1/comments").arg(round).toUtf8());
            QCOMPARE(comment.size(), 1);
            QVERIFY(QString::fromUtf8(comment[0].body).contains(QStringLiteral("# Orlo diagnostic report")));
            QCOMPARE(QJsonDocument::fromJson(comment[0].body).object().value(QStringLiteral("body")).toString(),
                     QStringLiteral("<details><summary>Diagnostic report</summary>\n\n```\n") + previewed
                         + QStringLiteral("\n```\n\n</details>"));
            sheet->findChild<QPushButton*>(QStringLiteral("feedbackDone"))->click();
            QTRY_VERIFY(!window->sheets()->surface(QStringLiteral("feedback")));
        }
        // The second report needed no sign-in.
        QCOMPARE(tracker.requestsTo("/login/device/code").size(), 1);
        QCOMPARE(tokens->token, std::optional<QString>(QStringLiteral("gho_from_window")));
    }

    // A keyring that answers after a while and keeps nothing it is given:
    // two presses of Submit a moment apart file one issue, and the
    // confirmation says the token was not kept.
    void oneReportPerFiling()
    {
        class SlowKeyring : public FeedbackTokenStore {
        public:
            std::optional<QString> token;
            void load(std::function<void(std::optional<QString>)> done) override
            {
                QTimer::singleShot(50, [this, done] { done(token); });
            }
            void save(const QString& value, std::function<void(bool)> done) override
            {
                token = value;
                QTimer::singleShot(50, [done] { done(false); });
            }
            void clear(std::function<void()> done) override
            {
                token.reset();
                done();
            }
        };
        IssueTrackerStandIn tracker;
        QVERIFY(tracker.start());
        tracker.interval = 1;
        tracker.verificationUri = QStringLiteral("https://github.example/login/device");
        tracker.pollAnswers = {QStringLiteral("token:gho_fresh")};
        auto keyring = std::make_shared<SlowKeyring>();
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        QVariantMap info{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("0.1.0")}};
        info.insert(FeedbackEndpoints::webOriginKey, tracker.origin());
        info.insert(FeedbackEndpoints::apiOriginKey, tracker.origin());
        info.insert(FeedbackEndpoints::repositoryKey, QStringLiteral("o/r"));
        info.insert(FeedbackEndpoints::clientIdKey, QStringLiteral("Iv1.standin"));
        FeedbackServices services(info, &settings, std::nullopt, keyring);
        for (const bool stored : {true, false}) {
            keyring->token = stored ? std::optional<QString>(QStringLiteral("gho_stored")) : std::nullopt;
            const qsizetype filedBefore = tracker.requestsTo("/repos/o/r/issues").size();
            FeedbackSheet sheet(FeedbackSheet::Services{
                [&](QObject* parent) { return services.makeModel(FeedbackKind::bug, [](const QUrl&) {}, parent); },
                [] { return DiagnosticContributorList{}; }, services.poller(), services.destination(), [](const QUrl&) {}});
            sheet.show();
            QTest::keyClicks(sheet.findChild<QLineEdit*>(QStringLiteral("feedbackTitle")), QStringLiteral("Crash on start"));
            sheet.findChild<QPlainTextEdit*>(QStringLiteral("feedbackField-description"))->setPlainText(QStringLiteral("It crashed."));
            auto* submit = sheet.findChild<QPushButton*>(QStringLiteral("feedbackSubmit"));
            emit submit->clicked();
            QTest::qWait(1);
            QVERIFY(!submit->isEnabled());
            emit submit->clicked();
            QTRY_VERIFY_WITH_TIMEOUT(sheet.findChild<QPushButton*>(QStringLiteral("feedbackIssueLink")), 15000);
            QTest::qWait(300);
            QCOMPARE(tracker.requestsTo("/repos/o/r/issues").size(), filedBefore + 1);
            // Signed in now, with a keyring that kept nothing: the confirmation says so.
            auto* confirmation = sheet.findChild<QWidget*>(QStringLiteral("feedbackConfirmation"));
            QVERIFY(confirmation && confirmation->isVisibleTo(&sheet));
            auto* notice = confirmation->findChild<QLabel*>(QStringLiteral("feedbackNotRemembered"));
            QCOMPARE(notice != nullptr, !stored);
        }
    }

    void withoutATrackerTheHelpMenuOffersNoReport()
    {
        WindowFixture f({}, false, [](AppEnvironment::Services& s) { s.buildInfo = QVariantMap{}; });
        QuitController quit;
        AppChrome chrome(*f.env, *f.windows, quit, [] {});
        WorkspaceWindow* window = f.windows->open(WindowLaunchSpec{});
        int found = 0;
        for (QAction* top : window->findChild<QMenuBar*>()->actions()) {
            if (!top->menu())
                continue;
            emit top->menu()->aboutToShow();
            for (QAction* item : top->menu()->actions()) {
                if (item->text().startsWith(QStringLiteral("Report a Bug")) || item->text().startsWith(QStringLiteral("Request a Feature")))
                    ++found;
            }
        }
        QCOMPARE(found, 0);
        QVERIFY(!f.env->feedback()->usageReporter());
    }
};

QTEST_MAIN(FeedbackViewsTest)
#include "tst_FeedbackViews.moc"
