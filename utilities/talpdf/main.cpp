// talpdf: turns what tallyvol sends to its printer into PDF pages.
//
// Standard input is printer text in code page 437: lines ended by CR LF or
// LF, form feeds between pages, and whatever control strings a printer
// definition puts in (ESC/P and PCL sequences are recognised and skipped;
// other control bytes are ignored). Each page holds a fixed grid of
// character cells, drawn in a monospace font that has the line and box
// characters, so covers keep their boxes and labels their columns.
//
//   talpdf [-o FILE] [-p a4|letter|label|WIDTHxHEIGHT] [-w COLUMNS] [-l LINES]
//
// -o  the PDF to write (default standard output)
// -p  the page: A4 (default), Letter, or label stock ("label": the grid at
//     10 characters and 6 lines an inch, no margins), or a size in mm
// -w  characters a line (default 80); longer lines wrap, as on a printer
// -l  lines a page (default 66); the next line starts a new page
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Code page 437 from 0x20 on; 0x7F is the house.
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

char32_t glyph_of(uint8_t b) {
    if (b == 0x7F) return 0x2302;
    if (b >= 0x80) return kHigh[b - 0x80];
    return b;
}

void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool lower(uint8_t c) { return c >= 0x60 && c <= 0x7E; }
bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// A PCL parameterised sequence from p[at] (after ESC and its first
// character): values with their parameter characters, lower case going on,
// upper case ending it; 'W' (and 'X' after "&p") carry that many data bytes.
size_t skip_pcl(const uint8_t* p, size_t n, size_t at) {
    if (at < n && lower(p[at])) ++at;  // the group character
    while (at < n) {
        long value = 0;
        if (p[at] == '+' || p[at] == '-') ++at;
        while (at < n && (digit(p[at]) || p[at] == '.')) {
            if (digit(p[at]) && value < 1000000) value = value * 10 + (p[at] - '0');
            ++at;
        }
        if (at >= n) return n;
        const uint8_t param = p[at++];
        const bool data = param == 'W' || param == 'w' || (param == 'X' && at >= 4 && p[2] == 'p');
        if (data) at += static_cast<size_t>(value);
        if (!lower(param)) return std::min(at, n);
    }
    return n;
}

// The length of the printer command starting with ESC at p[0].
size_t escape_length(const uint8_t* p, size_t n) {
    if (n < 2) return n;
    const uint8_t c = p[1];
    auto at_most = [n](size_t len) { return std::min(len, n); };
    auto word = [p, n](size_t i) -> size_t { return i + 1 < n ? p[i] + 256u * p[i + 1] : 0; };
    switch (c) {
    case '(':
        // ESC/P: ESC ( letter nL nH data; PCL: ESC ( 8U, ESC ( s10H ...
        if (n > 4 && !digit(p[2]) && p[3] < 0x20) return at_most(5 + word(3));
        return skip_pcl(p, n, 2);
    case ')': return skip_pcl(p, n, 2);
    case '*':
        if (n > 2 && lower(p[2])) return skip_pcl(p, n, 2);
        if (n > 4) {
            const uint8_t m = p[2];
            const size_t per = m >= 71 ? 6 : m >= 32 ? 3 : 1;
            return at_most(5 + word(3) * per);
        }
        return n;
    case '&':
        if (n > 2 && lower(p[2])) return skip_pcl(p, n, 2);
        return at_most(5);
    case '%':
        if (n > 2 && (p[2] == '-' || digit(p[2]))) return skip_pcl(p, n, 2);
        return at_most(3);
    case 'K':
    case 'L':
    case 'Y':
    case 'Z': return at_most(4 + word(2));
    case '^': return at_most(5 + 2 * word(3));
    case 'X': return at_most(5);
    case '.': {
        // ESC . c v h m nL nH data: m rows of nL + 256 nH dots.
        if (n < 8) return n;
        const size_t rows = p[5], dots = word(6);
        return at_most(8 + rows * ((dots + 7) / 8));
    }
    case 'B':
    case 'D':
    case 'b': {
        size_t i = 2;
        while (i < n && p[i] != 0) ++i;
        return at_most(i + 1);
    }
    case 'C': return at_most(n > 2 && p[2] == 0 ? 4 : 3);
    case ':': return at_most(5);
    case '$':
    case '\\':
    case '?':
    case 'f':
    case 'e':
    case 'c': return at_most(4);
    case '3':
    case 'A':
    case 'J':
    case 'j':
    case '-':
    case 'W':
    case 'w':
    case 'x':
    case 'k':
    case 'p':
    case 'S':
    case '!':
    case 'N':
    case 'Q':
    case 'l':
    case 'R':
    case 't':
    case 'U':
    case 's':
    case 'a':
    case 'q':
    case 'r':
    case '+':
    case 'I':
    case 'm':
    case 'i':
    case '/':
    case 0x19: return at_most(3);
    default: return 2;  // ESC @, ESC E, ESC 0 ... and anything unknown
    }
}

struct page_setup {
    double width = 595.28, height = 841.89;  // points
    double margin_x = 36, margin_y = 36;
    int columns = 80, lines = 66;
};

class pdf_pages {
public:
    pdf_pages(cairo_t* cr, const page_setup& s) : cr_(cr), s_(s) {
        cell_w_ = (s.width - 2 * s.margin_x) / s.columns;
        cell_h_ = (s.height - 2 * s.margin_y) / s.lines;
        cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 1.0);
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        cairo_text_extents_t te;
        cairo_text_extents(cr, "M", &te);
        // Stretched so one advance is one cell and the font's height one
        // line: box lines then meet across cells and rows.
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, cell_w_ / te.x_advance, cell_h_ / (fe.ascent + fe.descent));
        cairo_set_font_matrix(cr, &m);
        cairo_font_extents(cr, &fe);
        ascent_ = fe.ascent;
        row_.assign(static_cast<size_t>(s.columns), U' ');
    }

    // Code page 437 bytes the font has no glyph for.
    std::vector<int> missing_glyphs() {
        std::vector<int> missing;
        cairo_scaled_font_t* font = cairo_get_scaled_font(cr_);
        for (int b = 0x20; b < 0x100; ++b) {
            if (b == 0x20 || b == 0xFF) continue;  // blanks have no outline to find
            std::string text;
            put_utf8(text, glyph_of(static_cast<uint8_t>(b)));
            cairo_glyph_t* glyphs = nullptr;
            int count = 0;
            if (cairo_scaled_font_text_to_glyphs(font, 0, 0, text.c_str(), static_cast<int>(text.size()), &glyphs,
                                                 &count, nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS ||
                count != 1 || glyphs[0].index == 0)
                missing.push_back(b);
            cairo_glyph_free(glyphs);
        }
        return missing;
    }

    void feed(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n;) {
            const uint8_t b = p[i];
            if (b == 0x1B) {
                i += escape_length(p + i, n - i);
                continue;
            }
            ++i;
            switch (b) {
            case '\n':
            case '\v': line_feed(); break;
            case '\r': col_ = 0; break;
            case '\f': form_feed(); break;
            case '\t': col_ = std::min(s_.columns, (col_ / 8 + 1) * 8); break;
            case '\b':
                if (col_ > 0) --col_;
                break;
            default:
                if (b >= 0x20) put(glyph_of(b));
                break;  // other control bytes: printer settings, ignored
            }
        }
    }

    void finish() {
        flush_row();
        if (touched_ || pages_ == 0) show_page();
    }

private:
    void ensure_page() {
        if (row_index_ >= s_.lines) {
            show_page();
            row_index_ = fed_ ? 0 : row_index_ - s_.lines;
        }
        touched_ = true;
        fed_ = false;
    }
    void put(char32_t c) {
        if (col_ >= s_.columns) line_feed(), col_ = 0;  // a printer wraps a long line
        ensure_page();
        row_[static_cast<size_t>(col_++)] = c;
        row_dirty_ = true;
    }
    void line_feed() {
        ensure_page();
        flush_row();
        ++row_index_;
        col_ = 0;
    }
    void form_feed() {
        flush_row();
        // A feed on a page that lines filled only ends it; a feed after a
        // feed leaves a blank page.
        if (row_index_ >= s_.lines && fed_) show_page();
        touched_ = true;
        fed_ = true;
        row_index_ = std::max(row_index_, s_.lines);
        col_ = 0;
    }
    void flush_row() {
        if (!row_dirty_) return;
        size_t end = row_.size();
        while (end > 0 && row_[end - 1] == U' ') --end;
        std::string text;
        for (size_t i = 0; i < end; ++i) put_utf8(text, row_[i]);
        cairo_move_to(cr_, s_.margin_x, s_.margin_y + row_index_ * cell_h_ + ascent_);
        cairo_show_text(cr_, text.c_str());
        std::fill(row_.begin(), row_.end(), U' ');
        row_dirty_ = false;
    }
    void show_page() {
        flush_row();
        cairo_show_page(cr_);
        ++pages_;
        touched_ = false;
    }

    cairo_t* cr_;
    page_setup s_;
    double cell_w_ = 0, cell_h_ = 0, ascent_ = 0;
    std::vector<char32_t> row_;
    bool row_dirty_ = false, touched_ = false;
    bool fed_ = false;  // the page was ended by a form feed
    int row_index_ = 0, col_ = 0, pages_ = 0;
};

cairo_status_t write_stdout(void*, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, stdout) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

int usage() {
    std::fputs("usage: talpdf [-o FILE] [-p a4|letter|label|WIDTHxHEIGHT] [-w COLUMNS] [-l LINES]\n", stderr);
    return 2;
}

bool number(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, paper = "a4";
    page_setup s;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const char* v = argv[++i];
        if (a == "-o") {
            output = v;
        } else if (a == "-p") {
            paper = v;
        } else if (a == "-w") {
            if (!number(v, 1, 1000, s.columns)) return usage();
        } else if (a == "-l") {
            if (!number(v, 1, 1000, s.lines)) return usage();
        } else {
            return usage();
        }
    }
    constexpr double mm = 72.0 / 25.4;
    if (paper == "a4" || paper == "A4") {
        s.width = 210 * mm, s.height = 297 * mm;
    } else if (paper == "letter" || paper == "Letter") {
        s.width = 612, s.height = 792;
    } else if (paper == "label") {
        s.margin_x = s.margin_y = 0;
        s.width = s.columns * 7.2, s.height = s.lines * 12.0;
    } else {
        double w = 0, h = 0;
        char x = 0, rest = 0;
        if (std::sscanf(paper.c_str(), "%lf%c%lf%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') || w < 10 ||
            h < 10 || w > 5000 || h > 5000)
            return usage();
        s.width = w * mm, s.height = h * mm;
        s.margin_x = s.margin_y = std::min(36.0, std::min(s.width, s.height) / 20);
    }

    cairo_surface_t* surface = output.empty() || output == "-"
                                   ? cairo_pdf_surface_create_for_stream(write_stdout, nullptr, s.width, s.height)
                                   : cairo_pdf_surface_create(output.c_str(), s.width, s.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "talpdf: cannot write %s: %s\n", output.c_str(),
                     cairo_status_to_string(cairo_surface_status(surface)));
        cairo_surface_destroy(surface);
        return 1;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pdf_pages pages(cr, s);
    std::vector<int> missing = pages.missing_glyphs();
    if (!missing.empty()) {
        std::fprintf(stderr, "talpdf: the font has no glyph for %zu characters:", missing.size());
        for (int b : missing) std::fprintf(stderr, " %02X", b);
        std::fputc('\n', stderr);
    }
    // The whole input first: a command split across two reads is seen whole.
    std::vector<uint8_t> input;
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, stdin)) > 0) input.insert(input.end(), buf, buf + got);
    pages.feed(input.data(), input.size());
    pages.finish();
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // Caches released, so a leak checker sees only real leaks.
    cairo_debug_reset_static_data();
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "talpdf: %s\n", cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
