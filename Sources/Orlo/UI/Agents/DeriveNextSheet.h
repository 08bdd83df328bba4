#pragma once

#include "OrloShell/Companions/DeriveNextModel.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace orlo {

// The sheet in which the user reviews proposed next steps: a progress line
// while a pass runs, the failure with Discard (and Retry for a derived
// pass), or the proposals with an editor for the chosen one and "Add as
// Next" (and "Run it" when offered). It files and starts nothing itself: its
// owner acts on the signals, dismisses it, and resets the model.
class DeriveNextSheet : public QDialog {
    Q_OBJECT

public:
    DeriveNextSheet(DeriveNextModel* model, DeriveNextProvenance provenance, bool offersRun, QWidget* parent = nullptr);
    // Closes the owner's shown sheet, cut from the owner, once the event
    // that closes it is over; answers whether there was one.
    static bool release(QPointer<DeriveNextSheet>& sheet, QObject* owner);

    const DeriveNextProvenance& provenance() const { return m_provenance; }
    // The proposal loaded into the editor, by its id; none before one is.
    const std::optional<QString>& selected() const { return m_selected; }
    // The title as it will be handed on: the loaded proposal's whole title
    // while the field shows it unedited.
    QString titleText() const;
    QString contentText() const;
    // A store failure of the owner's action, shown under the editor.
    void setError(const QString& reason);
    QString errorText() const;

    // Loads a proposal of the list into the editor (a click on its row).
    void choose(int row);

    QLabel* heading() const { return m_heading; }
    QLabel* subtitle() const { return m_subtitle; }
    QLabel* statusLine() const { return m_status; }
    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* contentField() const { return m_content; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* runButton() const { return m_run; }
    QPushButton* discardButton() const { return m_discard; }
    QPushButton* retryButton() const { return m_retry; }
    // The rows of the proposal list (none with one proposal).
    QList<QWidget*> rows() const { return m_rows; }

signals:
    void retry();
    void addAsNext(const QString& title, const QString& content);
    void run(const QString& title, const QString& content);
    void discard();

private:
    void follow();
    void load(const DeriveNextSuggestion& suggestion);
    void updateButtons();

    QPointer<DeriveNextModel> m_model;
    DeriveNextProvenance m_provenance;
    bool m_offersRun;
    std::optional<QString> m_selected;
    QString m_loadedTitle;
    QString m_shownTitle;
    QString m_loadedContent;
    QString m_shownContent;
    QList<DeriveNextSuggestion> m_suggestions;

    QLabel* m_heading = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_failure = nullptr;
    QLabel* m_failureText = nullptr;
    QWidget* m_ready = nullptr;
    QLabel* m_listHeading = nullptr;
    QScrollArea* m_list = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    QList<QWidget*> m_rows;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_content = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_discard = nullptr;
    QPushButton* m_failedDiscard = nullptr;
};

} // namespace orlo
