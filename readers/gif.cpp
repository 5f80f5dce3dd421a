// GIF reader: describes the first image of a GIF file in the category of
// the file's own entry: "WxHxN", with ", monochrome" when every entry of
// the last colour table read is a grey.
//
// Layout read: "GIF" at 0; screen descriptor flags at 10 (bit 7: a global
// colour table of 2^(bits 0..2 + 1) RGB triples follows the 13 bytes);
// extensions "!" label, then sub-blocks (length byte, bytes) up to a 0
// length; image descriptor "," left, top, width (2), height (2), flags (bit
// 7: a local colour table follows, sized the same way).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/catalogue.h"
#include "platform/le_fields.h"
#include "readers/common.h"
#include "readers/readers.h"

namespace tal {
namespace {

const reader_messages kMessages = {" is corrupted or not a GIF image\n", "Out of memory in gifadd", false};

// Reads the colour table described by flags; false when it is cut short.
bool read_table(ReaderInput& in, uint64_t& pos, uint8_t flags, int& colours, bool& monochrome) {
    const int n = 2 << (flags & 7);
    uint8_t rgb[3 * 256];
    if (!in.read(pos, rgb, 3u * n)) return false;
    pos += 3u * n;
    colours = n;
    monochrome = true;
    for (int i = 0; i < n && monochrome; ++i)
        monochrome = rgb[3 * i] == rgb[3 * i + 1] && rgb[3 * i + 1] == rgb[3 * i + 2];
    return true;
}

}  // namespace

int gifadd(const char* search_spec, const char* name, int setting) {
    ReaderCall call(search_spec, name, setting, kMessages);
    if (call.open() != 0) return 1;
    ReaderInput& in = call.in();

    uint8_t head[13];
    uint64_t pos = 0;
    int colours = 0;
    bool monochrome = false;
    bool ok = in.read(0, head, 13) && std::memcmp(head, "GIF", 3) == 0;
    pos = 13;
    if (ok && (head[10] & 0x80)) ok = read_table(in, pos, head[10], colours, monochrome);

    // Extensions up to the image separator.
    uint8_t byte = 0;
    while (ok && (ok = in.read(pos++, &byte, 1)) && byte == '!') {
        ok = in.read(pos++, &byte, 1);  // label
        while (ok && (ok = in.read(pos++, &byte, 1)) && byte != 0) pos += byte;
    }
    uint8_t image[9];
    ok = ok && byte == ',' && in.read(pos, image, 9);
    pos += 9;
    if (ok && (image[8] & 0x80)) ok = read_table(in, pos, image[8], colours, monochrome);
    if (!ok) {
        call.corrupt();
        return 0;
    }

    char text[40];
    std::snprintf(text, sizeof text, "%dx%dx%d%s", read_le16(image + 4), read_le16(image + 6), colours,
                  monochrome ? ", monochrome" : "");
    try {
        call.archive_entry().category = text;
    } catch (const std::bad_alloc&) {
        call.out_of_memory();
        return 0;
    }
    call.memory_low();
    return 0;
}

}  // namespace tal
