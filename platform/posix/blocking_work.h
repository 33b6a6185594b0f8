// A work that may block for long (a desktop on a stalled network share) run beside the event loop, for
// the window systems whose events come through a file descriptor.
#pragma once
#include <exception>
#include <functional>

// Runs `work` on a thread of its own. Meanwhile calls `serve(doneFd)` again and again until it returns
// true; `doneFd` turns readable (end of file) once the work has ended, so `serve` can wait on it beside
// its own connection. Returns what the work threw, if anything. A `serve` that ends the process leaves the
// work where it stands; one that throws waits for the work to end, then the throw goes on.
std::exception_ptr RunBesideWork(const std::function<void()>& work, const std::function<bool(int doneFd)>& serve);
