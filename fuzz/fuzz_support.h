// Shared pieces of the fuzz targets: fuzz bytes as an in-memory place file with a path, and a
// check that stops the run with a message when an invariant breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Stops the run (libFuzzer then saves the input) when `condition` is false.
#define FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : fuzz_check_failed(#condition, __FILE__, __LINE__))

[[noreturn]] void fuzz_check_failed(const char *condition, const char *file, int line);

// Replaces the content of one in-memory file (memfd) with `size` bytes of `data` and returns a
// path that opens it afresh, for read_records.
const char *memory_file(const void *data, size_t size);

// `data` as a string (zero bytes included), for the checks' own use.
std::string fuzz_text(const uint8_t *data, size_t size);

// `data` followed by a zero byte, in an allocation of exactly that size, so that the sanitizer
// catches a read past the terminator (a string's spare capacity would hide it).
std::unique_ptr<char[]> exact_text(const uint8_t *data, size_t size);
