/*
 * Builds a window-modal dialog whose wording, default button and second button depend on whether a
 * worktree was asked for by name or another agent is already at work in the folder. The
 * constructor does all the wiring, and canProceed() guards the worktree button twice: when it is
 * enabled and again when it is clicked. Either button closes the dialog first and calls back
 * afterwards.
 */
#include "Orlo/UI/Sidebar/WorktreeSheet.h"
#include "Orlo/UI/Sidebar/SheetLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

WorktreeSheet::WorktreeSheet(const QString& projectName, WorktreeOffer::SheetPurpose purpose, bool isGitRepo,
                             const QString& branch, std::function<void(const QString&)> onWorktree,
                             std::function<void()> onShareFolder, QWidget* parent)
    : QDialog(parent), m_isGitRepo(isGitRepo)
{
    const bool named = purpose == WorktreeOffer::SheetPurpose::nameRequestedWorktree;
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    column->addWidget(SheetLayout::heading(named ? QStringLiteral("New worktree in ") + projectName
                                                 : QStringLiteral("An agent is already working in ") + projectName,
                                           this));
    auto* explanation = new QLabel(named ? QStringLiteral("The agent gets its own checkout on this branch.")
                                         : QStringLiteral("Two agents in one checkout can overwrite each other's work."),
                                   this);
    explanation->setWordWrap(true);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(explanation);

    // Without a repository m_branch stays null for the dialog's whole life, so code that reads it
    // must check first, as canProceed() does.
    if (isGitRepo) {
        m_branch = new QLineEdit(branch, this);
        m_branch->setPlaceholderText(QStringLiteral("Branch"));
        column->addWidget(m_branch);
    } else {
        auto* note = new QLabel(QStringLiteral("This folder isn't a git repository, so a worktree isn't available."), this);
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: #ff9500;"));
        column->addWidget(note);
    }

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_other = new QPushButton(named ? QStringLiteral("Cancel") : QStringLiteral("Share the folder anyway"), this);
    m_worktree = new QPushButton(named ? QStringLiteral("Create worktree") : QStringLiteral("Work in a worktree"), this);
    // Only the named sheet answers Return and Escape; the collision sheet binds no keys.
    m_other->setAutoDefault(false);
    m_worktree->setAutoDefault(false);
    m_worktree->setDefault(named);
    row->addWidget(m_other);
    row->addWidget(m_worktree);
    column->addLayout(row);

    const auto refresh = [this] { m_worktree->setEnabled(canProceed()); };
    if (m_branch)
        connect(m_branch, &QLineEdit::textChanged, this, refresh);
    // Connecting emits nothing, so without this first call the button would start enabled for a
    // blank branch or a plain folder.
    refresh();

    connect(m_worktree, &QPushButton::clicked, this, [this, onWorktree] {
        if (!canProceed())
            return;
        // The text goes out untrimmed: " fix " passes the trimmed test in canProceed() and reaches
        // the callback with its spaces.
        const QString typed = m_branch->text();
        accept();
        if (onWorktree)
            onWorktree(typed);
    });
    connect(m_other, &QPushButton::clicked, this, [this, named, onShareFolder] {
        // Escape also ends in reject(), but onShareFolder hangs on this button alone, so
        // dismissing the collision sheet never counts as agreeing to share.
        reject();
        if (!named && onShareFolder)
            onShareFolder();
    });
}

bool WorktreeSheet::canProceed() const
{
    return m_isGitRepo && m_branch && !m_branch->text().trimmed().isEmpty();
}

} // namespace orlo
