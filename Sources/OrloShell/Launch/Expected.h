#pragma once

#include <utility>
#include <variant>

namespace orlo {

// A value, or the error of a closed kind that stands in its place. Used where
// callers act on the kind of failure, not only on its text.
template <class T, class E>
class Expected {
public:
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    const E& error() const { return std::get<1>(m_state); }

    bool operator==(const Expected&) const = default;

private:
    std::variant<T, E> m_state;
};

} // namespace orlo
