// Members recorded without the calls of new_member, commit_member and
// memory_low, for walks over headers that lie in the input's buffer (the
// ZIP and LZH readers).
//
// Why: bench_zip and bench_lzh. Their 30,000 members each cost a few calls
// and checks the general loop makes anew for every header; here the room in
// the table and the next memory question are worked out once per buffer.
//
// Contract: while !full(), fill() and commit() record a member exactly as
// new_member(), commit_member() and memory_low() would; the name is taken as
// new_member takes it, with kNameSlack readable bytes after it, a length of
// at most kMaxCommentRead and one separator at most (0 for none). commit()
// answers true when memory_low() would have: return then. The table's last
// slot goes the ordinary way. The counts of the call and the catalogue are
// brought up to date by flush(), which must come before anything else that
// might look at them, and at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/catalogue.h"
#include "readers/common.h"
#include "readers/member_split_simd.h"

namespace tal {

class QuickMembers {
public:
    explicit QuickMembers(ReaderCall& call)
        : call_(call),
          next_(call.quick_room() > 0 ? &catalogue.file_table[catalogue.file_total] : nullptr),
          counted_(next_),
          end_(next_ != nullptr ? next_ + call.quick_room() : nullptr),
          // The member whose memory_low() would ask the platform.
          check_(next_ != nullptr
                     ? next_ + (ReaderCall::kMemoryStride - call.memory_checks_ % ReaderCall::kMemoryStride) %
                                   ReaderCall::kMemoryStride
                     : nullptr),
          disk_(call.member_disk_),
          parent_(call.archive_index()) {}
    ~QuickMembers() { flush(); }
    QuickMembers(const QuickMembers&) = delete;
    QuickMembers& operator=(const QuickMembers&) = delete;

    bool full() const { return next_ == end_; }
    // The next slot filled with the name and the given fields, not yet
    // counted. A slot left by a stopped walk may still hold texts: they are
    // dropped as the scanner drops them, by writing none over them, since
    // reading the slot first would wait on memory for every member.
    // With wide, the split of split_fast_avx2 (only in walks compiled for it).
    template <bool wide = false>
    [[gnu::always_inline]] file_entry& fill(const char* stored, size_t length, char sep, bool upper, uint16_t date,
                                            uint16_t time, uint32_t size) {
        file_entry& e = *next_;
        // The name last: in this order GCC merges the other stores best
        // (bench_zip).
        e.comment = text_ref();
        e.category = text_ref();
        e.disk = disk_;
        e.parent = parent_;
        e.date = date;
        e.time = time;
        e.size = size;
        member_split::split_into<wide>(stored, length, sep, upper, e.name, e.ext);
        return e;
    }
    [[nodiscard]] bool commit() {
        if (next_++ != check_) [[likely]]
            return false;
        check_ += ReaderCall::kMemoryStride;
        flush();
        return call_.memory_short();
    }
    // Brings the counts up to date with the members committed.
    void flush() {
        call_.quick_commit(static_cast<size_t>(next_ - counted_));
        counted_ = next_;
    }

private:
    ReaderCall& call_;
    file_entry* next_;
    file_entry* counted_;
    file_entry* end_;
    file_entry* check_;
    uint32_t disk_;    // the members' disk word, member flag set
    uint32_t parent_;  // the archive's entry
};

}  // namespace tal
