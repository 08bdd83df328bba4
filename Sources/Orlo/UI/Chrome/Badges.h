#pragma once

#include "Orlo/Caches/UsageSnapshotCache.h"
#include "OrloCore/State/SessionContextStore.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace orlo {

// The model of an agent panel's session and how much of its context window is
// left ("opus-4.5 · 42% left"), in the header; nothing where there is nothing
// to say. Orange at 19% or less.
class ContextBadge : public QWidget {
    Q_OBJECT

public:
    struct Text {
        QString text;
        int remaining = 0;
        bool operator==(const Text&) const = default;
    };

    explicit ContextBadge(QWidget* parent = nullptr);
    void setEntry(const std::optional<SessionContextStore::Entry>& entry);
    const std::optional<Text>& shown() const { return m_text; }
    QColor textColour() const;

    // What the badge says for an entry: none without a model, without token
    // counts, or without any window size.
    static std::optional<Text> text(const SessionContextStore::Entry& entry);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Text> m_text;
};

// A small meter of how much of an agent account's limit is used (the weekly
// window, else the five-hour one), with a tooltip of every figure. It asks
// the usage cache for its account while it is on screen.
class UsageBadge : public QWidget {
    Q_OBJECT

public:
    UsageBadge(AgentID agent, std::optional<QString> configDir, bool compact, UsageSnapshotCache& usage,
               QWidget* parent = nullptr);
    ~UsageBadge() override;

    // Another account: the count moves from the old key to the new one.
    void setAccount(AgentID agent, std::optional<QString> configDir);

    // The bar's fill and text colour for a utilisation: red above 89, orange
    // above 74, else the secondary colour of the palette.
    static QColor colour(qint64 utilization, const QPalette& palette);
    // "just now", "12m ago", "1.5h ago", "2d ago".
    static QString ageDescription(double seconds);
    // The tooltip's lines for a snapshot at a moment.
    static QString tooltip(const UsageSnapshot& snapshot, const QDateTime& now);
    // The figure shown: the weekly window, else the five-hour one.
    std::optional<UsageSnapshot::Window> shownWindow() const;
    bool capReached() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void setRegistered(bool registered);

    AgentID m_agent;
    std::optional<QString> m_configDir;
    bool m_compact;
    QPointer<UsageSnapshotCache> m_usage;
    bool m_registered = false;
};

} // namespace orlo
