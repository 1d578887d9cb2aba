#pragma once

// The task runtime the command handlers run on: a few worker threads for handler tasks, and a
// blocking pool for command bodies that read files, talk to the network or wait on processes.
// Both live as long as the process; their threads are never joined, so the end of the event loop
// can end the process while a body still runs.

#include <functional>

namespace commands::runtime {

// Queues a short task for the worker threads. Tasks must not throw; one that does is dropped
// without taking a worker down.
void spawn(std::function<void()> task);

// Hands a long job to the blocking pool: an idle pool thread takes it, or a new thread starts, so
// no job waits behind another long one (short of a generous cap on threads). Jobs must not throw.
// False when no thread could be started to run it; the job was then dropped.
bool spawn_blocking(std::function<void()> job);

}  // namespace commands::runtime
