#pragma once

#include "OrloCore/Feedback/DeviceFlowSession.h"
#include "OrloCore/Feedback/FeedbackBackend.h"
#include "OrloCore/Feedback/FeedbackDestination.h"
#include "OrloCore/Feedback/FeedbackDraft.h"
#include "OrloCore/Feedback/FeedbackTokenStore.h"
#include "OrloShell/Feedback/DeviceFlowPoller.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orlo {

// Where one filing stands.
struct FeedbackPhase {
    struct Editing {
        bool operator==(const Editing&) const = default;
    };
    // The user enters the code on the tracker's verification page.
    struct Authorizing {
        QString userCode;
        QUrl verificationURI;
        bool operator==(const Authorizing&) const = default;
    };
    struct Submitting {
        bool operator==(const Submitting&) const = default;
    };
    struct Submitted {
        FeedbackIssue issue;
        bool operator==(const Submitted&) const = default;
    };
    struct Failed {
        QString message;
        bool canRetryInBrowser = true;
        bool operator==(const Failed&) const = default;
    };
    using Value = std::variant<Editing, Authorizing, Submitting, Submitted, Failed>;
};

// The clock and waits of a filing, replaceable so tests need not sleep.
struct FeedbackClock {
    std::function<QDateTime()> now;
    // Calls back after the seconds unless the returned cancel ran first.
    std::function<FeedbackCancel(double seconds, std::function<void()>)> wait;

    static FeedbackClock system();
};

// One report being written and filed: the draft, the phase of filing it, the
// similar issues found for its title and the diagnostic report attached. Signs
// the user in through the device flow when no token is stored, files the issue
// and attaches the report as a comment; every failure becomes a message with
// the tracker's browser form as a way out, and the draft is never lost.
// Main thread.
class FeedbackModel : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<FeedbackBackend> backend;
        std::shared_ptr<FeedbackTokenStore> tokenStore;
        FeedbackDestination destination;
        // Opens the verification page in the browser.
        std::function<void(const QUrl&)> openUrl;
        FeedbackClock clock = FeedbackClock::system();
    };

    static inline const QString startFailedMessage = QStringLiteral("Couldn't reach GitHub to start authorisation.");
    static inline const QString deniedMessage =
        QStringLiteral("Authorisation was declined. You can file this in your browser instead.");
    static inline const QString expiredMessage =
        QStringLiteral("The authorisation code expired. Try again, or file this in your browser.");
    static inline const QString unexpectedMessage = QStringLiteral("Something went wrong sending this.");

    FeedbackModel(FeedbackKind kind, Services services, const QMap<QString, QString>& prefill, QObject* parent = nullptr);
    ~FeedbackModel() override;

    const FeedbackDraft& draft() const { return m_draft; }
    void setTitle(const QString& title);
    void setValue(const QString& value, const QString& id);
    const FeedbackPhase::Value& phase() const { return m_phase; }
    void setPhase(FeedbackPhase::Value phase); // the sheet's "Try again"
    bool isBusy() const;
    const QList<FeedbackIssue>& similar() const { return m_similar; }
    const std::optional<QString>& diagnostics() const { return m_diagnostics; }
    void setDiagnostics(std::optional<QString> report);
    // False once a sign-in won a token the keyring could not keep.
    bool tokenRemembered() const { return m_tokenRemembered; }

    // Refreshes the similar issues from the title: only for four characters or
    // more, and only once the user signed in through Orlo (a token is stored).
    void searchSimilar();
    // Ends the search under way; the list empties as for a failed search.
    void cancelSearch();
    // The send button: files with the stored token, else signs in first.
    // Pressed again before that filing ends, it does nothing.
    void submitAuthorizingIfNeeded(const DeviceFlowPoller& poller);
    void authorize(const DeviceFlowPoller& poller);
    void submit();
    // The sheet closed: a sign-in stops polling and nothing is filed later.
    void cancel();

    QUrl browserFallbackURL() const;
    static QString message(const FeedbackBackendError& error);

signals:
    void changed();

private:
    void pollLater(std::shared_ptr<DeviceFlowPoller> poller, QString deviceCode);
    void finishSignIn();

    Services m_services;
    FeedbackDraft m_draft;
    FeedbackPhase::Value m_phase = FeedbackPhase::Editing{};
    QList<FeedbackIssue> m_similar;
    std::optional<QString> m_diagnostics;
    bool m_tokenRemembered = true;
    DeviceFlowSession m_session;
    bool m_signingIn = false;
    // From the first Submit until the filing ends (filed, failed, or the
    // sign-in given up): a second Submit does nothing.
    bool m_filing = false;
    FeedbackCancel m_signInStep;
    FeedbackCancel m_search;
    quint64 m_searchGeneration = 0;
};

} // namespace orlo
