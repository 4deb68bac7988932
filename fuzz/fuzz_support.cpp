// The in-memory place file and the failure report of the fuzz targets.
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void fuzz_check_failed(const char *condition, const char *file, int line) {
    fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    abort();
}

// All calls share one descriptor and one path buffer: the path stays the same, and its content
// lasts until the next call. The descriptor is never closed, since the path resolves only while it
// is open.
const char *memory_file(const void *data, size_t size) {
    static int fd = -1;
    static char path[64];
    if (fd < 0) {
        fd = memfd_create("places", 0);
        if (fd < 0) fuzz_check_failed("memfd_create", __FILE__, __LINE__);
        snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    }
    // Without this, 10 bytes written after an input of 100 would leave 90 old ones behind them.
    if (ftruncate(fd, 0) != 0) fuzz_check_failed("ftruncate", __FILE__, __LINE__);
    const char *bytes = static_cast<const char *>(data);
    for (size_t written = 0; written < size;) {
        // A write may be partial, so each step resumes at the count so far.
        ssize_t step = pwrite(fd, bytes + written, size - written, static_cast<off_t>(written));
        if (step <= 0) fuzz_check_failed("pwrite", __FILE__, __LINE__);
        written += static_cast<size_t>(step);
    }
    return path;
}

std::string fuzz_text(const uint8_t *data, size_t size) {
    return std::string(reinterpret_cast<const char *>(data), size);
}

std::unique_ptr<char[]> exact_text(const uint8_t *data, size_t size) {
    std::unique_ptr<char[]> text(new char[size + 1]);
    // An empty input may come with a null pointer, which memcpy does not allow.
    if (size) memcpy(text.get(), data, size);
    text[size] = '\0';
    return text;
}
