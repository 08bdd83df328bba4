/*
 * Gathers a diagnostic report on request, writes it to a folder and tells the user where it went,
 * and hosts the usage-count switch when a reporter is supplied. A click collects the contributors'
 * facts, renders them as text and passes that to the writer; its result decides which of two lines
 * shows, the saved path or the failure. The switch has its own path: its toggle goes straight to
 * the reporter, and the outcome of storing it goes to a notice below.
 */
#include "Orlo/UI/Feedback/DiagnosticExportSection.h"

#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "Orlo/UI/Feedback/AppDiagnostics.h"
#include "OrloShell/Feedback/UsageSignalReporter.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

DiagnosticExportSection::DiagnosticExportSection(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    // The export calls folder and now without checking them, so both must be filled in here. An
    // empty contributors or reveal is allowed, since those are tested where they are used.
    if (!m_services.folder)
        m_services.folder = [] { return DiagnosticExport::downloadsDirectory(); };
    if (!m_services.now)
        m_services.now = [] { return QDateTime::currentDateTimeUtc(); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* exportButton = new QPushButton(QStringLiteral("Export Diagnostic Report\u2026"), this);
    exportButton->setObjectName(QStringLiteral("exportDiagnostics"));
    exportButton->setAutoDefault(false);
    connect(exportButton, &QPushButton::clicked, this, &DiagnosticExportSection::exportReport);
    column->addWidget(exportButton, 0, Qt::AlignLeft);
    m_failure = new QLabel(DiagnosticExport::failureText, this);
    m_failure->setObjectName(QStringLiteral("exportFailure"));
    m_failure->setTextFormat(Qt::PlainText);
    QPalette orange = m_failure->palette();
    orange.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));
    m_failure->setPalette(orange);
    m_failure->hide();
    column->addWidget(m_failure);
    m_saved = new QLabel(this);
    m_saved->setObjectName(QStringLiteral("exportSaved"));
    // The label will hold a file path, and plain text stops a path with markup characters from
    // being drawn as rich text.
    m_saved->setTextFormat(Qt::PlainText);
    m_saved->setWordWrap(true);
    m_saved->hide();
    column->addWidget(m_saved);
    // Without a reporter at this point m_usage and m_usageUnsaved stay null for the life of the
    // section, so other methods must test before using them.
    if (m_services.usageReporter) {
        m_usage = new QCheckBox(QStringLiteral("Share anonymous usage counts"), this);
        m_usage->setObjectName(QStringLiteral("shareUsageCounts"));
        column->addWidget(m_usage);
        auto* footer = new QLabel(usageFooter, this);
        footer->setTextFormat(Qt::PlainText);
        footer->setWordWrap(true);
        QFont small = footer->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        footer->setFont(small);
        column->addWidget(footer);
        m_usageUnsaved = new SaveFailureNotice(this, SaveFailureNotice::Placement::inLayout);
        column->addWidget(m_usageUnsaved);
        connect(m_usage, &QCheckBox::toggled, this, [this](bool on) {
            if (m_services.usageReporter)
                m_usageUnsaved->report(m_services.usageReporter->setEnabled(on, m_services.now()),
                                       QStringLiteral("the usage choice"));
        });
    }
}

void DiagnosticExportSection::showEvent(QShowEvent* event)
{
    // The switch shows the stored choice each time the section comes on screen.
    if (m_usage && m_services.usageReporter) {
        // Loading the stored choice must not look like a click: without the blocker, setChecked
        // would emit toggled and write the choice back.
        const QSignalBlocker quiet(m_usage);
        m_usage->setChecked(m_services.usageReporter->isEnabled());
    }
    QWidget::showEvent(event);
}

void DiagnosticExportSection::exportReport()
{
    const DiagnosticContributorList contributors = m_services.contributors ? m_services.contributors() : DiagnosticContributorList();
    const QString text = DiagnosticAssembler::assemble(contributors).rendered();
    const Result<QString> written = DiagnosticExport::write(text, m_services.folder(), m_services.now());
    if (!written) {
        m_saved->hide();
        m_failure->show();
        return;
    }
    m_failure->hide();
    // Said here too: the file manager may not show it.
    m_saved->setText(QStringLiteral("Saved as %1").arg(QDir::toNativeSeparators(*written)));
    m_saved->show();
    // Set only after a successful write, so a later failure leaves the path of the previous export
    // in place.
    m_lastExport = *written;
    if (m_services.reveal)
        m_services.reveal(*written);
}

} // namespace orlo
