#include "RuntimeState.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Json.h"

#include <QFile>
#include <QJsonArray>

namespace orlo {

QByteArray RuntimeState::encode() const
{
    QJsonArray records;
    for (const PanelProcessRecord& record : panels)
        records.append(record.toJson());
    return json::encodeCompact(QJsonObject{{QStringLiteral("panels"), records}});
}

Result<RuntimeState> RuntimeState::decode(const QByteArray& data)
{
    const auto object = json::parseObject(data);
    if (!object)
        return Failure{object.reason()};
    json::ObjectReader reader(*object);
    const QJsonArray records = reader.requiredArray(QStringLiteral("panels"));
    if (!reader.ok())
        return Result<RuntimeState>::failure(reader.error());
    RuntimeState state;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!records.at(i).isObject())
            return Result<RuntimeState>::failure(QStringLiteral("panels[%1]: not an object").arg(i));
        auto record = PanelProcessRecord::fromJson(records.at(i).toObject());
        if (!record)
            return Result<RuntimeState>::failure(QStringLiteral("panels[%1].%2").arg(i).arg(record.reason()));
        state.panels.append(*record);
    }
    return state;
}

RuntimeState RuntimeState::load(const QString& path)
{
    // Orlo's own small file: a regular one only, never waited on (a FIFO
    // put in its place would hold the start for good).
    const Result<QByteArray> data = files::readRegularFile(path, maximumFileSize);
    if (!data)
        return {};
    auto state = decode(*data);
    return state ? *state : RuntimeState{};
}

Status RuntimeState::save(const QString& path) const
{
    // The records are of processes that end with the machine: a crash of
    // this process is what they must survive, and waiting for the disk on
    // every start and end of a panel's program is not needed for that.
    return files::writeAtomicallyUnsynced(path, encode());
}

} // namespace orlo
