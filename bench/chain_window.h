// The buffer of the minimal header-chain walks (LZH, ARJ): read() into one
// page-aligned block, bytes still ahead kept when it is refilled, a jump
// past the buffered bytes one lseek.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace chain_walk {

struct Window {
    int fd = -1;
    uint8_t* buf = nullptr;
    size_t capacity = 0;
    uint64_t buf_pos = 0;  // file position of buf[0]
    size_t have = 0;

    // Makes `need` bytes from pos buffered, as far as the file has them;
    // false when the seek fails.
    bool cover(uint64_t pos, size_t need) {
        if (pos >= buf_pos && pos + need <= buf_pos + have) return true;
        if (pos >= buf_pos && pos < buf_pos + have) {
            const size_t keep = static_cast<size_t>(buf_pos + have - pos);
            std::memmove(buf, buf + (pos - buf_pos), keep);
            have = keep;
        } else {
            if (::lseek(fd, static_cast<off_t>(pos), SEEK_SET) < 0) return false;
            have = 0;
        }
        buf_pos = pos;
        const ssize_t got = ::read(fd, buf + have, capacity - have);
        if (got > 0) have += static_cast<size_t>(got);
        return true;
    }
};

}  // namespace chain_walk
