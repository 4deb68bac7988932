// Running out of memory at every single allocation of loading a place file and of building each
// index. This binary replaces malloc, calloc, realloc and free with versions that can make the
// k-th allocation fail and that remember which blocks are still live, so a test sees both the
// outcome and every block left behind. Loading must end in a null result with errno set and no
// block or file left open, or in the complete records (a failed allocation that the C library
// copes with, such as a stream's buffer); the build of every strategy of the strategies library
// must end in the orderly exit of alloc_or_exit or in a working index that releases all it took.
//
// The replacement cannot live beside AddressSanitizer's own allocator, so the tests skip
// themselves in the sanitizer build; the normal build runs them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "listed_strategies.h"
#include "record.h"
#include "support.h"

// AddressSanitizer brings its own allocator, which this file cannot replace.
#define ALLOCATOR_REPLACED (!SANITIZED_BUILD)

namespace {

// The allocator's state. While `watching`, every allocation is counted, the one numbered
// `fail_at` (from 1) fails with ENOMEM, and the blocks it makes are kept in a fixed
// open-addressing set (the set itself must not allocate) until they are freed, watched or not.
bool watching = false;
long allocations = 0;
long fail_at = 0;  // 0: none fails
constexpr size_t slots = 1 << 16;
void *live[slots];
long live_count = 0;

#if ALLOCATOR_REPLACED
void *const removed = reinterpret_cast<void *>(1);

size_t slot_of(void *p) { return (reinterpret_cast<uintptr_t>(p) >> 4) * 2654435761u % slots; }

void remember(void *p) {
    if (!p) return;
    size_t i = slot_of(p);
    while (live[i] && live[i] != removed) i = (i + 1) % slots;  // never full: watch() empties it
    live[i] = p;
    ++live_count;
}

// True when p was a remembered block.
bool forget(void *p) {
    if (!p || live_count == 0) return false;
    for (size_t i = slot_of(p); live[i]; i = (i + 1) % slots) {
        if (live[i] == p) {
            live[i] = removed;
            --live_count;
            return true;
        }
    }
    return false;
}

// True when the allocation being made is to fail.
bool fails_now() {
    if (!watching) return false;
    if (++allocations != fail_at) return false;
    errno = ENOMEM;
    return true;
}
#endif

void watch(long fail) {
    for (void *&p : live) p = nullptr;
    live_count = 0;
    allocations = 0;
    fail_at = fail;
    watching = true;
}

void stop_watching() { watching = false; }

}  // namespace

#if ALLOCATOR_REPLACED
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);

void *malloc(size_t size) {
    if (fails_now()) return nullptr;
    void *p = __libc_malloc(size);
    if (watching) remember(p);
    return p;
}

void *calloc(size_t count, size_t size) {
    if (fails_now()) return nullptr;
    void *p = __libc_calloc(count, size);
    if (watching) remember(p);
    return p;
}

void *realloc(void *old, size_t size) {
    if (fails_now()) return nullptr;
    void *p = __libc_realloc(old, size);
    if (p && (forget(old) || watching)) remember(p);
    return p;
}

void free(void *p) {
    forget(p);
    __libc_free(p);
}
}
#endif

namespace {

int open_descriptors() {
    int count = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++count;
        closedir(d);
    }
    return count;
}

class AllocationFailure : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!ALLOCATOR_REPLACED) GTEST_SKIP() << "needs the C library's allocator";
    }
    temp_dir dir;
    std::string path = write_allocation_fixture(dir);
};

TEST_F(AllocationFailure, LoadingFailsCleanlyOrCompletesAtEveryAllocation) {
    int n = 0;
    watch(0);
    record *rs = read_records(path.c_str(), &n);
    stop_watching();
    ASSERT_NE(rs, nullptr);
    ASSERT_EQ(n, allocation_fixture_places);
    const long reached = allocations;
    free_records(rs, n);

    const int descriptors = open_descriptors();
    int failures = 0;
    for (long k = 1; k <= reached; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(reached));
        n = -1;
        errno = 0;
        watch(k);
        rs = read_records(path.c_str(), &n);
        int error = errno;
        stop_watching();
        if (rs) {
            EXPECT_EQ(n, allocation_fixture_places) << "a load that goes on must be complete";
            EXPECT_STREQ(rs[n - 1].name, "Place 149");
            free_records(rs, n);
        } else {
            ++failures;
            EXPECT_EQ(n, 0);
            EXPECT_EQ(error, ENOMEM);
        }
        EXPECT_EQ(live_count, 0) << "blocks left behind";
        EXPECT_EQ(open_descriptors(), descriptors) << "the place file was left open";
    }
    EXPECT_GT(failures, allocation_fixture_places)
        << "every line's allocation should be able to fail the load";
}

// Each strategy of the strategies library through the trio its program runs.
std::vector<strategy_under_test> every_strategy() {
    std::vector<strategy_under_test> all;
    for (const listed_strategy &s : listed_strategies) all.push_back({s.name, s.coord, s.id});
    return all;
}
const std::vector<strategy_under_test> strategies = every_strategy();

// Child exit statuses besides alloc_or_exit's 1.
constexpr int built = 0, wrong_answer = 2, left_blocks = 3;

// Builds `s` over the records with allocation `k` failing, in a child process, since the
// orderly end of a failed build is the end of the process. Returns the child's exit status and
// what it wrote on standard error.
std::pair<int, std::string> build_in_child(const strategy_under_test &s, record *rs, int n,
                                           long k) {
    run_result child = run_in_child([&] {
        watch(k);
        void *index = s.build(rs, n);
        stop_watching();
        bool right = true;
        for (int i = 0; i < n; ++i) right = right && s.finds(index, i);
        s.release(index);
        return !right ? wrong_answer : live_count != 0 ? left_blocks : built;
    });
    return {child.status, child.err};
}

TEST_F(AllocationFailure, BuildsEndInAnOrderlyWayAtEveryAllocation) {
    int n = 0;
    record *rs = read_records(path.c_str(), &n);
    ASSERT_NE(rs, nullptr);
    for (const strategy_under_test &s : strategies) {
        SCOPED_TRACE(s.name);
        watch(0);
        void *index = s.build(rs, n);
        stop_watching();
        s.release(index);
        const long reached = allocations;
        EXPECT_EQ(live_count, 0);
        EXPECT_GE(reached, 1);
        for (long k = 1; k <= reached + 1; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(reached));
            auto [status, err] = build_in_child(s, rs, n, k);
            if (k > reached) {
                EXPECT_EQ(status, built) << err;
            } else if (status == built) {
                // An allocation the build can do without, such as a realloc that only shrinks:
                // the index answers every place all the same and releases all it took.
                EXPECT_EQ(err, "");
            } else {
                EXPECT_EQ(status, 1) << err;
                EXPECT_EQ(err, "Failed to build index: out of memory\n");
            }
        }
    }
    free_records(rs, n);
}

}  // namespace
