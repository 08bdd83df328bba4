/*
 * Builds the About pane once, in the constructor, as a scrolling column of cards: identity,
 * updates and release notes, feedback with the diagnostic export, and the automatic update
 * switches. What the pane can do comes from the Services value it keeps: a missing updater,
 * tracker or mail address disables or hides its controls instead of failing. The button handlers
 * read m_services when they are clicked and leave the opening of pages to the openUrl callback.
 * After construction only the row for an available update changes, driven by the updater's signal.
 */
#include "Orlo/UI/Settings/AboutSettingsView.h"

#include "Orlo/Environment/OrloUpdater.h"
#include "Orlo/UI/Feedback/DiagnosticExportSection.h"
#include "Orlo/UI/Settings/ReleaseNotesView.h"
#include "Orlo/UI/Settings/SettingsStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

AboutSettingsView::AboutSettingsView(Services services, QWidget* parent)
    : QScrollArea(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("aboutSettings"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(14);
    // Adds an empty card to the column and returns its layout for the caller to fill. The variable
    // body is pointed at a new card for each group, so the order of the calls is the order on
    // screen.
    const auto card = [page, column] {
        auto* box = new SettingsStyle::Card(page, 0.04, 8);
        auto* body = new QVBoxLayout(box);
        body->setContentsMargins(12, 10, 12, 10);
        body->setSpacing(8);
        column->addWidget(box);
        return body;
    };

    // Identity.
    QVBoxLayout* body = card();
    auto* identity = new QHBoxLayout;
    identity->setSpacing(12);
    auto* icon = new QLabel(page);
    // Drawn from the application's window icon, so the label is blank if none was set before this
    // pane is built.
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    identity->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(SettingsStyle::label(QStringLiteral("Orlo"), page, 1.05, true));
    QLabel* version = SettingsStyle::secondaryLabel(versionText(), page, 0.95);
    version->setObjectName(QStringLiteral("aboutVersion"));
    names->addWidget(version);
    identity->addLayout(names);
    identity->addStretch();
    body->addLayout(identity);

    // An update that a check found (none without an update service).
    m_updateAvailable = new QWidget(page);
    // This row sits directly in the column between two cards, not inside one, so hiding it leaves
    // no empty card behind.
    auto* available = new QHBoxLayout(m_updateAvailable);
    available->setContentsMargins(0, 0, 0, 0);
    auto* availableText = SettingsStyle::label({}, m_updateAvailable);
    // The stretch of 1 gives the text all the spare width and pushes the button to the right edge.
    available->addWidget(availableText, 1);
    auto* install = new QPushButton(QStringLiteral("Install\u2026"), m_updateAvailable);
    install->setEnabled(false);
    available->addWidget(install);
    column->addWidget(m_updateAvailable);
    // Shows the row while the updater reports a version and hides it otherwise. The old text may
    // stay in the hidden label, since it is rewritten before the row is next shown with a version.
    const auto refreshUpdate = [this, availableText] {
        // The updater is a QPointer, so this also covers one that has been destroyed since: it
        // then counts as no update found.
        const std::optional<QString> found = m_services.updater ? m_services.updater->availableUpdateVersion() : std::nullopt;
        m_updateAvailable->setVisible(found.has_value());
        if (found)
            availableText->setText(QStringLiteral("Update available \u2014 Version ") + *found + QStringLiteral(" is ready to install."));
    };
    if (m_services.updater)
        connect(m_services.updater, &OrloUpdater::availableUpdateVersionChanged, this, refreshUpdate);
    // The signal tells of later changes only; this call sets the row for a version that was found
    // before the pane was built, and hides it when there is no updater.
    refreshUpdate();

    // Updates and the release notes.
    body = card();
    m_checkUpdates = new QPushButton(QStringLiteral("Check for Updates\u2026"), page);
    m_checkUpdates->setAutoDefault(false);
    // Read once here: a controller that appears later does not enable the button.
    m_checkUpdates->setEnabled(m_services.updater && m_services.updater->hasController());
    body->addWidget(m_checkUpdates, 0, Qt::AlignLeft);
    m_releaseNotes = new QPushButton(QStringLiteral("Release Notes   ") + versionText() + QStringLiteral("  \u203a"), page);
    m_releaseNotes->setObjectName(QStringLiteral("aboutReleaseNotes"));
    m_releaseNotes->setFlat(true);
    m_releaseNotes->setAutoDefault(false);
    connect(m_releaseNotes, &QPushButton::clicked, this, [this] {
        // The notes are fetched at the click, not when the pane is built. Without a releaseNotes
        // callback the bundled ones are shown.
        auto* sheet = new ReleaseNotesView(m_services.releaseNotes ? m_services.releaseNotes() : ReleaseNotesView::bundledNotes(),
                                           versionText(), std::nullopt, m_services.changelog, m_services.openUrl, this);
        // Each click makes a new sheet with this pane as parent; without deletion on close, the
        // closed ones would pile up until the pane itself is destroyed.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    body->addWidget(m_releaseNotes, 0, Qt::AlignLeft);

    // Feedback in the browser, the export and the usage switch.
    body = card();
    // A local value, which is why the handlers below capture a copy: they run long after the
    // constructor has returned.
    const FeedbackDestination destination(m_services.endpoints);
    const bool tracker = m_services.endpoints.hasTracker();
    m_reportBug = new QPushButton(QStringLiteral("Report a Bug\u2026"), page);
    m_reportBug->setEnabled(tracker);
    connect(m_reportBug, &QPushButton::clicked, this, [this, destination] {
        // A press does nothing when no openUrl callback was given, although the button is enabled
        // by the tracker alone.
        if (m_services.openUrl)
            m_services.openUrl(destination.newIssueURL(
                FeedbackKind::bug, FeedbackPrefill::environment(m_services.version, m_services.build, m_services.osVersion)));
    });
    m_requestFeature = new QPushButton(QStringLiteral("Request a Feature\u2026"), page);
    m_requestFeature->setEnabled(tracker);
    connect(m_requestFeature, &QPushButton::clicked, this, [this, destination] {
        if (m_services.openUrl)
            m_services.openUrl(destination.newIssueURL(FeedbackKind::feature, {}));
    });
    m_email = new QPushButton(QStringLiteral("Email Support\u2026"), page);
    // Worked out once, so the button's enabled state and its handler agree on the same address. An
    // empty result greys the button.
    const std::optional<QUrl> mail = destination.supportMailURL(QStringLiteral("Orlo ") + versionText());
    m_email->setEnabled(mail.has_value());
    connect(m_email, &QPushButton::clicked, this, [this, mail] {
        if (mail && m_services.openUrl)
            m_services.openUrl(*mail);
    });
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {m_reportBug, m_requestFeature, m_email}) {
        // Inside a dialog, Qt makes push buttons auto-default, and Return could then press one of
        // them; this turns that off.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    body->addLayout(buttons);
    // Greyed rows say why, as the update rows do.
    if (!tracker) {
        QLabel* unavailable = SettingsStyle::secondaryLabel(noReportingText, page);
        unavailable->setObjectName(QStringLiteral("reportingUnavailable"));
        body->addWidget(unavailable);
    }
    QString footer = QStringLiteral("Reports are public issues on GitHub. The diagnostic report is plain text \u2014 open it and read it before you attach it.");
    // The sentence about private matters is added only when there is an address to name.
    if (!destination.supportEmail().isEmpty())
        footer += QStringLiteral(" Anything private, a transcript for example, goes to ") + destination.supportEmail() + QStringLiteral(" instead.");
    QLabel* note = SettingsStyle::secondaryLabel(footer, page);
    note->setWordWrap(true);
    body->addWidget(note);
    // The section gets the export callbacks and the usage reporter as they are now; a later change
    // to m_services would not reach it.
    m_export = new DiagnosticExportSection({m_services.diagnosticContributors, m_services.exportFolder, {}, m_services.reveal,
                                            m_services.usageReporter},
                                           page);
    body->addWidget(m_export);

    // Automatic updates: there is no update service in these builds.
    body = card();
    auto* automaticCheck = new QCheckBox(QStringLiteral("Check for updates automatically"), page);
    auto* automaticInstall = new QCheckBox(QStringLiteral("Install updates automatically"), page);
    for (QCheckBox* toggle : {automaticCheck, automaticInstall}) {
        // Both boxes stay disabled and are connected to nothing; the label under them gives the
        // reason.
        toggle->setEnabled(false);
        body->addWidget(toggle);
    }
    QLabel* unavailable = SettingsStyle::secondaryLabel(noUpdatesText, page);
    unavailable->setObjectName(QStringLiteral("updatesUnavailable"));
    body->addWidget(unavailable);
    // Takes up the spare height, so the cards stay at the top when the pane is taller than its
    // content.
    column->addStretch();
    // Done last, when the page has its layout and content; the scroll area owns the page from here
    // on.
    setWidget(page);
}

QString AboutSettingsView::versionText() const
{
    // An unknown version reads as a dash, and that dash also appears in the release notes button
    // and the mail text.
    return m_services.version.value_or(QStringLiteral("\u2014"));
}

} // namespace orlo
