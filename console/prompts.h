// Line editor and the small prompts built on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tal {

enum : int {
    EDIT_MACROS = 0x01, EDIT_UPPER = 0x02, EDIT_BLANK_FIRST = 0x04, EDIT_FORM = 0x08,
    EDIT_IGNORE_UNUSED = 0x10, EDIT_RETURN_EXTENDED = 0x20, EDIT_CURSOR_AT_END = 0x40,
};

extern bool insert_mode;
extern bool bad_number;

uint16_t edit_line(int max_len, int col, int row, char* text, int flags);
void show_insert(bool mode, int col, int row);
void insert_char(char* text, char ch, int pos, int max_len);
std::optional<std::string> getname(int max_len, bool upper, const char* default_text);
int32_t get_number(int32_t default_value, int max_len);
uint8_t get_letter(uint8_t default_letter);
int ask_yes_no(int default_answer);
// 0 when the drive of the path answers; 1 after "Invalid drive" or when the
// user gave up retrying. Installs its own recording critical-error handler
// for the one free-space query and puts the previous one back.
int check_drive(const char* path);
int blank_in_name(char* name);
int confirm_overwrite(char* name);
// Reads one line from an open platform file handle: a line feed ends it
// (and is dropped), at most size - 1 characters are kept, and at end of file
// nothing is returned, even after the characters of an unterminated last
// line. It reads ahead in blocks and seeks the handle back to just after the
// last byte it used, so the handle stands exactly where a byte-by-byte read
// would leave it and callers may mix read_line with other reads and seeks.
// A handle that cannot seek is read byte by byte. Nothing is kept between
// calls.
char* read_line(char* buf, int size, int handle, bool strip_high);
void ready_printer();
void more_prompt();
uint16_t return_prompt();

void reset_prompts();  // initial state (tests)

}  // namespace tal
