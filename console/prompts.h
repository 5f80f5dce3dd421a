// Line editor and the small prompts built on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tal {

// edit_line flags:
// - EDIT_MACROS: Alt+letter appends that macro's text.
// - EDIT_UPPER: typed letters and macro text are upper-cased.
// - EDIT_BLANK_FIRST: while the text is empty the field may show something
//   else (the list editor's "(deleted)"); the first key that types blanks it.
// - EDIT_FORM: a cursor key that cannot move in the text ends the edit, so
//   the caller can move to another field.
// - EDIT_IGNORE_UNUSED: keys the edit has no use for beep instead of ending it.
// - EDIT_RETURN_EXTENDED: every extended key ends the edit (no macros).
// - EDIT_CURSOR_AT_END: the cursor starts behind the text, not on its first
//   character.
enum : int {
    EDIT_MACROS = 0x01,
    EDIT_UPPER = 0x02,
    EDIT_BLANK_FIRST = 0x04,
    EDIT_FORM = 0x08,
    EDIT_IGNORE_UNUSED = 0x10,
    EDIT_RETURN_EXTENDED = 0x20,
    EDIT_CURSOR_AT_END = 0x40,
};

extern bool insert_mode;  // Ins toggles it; it holds for every later edit
extern bool bad_number;   // get_number's last answer was no number

// Edits `text` (room for max_len characters and a terminator) in a field at
// col, row, or at the cursor when col < 0; a longer text is cut first. The
// screen follows every change; the text keeps what was typed whatever ends
// the edit. Returns the key that ended it: KEY_ENTER for Enter or a line feed
// (after a new line), KEY_CTRL_R, KEY_ESC (which sets escape_flag; every
// other ending clears it), or, as the flags allow, a cursor key, an extended
// key or a control character.
uint16_t edit_line(int max_len, int col, int row, char* text, int flags);
// Shows " INSERT  ON " or " INSERT OFF " in the status role at the bottom
// right, then puts the cursor at col, row; the current role is kept.
void show_insert(bool mode, int col, int row);
// Inserts ch at pos (at most the end of the text), keeping the text within
// max_len characters: the last one drops off a full field. Nothing for a pos
// outside 0..max_len - 1.
void insert_char(char* text, char ch, int pos, int max_len);
// Asks for a name at the cursor, editing default_text (cut to max_len);
// macros work, unused keys beep. Sets below_menu. Returns the text, or nothing for an empty
// answer and for Esc, which shows "*** Command aborted ***" (on a new line
// when fewer than 24 columns are left) with escape_flag set. Running out of
// memory is told, with escape_flag set.
std::optional<std::string> getname(int max_len, bool upper, const char* default_text);
// Reads a number of up to max_len (at most 511) characters at the cursor,
// in the scratch buffer: blanks, a sign, digits; what follows the digits is
// ignored, and Esc reads what was typed. An empty answer gives
// default_value; an answer that is no number or outside 32 bits beeps, sets
// bad_number and gives default_value.
int32_t get_number(int32_t default_value, int max_len);
// Waits for one key and shows it (control characters as ^X), then starts a
// new line. default_letter (0xFF: none) is shown first and is the answer to
// Enter; Esc answers KEY_ESC, any other key its character upper-cased (0 for
// an extended key). Arrow keys are ignored.
uint8_t get_letter(uint8_t default_letter);
// 1 for Y, 0 for N; default_answer 1 or 0 is offered for Enter, 2 offers
// nothing. Asks "Y or N answer required: " until it gets one.
int ask_yes_no(int default_answer);
// Asks the free space of the path's drive (the current drive when the path
// has no letter): 0 when it answers; 1 after "Invalid drive mode letter X:",
// or when a disk fault was met and the user chose not to retry. The fault
// never reaches the critical-error handler in place: a recording handler of
// its own is installed for the one query and the previous one put back, so
// the caller's handler and what it recorded are left alone.
int check_drive(const char* path);
// Trims trailing blanks from name; 1, after telling so, when a blank is left
// inside it, else 0.
int blank_in_name(char* name);
// 0 when name may be written: it has no blank inside (trailing blanks are
// trimmed), its drive answers, and the file does not exist or the user
// agreed to overwrite it. 1 otherwise.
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
// The pauses on the status line, each waiting for a key without a bell:
// "Ready printer" (the line is cleared after), "--More--" (the screen is
// cleared after) and "Hit any key to return to menu..." (returns the key).
void ready_printer();
void more_prompt();
uint16_t return_prompt();

void reset_prompts();  // initial state (tests)

}  // namespace tal
