/*
 * Shows a proposed brief in an editor and writes the edited text to disk on Save. save() goes
 * through its checks in order, and the first that fails puts its message in the red label and
 * leaves the dialog open for another try. Accepting and rejecting both end in done(), which is why
 * the dismiss callback is run there and not in save().
 */
#include "Orlo/UI/Sidebar/SaveBriefSheet.h"
#include "Orlo/UI/Sidebar/SheetLayout.h"

#include "OrloShell/Workspace/WorkstreamBrief.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

SaveBriefSheet::SaveBriefSheet(const BriefProposal& proposal, std::function<void()> dismiss,
                               std::function<bool()> workstreamStillExists, const QString& briefRoot, QWidget* parent)
    : QDialog(parent)
    , m_proposal(proposal)
    , m_dismiss(std::move(dismiss))
    , m_workstreamStillExists(std::move(workstreamStillExists))
    , m_briefRoot(briefRoot)
{
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);

    column->addWidget(SheetLayout::heading(QStringLiteral("Save brief for \u201C%1\u201D").arg(proposal.projectName), this));
    if (proposal.replacesExisting) {
        auto* note = new QLabel(QStringLiteral("Replaces the current brief."), this);
        note->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(note);
    }

    m_editor = new QPlainTextEdit(this);
    m_editor->setPlainText(proposal.content);
    m_editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_editor->setMinimumSize(520, 280);
    column->addWidget(m_editor, 1);

    m_error = new QLabel(this);
    // Plain text, so a failure reason that happens to contain markup is shown literally.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    m_error->hide();
    column->addWidget(m_error);

    const SheetLayout::Buttons buttons = SheetLayout::addCancelRow(this, column, QStringLiteral("Save"));
    m_cancel = buttons.cancel;
    m_save = buttons.confirm;
    connect(m_save, &QPushButton::clicked, this, &SaveBriefSheet::save);
    const auto refresh = [this] { m_save->setEnabled(!m_editor->toPlainText().trimmed().isEmpty()); };
    connect(m_editor, &QPlainTextEdit::textChanged, this, refresh);
    refresh();
}

// isHidden() tells whether the label itself was hidden, so a message can be read even while the
// dialog is not on screen; isVisible() would be false then.
QString SaveBriefSheet::errorMessage() const { return m_error->isHidden() ? QString() : m_error->text(); }

void SaveBriefSheet::save()
{
    const QString text = m_editor->toPlainText();
    if (text.trimmed().isEmpty())
        return;
    const auto fail = [this](const QString& message) {
        m_error->setText(message);
        m_error->show();
    };
    // Asked at the moment of saving, since the workstream may go away while the user edits.
    // Without a callback the check is skipped.
    if (m_workstreamStillExists && !m_workstreamStillExists()) {
        fail(QStringLiteral("This workstream no longer exists, so its brief was not saved."));
        return;
    }
    // Trimming serves only the blank test above; the text is written with its own leading and
    // trailing whitespace.
    const Status written = WorkstreamBrief::write(text, m_proposal.projectId, m_briefRoot);
    if (!written) {
        fail(written.reason());
        return;
    }
    m_error->clear();
    m_error->hide();
    accept();
}

void SaveBriefSheet::done(int result)
{
    QDialog::done(result);
    if (m_dismiss && !m_dismissed) {
        // The flag goes up before the call, so dismiss runs once even if it closes the dialog
        // again.
        m_dismissed = true;
        m_dismiss();
    }
}

} // namespace orlo
