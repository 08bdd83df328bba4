#pragma once

#include "OrloShell/PanelTools/PanelToolController.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orlo {

// Shows an agent's proposed brief for its workstream, editable, and saves it
// to the workstream's brief file, or cancels. A failed save keeps the sheet
// open with the reason in red; every way of closing it calls dismiss.
class SaveBriefSheet : public QDialog {
    Q_OBJECT

public:
    SaveBriefSheet(const BriefProposal& proposal, std::function<void()> dismiss,
                   std::function<bool()> workstreamStillExists, const QString& briefRoot, QWidget* parent = nullptr);

    // Writes the text as edited; on success closes.
    void save();

    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The red line under the editor; empty while there is none.
    QString errorMessage() const;

protected:
    void done(int result) override;

private:
    BriefProposal m_proposal;
    std::function<void()> m_dismiss;
    std::function<bool()> m_workstreamStillExists;
    QString m_briefRoot;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_dismissed = false;
};

} // namespace orlo
