#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Foundation/Sqlite.h"
#include "OrloCore/Foundation/SqliteKeptRows.h"
#include "OrloCore/Foundation/SqliteTableVersions.h"
#include "OrloCore/Messages/PanelMessage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orlo {

// Why the message store could not be opened; carries SQLite's message.
using PanelMessageStoreError = sqlite::StoreError;

// Every message between panels, in the table panel_messages of the shared
// index.sqlite3, on a connection of its own. Besides posting, it records three
// facts about each message as times: when its recipient was told that it waits
// (notified), when the recipient read it, and when its sender was told that the
// recipient went away without reading it (exit reported). A message is never
// deleted or otherwise changed.
//
// Queries answer in full or fail; marks for several messages are made in one
// transaction, so a failure leaves none of them marked.
class PanelMessageStore {
public:
    static constexpr int busyTimeoutMs = 2000;
    static constexpr const char* tableName = "panel_messages";

    // Read-only: an existing file (of a newer schema) is read as it is, and
    // every change fails.
    static std::shared_ptr<PanelMessageStore> open(const QString& path, PanelMessageStoreError& error,
                                                   bool readOnly = false);

    ~PanelMessageStore();
    PanelMessageStore(const PanelMessageStore&) = delete;
    PanelMessageStore& operator=(const PanelMessageStore&) = delete;

    // Stores the draft as a new message sent at `at`.
    Result<PanelMessage> post(const PanelMessageDraft& draft, const QDateTime& at);
    // Stamps the read time of each unread message among ids; all or none.
    Status markRead(const QStringList& ids, const QDateTime& at);
    // Stamps the unread, unannounced messages of a recipient as announced.
    Status markNotified(const QString& panelId, const QDateTime& at);
    // Clears the announcement of the recipient's unread messages, so they are
    // announced again (when the panel's process starts).
    Status resetNotified(const QString& panelId);
    // Stamps, once per message, that its sender was told the recipient exited.
    Status markExitReported(const QStringList& ids, const QDateTime& at);

    Result<std::optional<PanelMessage>> message(const QString& id);
    // Oldest first (ties in posting order). Kept between calls, like
    // traffic(), while no message changes, and brought up to date with the
    // messages that changed when a few did.
    Result<QList<PanelMessage>> unread(const QString& panelId);
    Result<QList<PanelMessage>> unnotified(const QString& panelId);
    // Unread agent messages to a panel that went away, not yet reported.
    Result<QList<PanelMessage>> unreadOnExit(const QString& panelId);
    // What the panel sent and received, newest first.
    Result<QList<PanelMessage>> traffic(const QString& panelId);
    // Messages per panel: once for the sender (when there is one), once for the
    // recipient.
    Result<QHash<QString, qint64>> trafficCounts();
    // Recipients with messages neither read nor announced, in ascending order.
    Result<QStringList> pendingRecipients();

private:
    explicit PanelMessageStore(std::unique_ptr<sqlite::Database> db);
    std::optional<PanelMessageStoreError> createSchema();
    Status markEach(const char* sql, const QStringList& ids, const QDateTime& at);

    using PerPanel = QHash<QString, sqlite::KeptRows<PanelMessage>>;
    // Answers per panel, read while the table stood at mark.
    struct KeptAnswers {
        sqlite::TableVersions::Mark mark;
        PerPanel unread;
        PerPanel traffic;
        std::optional<QStringList> pending;
    };
    // Brings the kept answers up to date with what changed since they were read.
    Status keepCurrent();
    // The kept answer for the panel in `answers`, else the query's (its one
    // parameter bound to the panel, the row id after the message's columns),
    // which is kept in the order given by `ascending`.
    Result<QList<PanelMessage>> keptOrRead(PerPanel KeptAnswers::*answers, const QString& panelId, const char* sql,
                                           bool ascending);
    // Brings the kept answers up to date with changed rows.
    bool applyChanges(KeptAnswers& kept, const QList<qint64>& rows);

    std::unique_ptr<sqlite::Database> m_db;
    std::optional<KeptAnswers> m_kept;
};

} // namespace orlo
