// Fuzz target of the FILE_ID.DIZ path of the ZIP, ARC, ARJ, LZH, ZOO and LBR
// readers: the first byte picks the reader (bits 0-1, or with bit 4 set bit 0
// between ZOO and LBR) and now and then the archive comments, the rest is the
// archive. The archive's comment, from wherever it came, is
// never longer than a comment.
#include "fuzz/fuzz_lzh_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    struct kind {
        tal::reader_routine reader;
        const char* name;
    };
    static const kind kinds[] = {{tal::zipadd, "F.ZIP"}, {tal::arcadd, "F.ARC"}, {tal::arjadd, "F.ARJ"},
                                 {tal::lzhadd, "F.LZH"}, {tal::zooadd, "F.ZOO"}, {tal::lbradd, "F.LBR"}};
    const kind& k = kinds[(data[0] & 0x10) ? 4 + (data[0] & 1) : data[0] & 3];
    tal::settings.comments_from_diz = 1;
    // Without the archive comments, every archive is asked for its DIZ.
    const bool with_comments = (data[0] & 4) != 0;
    const int r = tal::fuzz::run_reader(k.reader, k.name, (data[0] & 8) ? 2 : 1, data + 1, size - 1, with_comments);
    const tal::file_entry& archive = tal::catalogue.file_table[0];
    if (archive.comment && archive.comment->size() > 64) __builtin_trap();
    return r;
}
