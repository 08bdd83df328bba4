#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <optional>
#include <utility>

namespace orlo {

// Readers of control-sequence parameter strings such as "1;38:2:1:2:3;;4",
// for the sequences the emulator carries out or rewrites itself.
namespace TerminalCsiArguments {

// One top-level argument: the number before its first ':' (-1 when empty)
// and whether sub-parameters follow it.
struct Argument {
    int value = -1;
    bool subParameters = false;
};

// The top-level arguments, at most `capacity` of them; gives their count.
int read(QByteArrayView params, Argument* out, int capacity);
// The first argument's number (-1 when empty).
int first(QByteArrayView params);

// Faint and concealed (of `before`, TerminalAttr bits) after an SGR with
// these parameters; colour arguments are skipped.
uint16_t extraAttrsAfterSgr(QByteArrayView params, uint16_t before);

// An SGR parameter list cut into lists of at most `maxArguments` arguments
// each, every attribute with its own arguments (colours) kept in one; an
// attribute longer than the limit is dropped.
QList<QByteArray> splitSgr(QByteArrayView params, int maxArguments);

// The rows (1-based, top and bottom) of DECSTBM on a screen of `rows`; none
// when the region is empty, as xterm ignores it.
std::optional<std::pair<int, int>> scrollRegion(QByteArrayView params, int rows);

// The count of REP (at least 1, at most `limit`).
long repeatCount(QByteArrayView params, long limit);

} // namespace TerminalCsiArguments

} // namespace orlo
