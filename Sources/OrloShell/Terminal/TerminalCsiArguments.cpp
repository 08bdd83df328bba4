/*
 * Turns the parameter text of control sequences into numbers, attribute bits, shorter lists or row
 * ranges, with no state kept between calls. An empty argument is kept apart from an explicit 0 as
 * -1 while parsing, and each function then applies its own default. The lists from splitSgr are
 * valid input for extraAttrsAfterSgr, so a long SGR can be followed piece by piece.
 */
#include "OrloShell/Terminal/TerminalCsiArguments.h"

#include "OrloShell/Terminal/TerminalCell.h"

#include <algorithm>

namespace orlo::TerminalCsiArguments {

// The last argument has no ';' after it and is stored after the loop, so empty params still give
// one argument of -1, and "1;;4" gives 1, -1, 4. Arguments past capacity are parsed but not
// stored.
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
            // Capping before the multiplication keeps the value at 1000009 or less, so long digit
            // runs cannot overflow. Any byte but ';' and ':' is taken for a digit.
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
    // One pass over the bytes, as this runs for every SGR a program sends.
    // An argument takes effect when it ends; colour arguments (38, 48, 58
    // followed by 5 and an index or 2 and three components) are skipped.
    constexpr int capacity = 64;
    uint16_t after = before;
    int count = 0;
    int value = -1;
    bool subParameters = false;
    bool colourNext = false; // the previous argument began a colour
    int skip = 0; // arguments still to skip as a colour's
    // The order of the checks matters: in "38;5;2", 38 sets colourNext, 5 sets skip to 1, and the
    // final 2 is swallowed as a colour index instead of turning on faint.
    auto finish = [&] {
        if (count++ >= capacity)
            return;
        if (skip > 0) {
            --skip;
            return;
        }
        if (colourNext) {
            colourNext = false;
            // Any other value after 38, 48 or 58 falls through and acts as an attribute of its
            // own.
            if (value == 5 || value == 2) {
                skip = value == 5 ? 1 : 3;
                return;
            }
        }
        switch (value) {
        case -1:
        case 0:
            // Clears every bit handed in through before, not just faint and concealed.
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
        case 38:
        case 48:
        case 58:
            // The colon form, such as 38:2:1:2:3, carries its components itself, so the next
            // argument is a new attribute.
            colourNext = !subParameters;
            break;
        default:
            break;
        }
    };
    for (char c : params) {
        if (c == ';') {
            finish();
            value = -1;
            subParameters = false;
        } else if (c == ':') {
            subParameters = true;
        } else if (!subParameters) {
            value = std::min(value < 0 ? 0 : value, 100000) * 10 + (c - '0');
        }
    }
    finish();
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
        // A colour cut short at the end of the list takes only what is there.
        take = std::min(take, items.size() - i);
        int arguments = 0;
        // Sub-parameters count towards the limit too: "38:2:1:2:3" is five arguments.
        for (qsizetype k = i; k < i + take; ++k)
            arguments += 1 + int(items[k].count(':'));
        if (arguments <= maxArguments) {
            // With a limit of 16 and 14 arguments gathered, a colour of five starts a new list
            // rather than being split.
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
        // Missing, empty, zero and unreadable numbers all take the fallback, so empty params mean
        // the whole screen.
        return ok && value > 0 ? value : fallback;
    };
    const int top = number(0, 1);
    const int bottom = std::min(number(1, rows), rows);
    // On 24 rows "5;100" becomes 5 to 24, while "5;5" and a top below the screen give none.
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
        // Capping at each step keeps the product small however many digits arrive.
        count = std::min(count * 10 + (digit - '0'), 1L << 20);
    }
    // The inner max keeps the bounds in order, which std::clamp requires, when limit is below 1.
    return std::clamp(count, 1L, std::max(1L, limit));
}

} // namespace orlo::TerminalCsiArguments
