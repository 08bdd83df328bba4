#pragma once

#include "OrloCore/Messages/PanelMessage.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QFrame>
#include <QToolButton>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orlo {

// What a window knows of the messages between its agent panels: each panel's
// count, the panels the courier no longer wakes, a panel's messages (newest
// first) with the titles of the panels they involve, and how to reveal a panel.
struct PanelMessagingContext {
    struct Loaded {
        QList<PanelMessage> messages;
        QHash<QString, QString> titles;
    };
    QHash<QString, int> traffic;
    QSet<QString> held;
    std::function<Loaded(const QString& panelId)> load;
    std::function<void(const QString& panelId)> show;
};

namespace PanelMessageBadgePresentation {

struct Rendering {
    QString label;
    std::optional<QString> heldNote;
    bool operator==(const Rendering&) const = default;
};

struct Row {
    QString id;
    bool outgoing = false;
    std::optional<QString> otherPanelId;
    QString otherLabel;
    QString firstLine;
    QDateTime sentAt;
    bool operator==(const Row&) const = default;
};

struct List {
    QList<Row> rows;
    std::optional<QString> olderNote;
    bool operator==(const List&) const = default;
};

// "⇄ 3" with the held note; none below one message.
std::optional<Rendering> make(std::optional<int> count, bool held);
QString accessibilityLabel(int count);
QList<Row> rows(const QList<PanelMessage>& messages, const QString& viewer, const QHash<QString, QString>& titles);
// The 8 newest rows and how many older ones are not shown.
List list(const QList<PanelMessage>& messages, const QString& viewer, const QHash<QString, QString>& titles);
// The first non-empty line, trimmed of spaces and tabs, at most 120 characters
// then "…".
QString firstLine(const QString& body);
// "5 minutes ago"; a time in the future counts as now.
QString ago(const QDateTime& date, const QDateTime& now);

} // namespace PanelMessageBadgePresentation

// The "⇄ N" badge in an agent panel's header; a click opens a popup of the
// panel's newest messages. Shows nothing while the panel has no messages.
class PanelMessageBadge : public QToolButton {
    Q_OBJECT

public:
    explicit PanelMessageBadge(QString panelId, QWidget* parent = nullptr);
    ~PanelMessageBadge() override;
    void setContext(const PanelMessagingContext* context);
    // Re-reads count and held state from the context.
    void refresh();
    const std::optional<PanelMessageBadgePresentation::Rendering>& rendering() const { return m_rendering; }

    void openPopup();
    QFrame* popup() const { return m_popup; }
    // Clicks a row of the open popup (index in the rows shown).
    bool activateRow(int index);

private:
    void buildPopup();

    QString m_panelId;
    const PanelMessagingContext* m_context = nullptr;
    std::optional<PanelMessageBadgePresentation::Rendering> m_rendering;
    QPointer<QFrame> m_popup;
    PanelMessageBadgePresentation::List m_list;
};

} // namespace orlo
