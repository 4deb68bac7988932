// Memory for an index under construction. The drivers never test the handle a build returns,
// so a build that cannot get its memory ends the program in an orderly way instead.
#pragma once

#include <cstddef>

// malloc(size), or, when that fails, "Failed to build index: out of memory" on standard error
// and exit status 1. Never returns null.
void *alloc_or_exit(size_t size);

// "Failed to build index: out of memory" on standard error and exit status 1: the same end for
// an index whose memory comes from elsewhere (a library that throws std::bad_alloc).
[[noreturn]] void exit_out_of_memory();
