#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace orlo {

// Where the tracker token lives between reports. Answers come through the
// callbacks on the calling thread; none of the operations fails toward its
// caller, but a save says whether the token will outlive the process.
class FeedbackTokenStore {
public:
    virtual ~FeedbackTokenStore() = default;
    virtual void load(std::function<void(std::optional<QString>)> done) = 0;
    // remembered: false when the token is kept for this process only.
    virtual void save(const QString& token, std::function<void(bool remembered)> done) = 0;
    virtual void clear(std::function<void()> done) = 0;
};

// A store in memory, for tests and previews.
class InMemoryFeedbackTokenStore : public FeedbackTokenStore {
public:
    std::optional<QString> token;

    void load(std::function<void(std::optional<QString>)> done) override { done(token); }
    void save(const QString& value, std::function<void(bool)> done) override
    {
        token = value;
        done(true);
    }
    void clear(std::function<void()> done) override
    {
        token.reset();
        done();
    }
};

} // namespace orlo
