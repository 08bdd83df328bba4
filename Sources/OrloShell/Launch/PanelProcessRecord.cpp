/*
 * Records a panel's child process and converts the record to and from JSON. A new record takes its
 * group from ProcessGroup and its start time and boot id from ProcessIdentity, which can name the
 * process later even if the pid is reused. Reading checks required fields and integer ranges
 * before a record is handed back.
 */
#include "PanelProcessRecord.h"

#include "OrloCore/Foundation/Json.h"
#include "OrloShell/Launch/ProcessGroup.h"
#include "OrloShell/Launch/ProcessIdentity.h"

#include <limits>

namespace orlo {

namespace {

qint32 readInt32(json::ObjectReader& reader, const QString& key)
{
    const qint64 value = reader.requiredInteger(key);
    // The range is checked before the cast, which could otherwise turn a large number into some
    // other pid: 2147483647 passes, 2147483648 fails. The 0 returned on failure is only a filler,
    // since fromJson tests the reader before it returns the record.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max()) {
        reader.fail(key, QStringLiteral("out of the 32-bit range"));
        return 0;
    }
    return static_cast<qint32>(value);
}

} // namespace

PanelProcessRecord PanelProcessRecord::forStartedProcess(const QString& panelId, qint32 pid, const QString& executable)
{
    PanelProcessRecord record;
    record.panelId = panelId;
    record.pid = pid;
    // There is no owned group when the lookup fails or the child is still in the application's
    // group; storing that group instead would point at the application itself.
    record.processGroup = ProcessGroup::ownedGroup(pid).value_or(pid);
    record.executable = executable;
    record.fillProcessIdentity();
    return record;
}

bool PanelProcessRecord::fillProcessIdentity()
{
    const auto identity = ProcessIdentity::of(pid);
    if (!identity) {
        // Both are cleared together, so a failed refill cannot leave an identity from an earlier
        // call.
        startTime.reset();
        bootId.reset();
        return false;
    }
    startTime = identity->startTime;
    bootId = identity->bootId;
    return true;
}

QJsonObject PanelProcessRecord::toJson() const
{
    QJsonObject object{
        {QStringLiteral("panelId"), panelId},
        {QStringLiteral("pid"), pid},
        {QStringLiteral("processGroup"), processGroup},
        {QStringLiteral("executable"), executable},
    };
    // An absent value is left out rather than written as a number such as 0, which would read back
    // as a real start time.
    if (startTime)
        object.insert(QStringLiteral("startTime"), static_cast<qint64>(*startTime));
    if (bootId)
        object.insert(QStringLiteral("bootId"), *bootId);
    return object;
}

Result<PanelProcessRecord> PanelProcessRecord::fromJson(const QJsonObject& object)
{
    json::ObjectReader reader(object);
    PanelProcessRecord record;
    record.panelId = reader.requiredString(QStringLiteral("panelId"));
    record.pid = readInt32(reader, QStringLiteral("pid"));
    record.processGroup = readInt32(reader, QStringLiteral("processGroup"));
    record.executable = reader.requiredString(QStringLiteral("executable"));
    record.startTime = reader.optionalInteger(QStringLiteral("startTime"));
    record.bootId = reader.optionalString(QStringLiteral("bootId"));
    // One check after all the reads covers every field.
    if (!reader.ok())
        return Result<PanelProcessRecord>::failure(reader.error());
    return record;
}

} // namespace orlo
