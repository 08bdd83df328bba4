/*
 * Keeps a token in the desktop keyring, with a copy in process memory for when the keyring refuses
 * it. DeviceKeychain starts one QtKeychain job per call and passes the outcome on from the job's
 * finished signal. KeychainFeedbackTokenStore converts between text and UTF-8 bytes on top of that
 * and looks at its memory copy before it asks the keyring.
 */
#include "OrloShell/Feedback/KeychainFeedbackTokenStore.h"

#include "OrloCore/Foundation/Log.h"

#include <qt6keychain/keychain.h>

#include <QStringDecoder>

#include <memory>

namespace orlo {

namespace {

const QLoggingCategory& keychainLog()
{
    return log::category("keychain");
}

// Whether a job ended well; a missing item counts as well when missingOK.
bool judged(const QKeychain::Job& job, const QString& operation, bool missingOK)
{
    if (job.error() == QKeychain::NoError || (missingOK && job.error() == QKeychain::EntryNotFound))
        return true;
    log::failure(keychainLog(), operation + QStringLiteral(" of ") + job.service(), job.errorString());
    return false;
}

} // namespace

DeviceKeychain::DeviceKeychain(QString service, QString account)
    : m_service(std::move(service))
    , m_account(std::move(account))
{
}

void DeviceKeychain::load(std::function<void(std::optional<QByteArray>)> done) const
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    // The job deletes itself once it has finished, so nothing here keeps or frees the pointer. The
    // handler captures only done and so does not depend on this object living that long.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(m_account);
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* finished) {
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
        // A missing item passes judged without a log line but still has nothing to hand over,
        // hence the second test. Absent and failed both reach the caller as no value.
        if (!judged(*read, QStringLiteral("Keychain read"), true) || read->error() == QKeychain::EntryNotFound) {
            done(std::nullopt);
            return;
        }
        done(read->binaryData());
    });
    job->start();
}

void DeviceKeychain::save(const QByteArray& data, std::function<void(bool)> done) const
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(m_account);
    job->setBinaryData(data);
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* finished) {
        done(judged(*finished, QStringLiteral("Keychain write"), false));
    });
    job->start();
}

void DeviceKeychain::remove(std::function<void()> done) const
{
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(m_account);
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* finished) {
        // The verdict is used only for its log line: done runs even when the delete failed, and an
        // item that was already gone counts as success.
        judged(*finished, QStringLiteral("Keychain delete"), true);
        done();
    });
    job->start();
}

KeychainFeedbackTokenStore::KeychainFeedbackTokenStore()
    : m_keychain(service, account)
    , m_inMemory(std::make_shared<std::optional<QString>>())
{
}

void KeychainFeedbackTokenStore::load(std::function<void(std::optional<QString>)> done)
{
    // A kept copy exists only after a failed write, so it is newer than anything the keyring may
    // still hold and must win. This path calls done before load returns, unlike the keyring path.
    if (*m_inMemory) {
        done(*m_inMemory);
        return;
    }
    m_keychain.load([done = std::move(done)](std::optional<QByteArray> data) {
        if (!data) {
            done(std::nullopt);
            return;
        }
        // Stateless makes a character cut off at the end of the data an error instead of holding
        // it back for more input. Decoding happens on the conversion to QString, so hasError() has
        // to be asked after that line.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString token = decoder.decode(*data);
        if (decoder.hasError())
            done(std::nullopt);
        else
            done(token);
    });
}

void KeychainFeedbackTokenStore::save(const QString& token, std::function<void(bool)> done)
{
    // The callback holds the shared copy, not this, so the result can be stored even if the store
    // is destroyed while the write runs.
    auto kept = m_inMemory;
    m_keychain.save(token.toUtf8(), [kept, token, done = std::move(done)](bool stored) {
        // The keyring holds it from now on; otherwise this process keeps it.
        *kept = stored ? std::nullopt : std::optional<QString>(token);
        done(stored);
    });
}

void KeychainFeedbackTokenStore::clear(std::function<void()> done)
{
    // Memory is emptied first, so a load made while the delete is still running no longer answers
    // the kept copy.
    m_inMemory->reset();
    m_keychain.remove(std::move(done));
}

} // namespace orlo
