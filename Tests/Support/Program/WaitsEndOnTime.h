#pragma once
// Read before every test program's own source.
//
// A QTRY_ wait that runs out fails at once, with what it compared. QtTest
// would otherwise wait twice as long again, only to say whether the wait had
// been too short (it fails either way): a real agent's two-minute wait then
// ran into ctest's limit, and the test was ended without printing anything.

#include <QtTest/qtestcase.h>

#ifdef QTRY_TIMEOUT_DEBUG_IMPL
#undef QTRY_TIMEOUT_DEBUG_IMPL
#define QTRY_TIMEOUT_DEBUG_IMPL(expr, timeoutValue, step)
#endif
