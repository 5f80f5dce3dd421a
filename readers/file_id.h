// Descriptions inside archives: a FILE_ID.DIZ (or DESC.SDI) member in the
// archive's root gives its text to the archive as its comment, when the
// archive has none of its own and "Comments from FILE_ID.DIZ" is on.
//
// Each reader calls take_file_id once its own walk ended well. The member is
// found by a walk of its own over the archive (the readers' loops stay as
// they are), and its data is read through the reader's input: stored
// members in every format (ZOO method 0, every LBR member), deflated ZIP
// members through zlib, LZH members through libarchive; other methods are
// skipped quietly. Only the first kMaxCommentRead bytes are ever decoded, so
// a long or hostile member costs no more than a short one (an LBR member
// with a check value is read through for it, within the file); a member
// that does not decode (a bad check value, data beyond the file, a damaged
// stream) leaves the archive without a comment, and the archive's members
// as they were recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "readers/common.h"

namespace tal {

enum archive_kind : int { ARCHIVE_ZIP, ARCHIVE_ARC, ARCHIVE_ARJ, ARCHIVE_LZH, ARCHIVE_ZOO, ARCHIVE_LBR };

// True for "FILE_ID.DIZ" and "DESC.SDI" in any case, without a directory.
bool is_description_name(const char* stored, size_t length);

// The text of the archive's description member, at most kMaxCommentRead
// bytes, as it stands in the member; false when there is none that can be
// read. The input must be open on the archive.
bool find_description(ReaderInput& in, archive_kind kind, std::string& text);

// The reader's step: stores the description as the archive's comment when
// the setting is on, the archive has no comment and the scan goes on.
void take_file_id(ReaderCall& call, archive_kind kind);

// Rows whose comment came from a description while the current disk is
// indexed: a comment carried over from the older disk takes their place.
// note_described answers false when it cannot remember the row (no memory);
// the caller then drops the description.
bool note_described(uint32_t row);
bool was_described(uint32_t row);
void forget_described();

}  // namespace tal
