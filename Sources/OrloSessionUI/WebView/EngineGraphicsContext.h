#pragma once

// The GL context every web view shares. The web engine makes it while the
// application object is constructed, which loads the GL driver (with a
// software driver, its whole compiler) before the first window can be
// painted. An application that defers it names the context before its
// application object exists and has it made once its first window is on
// screen (away from the main thread), or earlier when a web page is first
// asked for.
namespace orlo::EngineGraphicsContext {

// Before the application object exists: names a context that is made later,
// so the engine's start-up leaves it alone.
void defer();

// Starts making the deferred context on a thread of its own (loading the
// GL driver takes a good part of a second with a software one), so the
// window goes on answering meanwhile; does nothing without defer() or once
// it is made or being made.
void createSoon();

// Makes the deferred context now if it is not made yet, or waits for the
// making createSoon() began; does nothing without defer(). Every web profile
// is opened after it.
void ensureCreated();

} // namespace orlo::EngineGraphicsContext
