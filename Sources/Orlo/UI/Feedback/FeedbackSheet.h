#pragma once

#include "OrloCore/Diagnostics/DiagnosticReport.h"
#include "OrloCore/Feedback/FeedbackBackend.h"
#include "OrloCore/Feedback/FeedbackDestination.h"
#include "OrloShell/Feedback/DeviceFlowPoller.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace orlo {

class FeedbackModel;

// The sheet in which the user files a bug report or a feature request on the
// product's tracker: the form of the model's draft, similar issues found while
// the title is typed, the diagnostic report to attach and read first, the
// sign-in code while the model signs in, progress, failures with ways out, and
// the confirmation once the issue exists. All filing lives in the model.
class FeedbackSheet : public QDialog {
    Q_OBJECT

public:
    struct Services {
        // Makes the model, once, when the sheet is built.
        std::function<FeedbackModel*(QObject* parent)> makeModel;
        // The sources of the diagnostic report, asked when the toggle turns on.
        std::function<DiagnosticContributorList()> contributors;
        DeviceFlowPoller poller;
        FeedbackDestination destination;
        // Opens an address in the desktop's browser or mail program.
        std::function<void(const QUrl&)> openUrl;
        // Pause after the last title keystroke before the similar-issues search.
        int searchDelayMilliseconds = 400;
    };

    FeedbackSheet(Services services, QWidget* parent = nullptr);
    ~FeedbackSheet() override;

    FeedbackModel* model() const { return m_model; }

    static QString headingText(FeedbackKind kind);
    // The lines of the sign-in prompt.
    static inline const QString authorizeText = QStringLiteral("Authorise Orlo on GitHub \u2014 one time only.");
    static inline const QString enterCodeText = QStringLiteral("Enter that code in the page that just opened.");
    static inline const QString notRememberedText =
        QStringLiteral("Orlo couldn't keep the GitHub sign-in in your keyring: it lasts until Orlo quits.");

protected:
    void done(int result) override;

private:
    void buildForm();
    QWidget* fieldEditor(int index);
    void sync();
    void titleEdited(const QString& title);
    void attachToggled(bool on);
    void openChecked(const QUrl& address);
    void showPreview();

    Services m_services;
    QPointer<FeedbackModel> m_model;
    QTimer m_searchDelay;
    QStackedWidget* m_pages = nullptr;
    QLineEdit* m_title = nullptr;
    QWidget* m_similarBox = nullptr;
    QVBoxLayout* m_similarRows = nullptr;
    QCheckBox* m_attach = nullptr;
    QPushButton* m_review = nullptr;
    QPushButton* m_submit = nullptr;
    QWidget* m_prompt = nullptr;
    QLabel* m_userCode = nullptr;
    QPushButton* m_openAgain = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_failure = nullptr;
    QLabel* m_failureMessage = nullptr;
    QPushButton* m_failureBrowser = nullptr;
    QLabel* m_notRemembered = nullptr;
    QWidget* m_confirmation = nullptr;
    QList<FeedbackIssue> m_shownSimilar;
};

} // namespace orlo
