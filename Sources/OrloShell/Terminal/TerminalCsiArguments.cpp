#include "OrloShell/Terminal/TerminalCsiArguments.h"

#include "OrloShell/Terminal/TerminalCell.h"

#include <algorithm>

namespace orlo::TerminalCsiArguments {

int read(QByteArrayView params, Argument* out, int capacity)
{
    int count = 0;
    Argument current;
    bool inSub = false;
    for (char c : params) {
        if (c == ';') {
            if (count < capacity)
                out[count++] = current;
            current = Argument{};
            inSub = false;
        } else if (c == ':') {
            current.subParameters = true;
            inSub = true;
        } else if (!inSub) {
            current.value = std::min(current.value < 0 ? 0 : current.value, 100000) * 10 + (c - '0');
        }
    }
    if (count < capacity)
        out[count++] = current;
    return count;
}

int first(QByteArrayView params)
{
    Argument argument;
    read(params, &argument, 1);
    return argument.value;
}

uint16_t extraAttrsAfterSgr(QByteArrayView params, uint16_t before)
{
    constexpr int capacity = 64;
    Argument args[capacity];
    const int count = read(params, args, capacity);
    uint16_t after = before;
    for (int i = 0; i < count; ++i) {
        const int value = args[i].value;
        if ((value == 38 || value == 48 || value == 58) && !args[i].subParameters && i + 1 < count) {
            // A colour given in the following arguments.
            i += args[i + 1].value == 5 ? 2 : args[i + 1].value == 2 ? 4 : 0;
            continue;
        }
        switch (value) {
        case -1:
        case 0:
            after = 0;
            break;
        case 2:
            after |= TerminalAttr::faint;
            break;
        case 22:
            after &= uint16_t(~TerminalAttr::faint);
            break;
        case 8:
            after |= TerminalAttr::concealed;
            break;
        case 28:
            after &= uint16_t(~TerminalAttr::concealed);
            break;
        default:
            break;
        }
    }
    return after;
}

QList<QByteArray> splitSgr(QByteArrayView params, int maxArguments)
{
    const QList<QByteArray> items = params.toByteArray().split(';');
    QList<QByteArray> lists;
    QList<QByteArray> chunk;
    int chunkArguments = 0;
    auto flushChunk = [&] {
        if (chunk.isEmpty())
            return;
        lists.append(chunk.join(';'));
        chunk.clear();
        chunkArguments = 0;
    };
    for (qsizetype i = 0; i < items.size();) {
        qsizetype take = 1;
        const QByteArray& item = items[i];
        if (!item.contains(':') && (item == "38" || item == "48" || item == "58") && i + 1 < items.size())
            take = items[i + 1] == "5" ? 3 : items[i + 1] == "2" ? 5 : 1;
        take = std::min(take, items.size() - i);
        int arguments = 0;
        for (qsizetype k = i; k < i + take; ++k)
            arguments += 1 + int(items[k].count(':'));
        if (arguments <= maxArguments) {
            if (chunkArguments + arguments > maxArguments)
                flushChunk();
            for (qsizetype k = i; k < i + take; ++k)
                chunk.append(items[k]);
            chunkArguments += arguments;
        }
        i += take;
    }
    flushChunk();
    return lists;
}

std::optional<std::pair<int, int>> scrollRegion(QByteArrayView params, int rows)
{
    const QList<QByteArray> parts = params.toByteArray().split(';');
    auto number = [&parts](int index, int fallback) {
        if (index >= parts.size())
            return fallback;
        bool ok = false;
        const int value = parts[index].split(':').constFirst().toInt(&ok);
        return ok && value > 0 ? value : fallback;
    };
    const int top = number(0, 1);
    const int bottom = std::min(number(1, rows), rows);
    if (top >= bottom)
        return std::nullopt;
    return std::pair{top, bottom};
}

long repeatCount(QByteArrayView params, long limit)
{
    long count = 0;
    for (char digit : params) {
        if (digit < '0' || digit > '9')
            break;
        count = std::min(count * 10 + (digit - '0'), 1L << 20);
    }
    return std::clamp(count, 1L, std::max(1L, limit));
}

} // namespace orlo::TerminalCsiArguments
