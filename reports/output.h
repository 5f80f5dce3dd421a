// Where every report goes and how it is paged: the destination question,
// page headers, the screen pager, printer pauses and form feeds, the abort
// question, wrapped record fields, export quoting and the closing check.
//
// Contract:
// - One instance, out_dest, fixed from choose_output to finish_output.
//   Reports pass out_dest.to_screen to every output call; text written with
//   to_screen false goes to the open stream (the printer pipe or the file).
// - Disk and export files, and the printer, get DOS text: every "\n" becomes
//   CR LF; every other byte goes out as it is (code page 437).
// - The stream is written through a large buffer. Its error flag is set by
//   the first write that fails or comes up short (a full disk), so a report
//   tests out_dest.stream.error after a record without syncing anything.
// - After finish_output the console is the stream again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tal {

// The open report stream: a file or the printer (none for the screen).
struct report_stream {
    bool open = false;
    bool printer = false;
    int handle = -1;
    bool error = false;       // a write failed or came up short
    bool error_told = false;  // "Output error (full disk?)" was shown for it
    std::vector<char> buffer;
    size_t used = 0;
};

struct OutDest {
    char dest = 'S';  // 'P' printer, 'S' screen, 'D' disk file, 'E' export file
    bool to_screen = true;
    bool export_ = false;  // export: no headers, margins or page breaks
    char separator = ',';
    bool quote_all = false;
    const char* quote = "";  // "\"" with quote_all, else ""
    bool headers = true;
    int page_lines = 0;
    int margin = 0;
    int line_width = 0;
    report_stream stream;
    // The record under construction: grows to whatever one record with its
    // continuation lines needs.
    std::string record_text;
    size_t line_start = 0;  // where the current physical line begins
    int line_len = 0;       // columns used on it, counted from the margin
    size_t line_mark = 0;   // record length at the last put_field
};

extern OutDest out_dest;

// Bytes the stream collects before it writes.
constexpr size_t REPORT_BUFFER = 256 * 1024;

// Fills out_dest and opens the stream: 0 when ready, 1 when cancelled or
// the output could not be opened ("Unable to open %s for output").
int choose_output(bool screen_only, bool screen_size, bool allow_export);
// Page break and title line; lines becomes the header lines written and
// page goes up by one.
void page_header(int& lines, int& page, const char* title, bool to_screen);
// Counts one header line and writes the configured blank lines after it.
void header_gap(int& lines, bool to_screen, bool after_title);
// The pager prompt below a screen page. 1 when the user leaves the report;
// 0 when it is to go on at the entry after `index` (which may become -1,
// for the first one). `index` is the entry that did not fit (at_end: the
// count of entries); marks holds a page-start mark per entry.
int screen_pager(int64_t& index, int& page, bool at_end, const std::vector<bool>& marks);
// Whether a record of `record_lines` lines goes on the page that holds
// `lines` lines and `on_page` records: then `lines` counts it and `keep` is
// the lines of it printed (a record taller than a page of its own is cut to
// the page); false when it starts the next page (`lines` unchanged).
bool record_fits(int& lines, int record_lines, int on_page, int& keep);
// "Abort printing (Y/N)? ": true when the report is to stop.
bool ask_abort(int lines, bool to_screen);
// Starts an empty record_text.
void start_record();
// Appends one field to record_text (delimiter style 0 none, 1 "(...)",
// 2 "<...>", 3 "[...]"; width 0 variable); returns the continuation lines
// it started. A null text counts as empty.
int put_field(const char* text, int style, bool enabled, bool same_line, bool fit, int width);
int put_field(std::string_view text, int style, bool enabled, bool same_line, bool fit, int width);
// One comment or category field of an export record (null: none).
void export_text(const char* text, bool to_screen);
// The same field written at `out`, which has room for 2 * size + 3 bytes;
// returns the end of what was written.
char* put_export_text(char* out, std::string_view text);
// For a record built in place in the open stream's buffer: room for at
// least `n` bytes (what is waiting is written out first when there is less),
// or null when no stream is open or it failed. report_commit(k) adds the
// first k bytes of the room to the stream; they must already hold DOS line
// ends. Anything written to the stream in between spoils the room.
char* report_room(size_t n);
void report_commit(size_t k);
// Ends the report: final form feed when it completed with headers, then the
// stream is closed ("Output error (full disk?)" when that fails) and the
// console becomes the stream again, in every case.
void finish_output(bool to_screen, bool completed);
// Shows "Output error (full disk?)" once for the stream's error.
void tell_output_error();

void reset_output();  // initial state (tests)

}  // namespace tal
