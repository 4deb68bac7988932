// Orderly end of a program whose index cannot be allocated.
#include "alloc_or_exit.h"

#include <cstdio>
#include <cstdlib>

void *alloc_or_exit(size_t size) {
    void *p = malloc(size ? size : 1);
    if (!p) exit_out_of_memory();
    return p;
}

void exit_out_of_memory() {
    fputs("Failed to build index: out of memory\n", stderr);
    exit(1);
}
