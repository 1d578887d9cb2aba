#pragma once

// A small pool for work that is done file by file (hashing a tree, checking its Lua files): a few
// threads take the next index in turn, so memory stays that of one file per thread.

#include <cstddef>
#include <functional>

namespace parallel {

// The cores, but at most four: past that, the disk and the memory bus gain little for file work.
unsigned default_workers();

// Every core: for work that is mostly computing (compressing, hashing data already in memory).
unsigned all_cores();

// What one index's work says: go on, or stop taking indices beyond this one.
enum class Next { more, stop };

// Runs work(i) for indices 0 .. count-1 on up to `workers` threads (the caller's among them) and
// returns when all taken indices are done. Indices are taken in increasing order, so when work(i)
// answers `stop`, every index below i has been taken and completes, while indices not yet taken are
// skipped: a caller that then reads its results in index order meets the same first failure as a
// serial loop would. An exception from work is rethrown here, after the threads end.
void for_each_index(std::size_t count, const std::function<Next(std::size_t)>& work,
                    unsigned workers = default_workers());

}  // namespace parallel
