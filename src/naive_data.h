// The index of the two linear strategies (keyscan and nearscan): it only remembers where the
// driver's record array is and how many records it holds. Every lookup walks the records.
#pragma once

#include "record.h"

struct naive_data {
    record *rs;  // the driver's record array, borrowed: never freed, moved or changed here
    int n;       // the number of records in rs, 0 or more
};

// A new descriptor over the n records of rs; reads no record. Released by free_naive.
naive_data *mk_naive(record *rs, int n);

// Releases the descriptor and nothing else; the records stay the driver's.
void free_naive(naive_data *data);
