#pragma once

#include <QString>

#include <functional>

namespace orlo {

// A dictatable field or panel: its identifier (unique among those on screen)
// and a two-way binding to its text.
struct DictationTarget {
    QString id;
    std::function<QString()> read;
    std::function<void(const QString&)> write;
};

} // namespace orlo
