/*
 * Takes one report from draft to filed issue through a chain of asynchronous steps, announcing
 * changes with changed(). submitAuthorizingIfNeeded loads the token and goes either straight to
 * submit or through authorize, pollLater and finishSignIn, which calls submit after saving the new
 * token. Callbacks hold a QPointer to the model, and the polling and search ones also recheck
 * m_signingIn or the search generation, so answers to a stopped poll or a superseded search are
 * dropped. The search for similar issues runs beside this chain with its own cancel and counter.
 */
#include "OrloShell/Feedback/FeedbackModel.h"

#include "OrloCore/Foundation/Text.h"

#include <QPointer>
#include <QTimer>

namespace orlo {

FeedbackClock FeedbackClock::system()
{
    return {[] { return QDateTime::currentDateTimeUtc(); },
            [](double seconds, std::function<void()> then) -> FeedbackCancel {
                // The timer has no parent: it deletes itself after firing, or the returned cancel
                // deletes it. The guard is null once it is gone, so a late cancel does nothing.
                auto* timer = new QTimer;
                timer->setSingleShot(true);
                timer->setTimerType(Qt::PreciseTimer);
                QPointer<QTimer> guard(timer);
                QObject::connect(timer, &QTimer::timeout, timer, [timer, then = std::move(then)] {
                    timer->deleteLater();
                    then();
                });
                // Whole milliseconds: 5 seconds gives 5000, and any fraction of a millisecond is
                // cut off.
                timer->start(int(seconds * 1000));
                return [guard] {
                    if (guard)
                        guard->deleteLater();
                };
            }};
}

FeedbackModel::FeedbackModel(FeedbackKind kind, Services services, const QMap<QString, QString>& prefill, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_draft(kind == FeedbackKind::feature ? FeedbackDraft::feature() : FeedbackDraft::bug())
{
    // setValue takes the value first and the field id second, so the map's key goes last.
    for (auto it = prefill.cbegin(); it != prefill.cend(); ++it)
        m_draft.setValue(it.value(), it.key());
}

// Stops a sign-in step and a search under way. An issue already being sent is not stopped; its
// callback finds the model gone and drops the outcome.
FeedbackModel::~FeedbackModel()
{
    cancel();
    cancelSearch();
}

void FeedbackModel::setTitle(const QString& title)
{
    if (m_draft.title == title)
        return;
    m_draft.title = title;
    emit changed();
}

void FeedbackModel::setValue(const QString& value, const QString& id)
{
    if (m_draft.value(id) == value)
        return;
    m_draft.setValue(value, id);
    emit changed();
}

void FeedbackModel::setPhase(FeedbackPhase::Value phase)
{
    const bool underWay = std::holds_alternative<FeedbackPhase::Authorizing>(phase)
                          || std::holds_alternative<FeedbackPhase::Submitting>(phase);
    // The end of a filing changes isBusy(), so changed() must go out even when the phase compares
    // equal. Example: the phase is Failed with startFailedMessage, the user retries, m_filing
    // rises, and the start fails the same way. The phase is the same as before, and without this
    // flag the early return would leave listeners showing a busy form.
    const bool filingEnds = m_filing && !underWay;
    if (filingEnds)
        m_filing = false;
    if (m_phase == phase && !filingEnds)
        return;
    m_phase = std::move(phase);
    emit changed();
}

bool FeedbackModel::isBusy() const
{
    // m_filing covers the token load, when the phase has not moved yet; the phase tests cover
    // authorize() or submit() called directly, which leave m_filing down.
    return m_filing || std::holds_alternative<FeedbackPhase::Authorizing>(m_phase)
           || std::holds_alternative<FeedbackPhase::Submitting>(m_phase);
}

void FeedbackModel::setDiagnostics(std::optional<QString> report)
{
    if (m_diagnostics == report)
        return;
    m_diagnostics = std::move(report);
    emit changed();
}

void FeedbackModel::searchSimilar()
{
    cancelSearch();
    // Reaches what cancelSearch cannot: the token load keeps no cancel, so an older one may still
    // answer and must find its number outdated.
    const quint64 generation = ++m_searchGeneration;
    const QString words = text::trimmedWhitespaceAndNewlines(m_draft.title);
    QPointer<FeedbackModel> self = this;
    // Ends a search with its result, unless a newer one has begun. Emptying m_search marks it as
    // over, so a later cancelSearch leaves the list alone.
    const auto settle = [self, generation](QList<FeedbackIssue> found) {
        if (!self || self->m_searchGeneration != generation)
            return;
        self->m_search = {};
        if (self->m_similar != found) {
            self->m_similar = std::move(found);
            emit self->changed();
        }
    };
    // Counted after trimming: " abc " has three characters and empties the list, "abcd" is
    // searched.
    if (words.size() < 4) {
        settle({});
        return;
    }
    // Nothing leaves before Submit unless the user signed in through Orlo.
    m_services.tokenStore->load([self, generation, words, settle](std::optional<QString> token) {
        if (!self || self->m_searchGeneration != generation)
            return;
        if (!token) {
            settle({});
            return;
        }
        // The backend may answer before searchSimilar returns. Storing the cancel then would make
        // a finished search look under way, and the next cancelSearch would clear its good
        // results.
        auto answered = std::make_shared<bool>(false);
        FeedbackCancel request = self->m_services.backend->searchSimilar(
            words, [settle, answered](FeedbackOutcome<QList<FeedbackIssue>> found) {
                *answered = true;
                if (auto* issues = std::get_if<QList<FeedbackIssue>>(&found))
                    settle(*issues);
                else
                    settle({});
            });
        if (self && !*answered)
            self->m_search = std::move(request);
    });
}

void FeedbackModel::cancelSearch()
{
    if (!m_search)
        return;
    // The number moves before the cancel runs, so an answer arriving from within the cancel is
    // already outdated. The exchange empties m_search first for the same reason: a nested call
    // finds nothing to cancel.
    ++m_searchGeneration;
    std::exchange(m_search, {})();
    if (!m_similar.isEmpty()) {
        m_similar.clear();
        emit changed();
    }
}

void FeedbackModel::submitAuthorizingIfNeeded(const DeviceFlowPoller& poller)
{
    // m_signingIn is tested too because authorize() called directly does not raise m_filing.
    if (!m_draft.isSubmittable() || m_signingIn || m_filing)
        return;
    // Raised before the load, since the phase stays as it was until the token answers and a second
    // press must be refused meanwhile.
    m_filing = true;
    emit changed();
    QPointer<FeedbackModel> self = this;
    m_services.tokenStore->load([self, poller](std::optional<QString> token) {
        // cancel() lowers m_filing to call off a load still waiting.
        if (!self || !self->m_filing)
            return;
        if (token)
            self->submit();
        else
            self->authorize(poller);
    });
}

void FeedbackModel::authorize(const DeviceFlowPoller& poller)
{
    m_signingIn = true;
    m_session = DeviceFlowSession();
    // A copy, because the caller's poller may be gone before the first reply; the callbacks hand
    // it on from poll to poll.
    auto shared = std::make_shared<DeviceFlowPoller>(poller);
    QPointer<FeedbackModel> self = this;
    m_signInStep = shared->start([self, shared](Result<DeviceFlowPoller::Start> start) {
        if (!self || !self->m_signingIn)
            return;
        if (!start) {
            // Lowered before setPhase, so a retry made in answer to changed() is not refused as a
            // sign-in under way.
            self->m_signingIn = false;
            self->setPhase(FeedbackPhase::Failed{startFailedMessage, true});
            return;
        }
        // Only a secure page of the tracker is opened; anything else reads as
        // the repository's page.
        QUrl verification(start->verificationURI, QUrl::StrictMode);
        if (!FeedbackEndpoints::mayOpen(verification))
            verification = self->m_services.destination.repoURL();
        // The lifetime becomes a fixed moment on the local clock: 900 seconds from 12:00:00 gives
        // 12:15:00.
        const QDateTime expiry = self->m_services.clock.now().addSecs(start->expiresIn);
        self->m_session.started(start->userCode, verification, expiry, start->interval);
        self->setPhase(FeedbackPhase::Authorizing{start->userCode, verification});
        if (self->m_services.openUrl)
            self->m_services.openUrl(verification);
        self->pollLater(shared, start->deviceCode);
    });
}

// Waits, polls once and, while the user has not decided, calls itself again. The next wait begins
// only after a reply, so polls do not overlap, and the interval is read from the session afresh
// for each wait. m_signInStep holds the cancel of the wait and then of the request, so cancel()
// stops whichever is under way.
void FeedbackModel::pollLater(std::shared_ptr<DeviceFlowPoller> poller, QString deviceCode)
{
    QPointer<FeedbackModel> self = this;
    m_signInStep = m_services.clock.wait(m_session.pollInterval(), [self, poller, deviceCode] {
        if (!self || !self->m_signingIn)
            return;
        self->m_signInStep = poller->poll(deviceCode, [self, poller, deviceCode](Result<DeviceFlowPollResponse> reply) {
            if (!self || !self->m_signingIn)
                return;
            // A failed poll waits like a pending one: the expiry still ends it.
            self->m_session.received(reply ? *reply : DeviceFlowPollResponse::pending(), self->m_services.clock.now());
            if (self->m_session.isAwaitingUser())
                self->pollLater(poller, deviceCode);
            else
                self->finishSignIn();
        });
    });
}

void FeedbackModel::finishSignIn()
{
    m_signingIn = false;
    m_signInStep = {};
    const DeviceFlowState::Value state = m_session.state();
    if (const auto* authorized = std::get_if<DeviceFlowState::Authorized>(&state)) {
        QPointer<FeedbackModel> self = this;
        // The issue is sent once the save answers, even when the token could not be kept; that
        // result only sets m_tokenRemembered.
        m_services.tokenStore->save(authorized->token, [self](bool remembered) {
            if (!self)
                return;
            self->m_tokenRemembered = remembered;
            self->submit();
        });
    } else if (std::holds_alternative<DeviceFlowState::Denied>(state)) {
        setPhase(FeedbackPhase::Failed{deniedMessage, true});
    } else if (std::holds_alternative<DeviceFlowState::Expired>(state)) {
        setPhase(FeedbackPhase::Failed{expiredMessage, true});
    } else {
        // Any other end of the session returns to the form, and setPhase lowers m_filing with it.
        setPhase(FeedbackPhase::Editing{});
    }
}

void FeedbackModel::submit()
{
    if (!m_draft.isSubmittable() || std::holds_alternative<FeedbackPhase::Submitting>(m_phase))
        return;
    // Set before sending, so a second call returns at the check above. Title and body are rendered
    // here, and later edits do not reach this issue.
    setPhase(FeedbackPhase::Submitting{});
    const QString title = IssueBodyRenderer::title(m_draft);
    const QString body = IssueBodyRenderer::body(m_draft);
    QPointer<FeedbackModel> self = this;
    // The callback keeps its own hold on the backend, which it needs again for the comment.
    std::shared_ptr<FeedbackBackend> backend = m_services.backend;
    backend->submit(title, body, IssueBodyRenderer::labels(m_draft.kind), [self, backend](FeedbackOutcome<FeedbackIssue> outcome) {
        if (!self)
            return;
        if (const auto* error = std::get_if<FeedbackBackendError>(&outcome)) {
            const QString text = message(*error);
            if (error->kind == FeedbackBackendError::Kind::unauthorized) {
                // The refused token is cleared before Failed is shown, so a retry finds none
                // stored and signs in again instead of repeating the refusal.
                self->m_services.tokenStore->clear([self, text] {
                    if (self)
                        self->setPhase(FeedbackPhase::Failed{text, true});
                });
            } else {
                self->setPhase(FeedbackPhase::Failed{text, true});
            }
            return;
        }
        const FeedbackIssue issue = std::get<FeedbackIssue>(outcome);
        // Read only now that the issue is filed, so a report set while it was being sent is still
        // attached.
        const std::optional<QString> report = self->m_diagnostics;
        if (!report || report->isEmpty()) {
            self->setPhase(FeedbackPhase::Submitted{issue});
            return;
        }
        // GitHub's Markdown needs the blank line after the summary to render the code fence inside
        // the details block.
        const QString comment = QStringLiteral("<details><summary>Diagnostic report</summary>\n\n```\n") + *report
                                + QStringLiteral("\n```\n\n</details>");
        // A failed comment leaves the issue filed.
        backend->comment(issue.number, comment, [self, issue](std::optional<FeedbackBackendError>) {
            if (self)
                self->setPhase(FeedbackPhase::Submitted{issue});
        });
    });
}

void FeedbackModel::cancel()
{
    // Once Submitting, the request is out and its outcome ends the filing through setPhase, so
    // m_filing stays up.
    if (m_filing && !std::holds_alternative<FeedbackPhase::Submitting>(m_phase)) {
        m_filing = false;
        emit changed();
    }
    if (!m_signingIn)
        return;
    // Lowered before the step is cancelled, so a callback run by that cancel stops at its
    // m_signingIn check.
    m_signingIn = false;
    if (m_signInStep)
        std::exchange(m_signInStep, {})();
}

// Built from the draft as it stands at the call, in any phase; empty fields are left out of the
// address.
QUrl FeedbackModel::browserFallbackURL() const
{
    QMap<QString, QString> prefill;
    for (const FeedbackField& field : m_draft.fields) {
        if (!field.value.isEmpty())
            prefill.insert(field.id, field.value);
    }
    return m_services.destination.newIssueURL(m_draft.kind, prefill, IssueBodyRenderer::title(m_draft));
}

QString FeedbackModel::message(const FeedbackBackendError& error)
{
    using Kind = FeedbackBackendError::Kind;
    switch (error.kind) {
    case Kind::unauthorized:
        return QStringLiteral("Orlo's access to GitHub has expired. You can authorise again, or file this in your browser.");
    case Kind::notPermitted:
        return QStringLiteral("Orlo isn't permitted to file issues on GitHub. That's ours to fix \u2014 please file this in your browser for now.");
    case Kind::rateLimited:
        return QStringLiteral("GitHub is rate-limiting us. Try again shortly, or file this in your browser.");
    case Kind::network:
        return QStringLiteral("Couldn't reach GitHub. Your report is safe \u2014 try again, or file it in your browser.");
    case Kind::rejected:
        // The one kind whose text carries the error's own message, after a fixed lead-in.
        return QStringLiteral("GitHub refused this report: ") + error.message;
    case Kind::other:
        break;
    }
    return unexpectedMessage;
}

} // namespace orlo
