#pragma once

namespace orlo::shortTurns {

// Asks the scheduler to run the calling thread in short turns, for a thread
// that only passes small messages along and spends its life waiting: when it
// wakes on a machine whose every core is busy, it gets a core within a short
// turn of another thread's instead of after a whole one (about 3 ms on eight
// cores). Its share of the processor stays what its niceness gives it. False
// when the request was refused; a kernel older than 6.12 takes it and runs
// the thread as before.
bool ask();

} // namespace orlo::shortTurns
