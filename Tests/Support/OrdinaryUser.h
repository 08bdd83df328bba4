#pragma once

#include <QString>

namespace orlo::test {

// File modes bind no root: a test of what an ordinary user may not open runs
// its test function again in a program of its own as the user "nobody",
// through setpriv, when the tests run as root.
bool isRoot();

struct OrdinaryUserRun {
    bool passed = false;
    // The program's output, for the failure message.
    QString output;
};

// Runs this test program's function `testFunction` (a "function:row" for a
// row of a table) as the user nobody, with a home of its own, and waits for
// it (at most four minutes). Passed when the function ran and passed.
OrdinaryUserRun rerunAsOrdinaryUser(const QString& testFunction);

} // namespace orlo::test
