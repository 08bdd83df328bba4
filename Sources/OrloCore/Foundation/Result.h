#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace orlo {

// Why an operation failed, as a text fit to show or log.
struct Failure {
    QString reason;
    bool operator==(const Failure&) const = default;
};

// A value or the reason there is none. Failures reach callers as values, never
// as exceptions.
template <class T>
class Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Failure failure) : m_state(std::move(failure)) {}
    static Result failure(QString reason) { return Result(Failure{std::move(reason)}); }

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(m_state); }
    T& value() & { return std::get<T>(m_state); }
    T&& value() && { return std::get<T>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }
    QString reason() const { return ok() ? QString() : std::get<Failure>(m_state).reason; }
    std::optional<T> toOptional() const { return ok() ? std::optional<T>(value()) : std::nullopt; }

    bool operator==(const Result&) const = default;

private:
    std::variant<T, Failure> m_state;
};

// Success or the reason for failure, for operations without a value.
class Status {
public:
    Status() = default;
    Status(Failure failure) : m_failure(std::move(failure)) {}
    static Status success() { return {}; }
    static Status failure(QString reason) { return Status(Failure{std::move(reason)}); }

    bool ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return ok(); }
    QString reason() const { return m_failure ? m_failure->reason : QString(); }

    bool operator==(const Status&) const = default;

private:
    std::optional<Failure> m_failure;
};

} // namespace orlo
