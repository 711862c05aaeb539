#pragma once
// Markdown and text files the editor opens anywhere on disk: read whole with their encoding
// detected, written back whole in the encoding they came in.
#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/json_writer.h"
#include "core/result.h"

namespace lumaret {

struct MdReadResult {
  std::string content;
  // "utf-8", "utf-8-bom", "utf-16le", "utf-16be", "gbk", "gb18030", "big5", "shift_jis", "euc-jp",
  // "euc-kr" or "unknown"
  std::string encoding;
  uint64_t size_bytes = 0;
  int64_t mtime_unix_ms = 0;
  bool bom_detected = false;  // began with a byte-order mark (UTF-8's or UTF-16's)
  bool had_replacement_chars = false;
  // Writing `content` back with `encoding` gives exactly the bytes read: a save without an edit
  // leaves the file as it was. When false, a save changes bytes the editor never showed faithfully.
  bool lossless = false;
};

struct MdWriteResult {
  int64_t mtime_unix_ms = 0;
  uint64_t size_bytes = 0;
};

void write_json(JsonWriter& w, const MdReadResult& r);
void write_json(JsonWriter& w, const MdWriteResult& r);

// The file's last-modified time in ms since 1970; 0 when it cannot be read or lies before 1970.
int64_t file_mtime_ms(const std::string& path);
// Sets only the last-modified time of an existing file (never creates or truncates it).
Status set_file_modified_time(const std::string& path, clock::TimePoint when);

// How much one read takes, and the text that refuses a larger file (given the file's size).
struct ReadLimit {
  uint64_t max_bytes;
  std::string (*too_large)(uint64_t size_bytes);
};
// The editor holds the whole text in the page and the window waits for the read: past this size a
// file is refused (a converted document is bounded the same).
inline constexpr uint64_t kMaxEditorFileBytes = uint64_t{64} << 20;
std::string editor_file_too_large(uint64_t size_bytes);
inline constexpr ReadLimit kEditorReadLimit{kMaxEditorFileBytes, &editor_file_too_large};

// Reads a regular file whole and decodes it. A FIFO or a device is refused without waiting for it,
// and a file larger than the limit is refused with the limit's text. Bytes that are neither UTF-8
// nor marked are read in the encoding the detector names when it is one of Big5, Shift_JIS,
// EUC-JP, EUC-KR or the GB family and decodes cleanly, else as GBK when that decodes cleanly (the
// detector often misses GBK in a short text); otherwise with replacement characters.
Result<MdReadResult> read_md_file(const std::string& path, const ReadLimit& limit = kEditorReadLimit);
// read_md_file for a reader that takes only text (the note library): a file whose text holds a NUL,
// or that no encoding the editor reads (UTF-8, UTF-16 with its mark, GBK/gb18030, and Big5,
// Shift_JIS, EUC-JP or EUC-KR when the detector names them) decodes without replacement, is
// refused. A file the detector did not take for GBK but that decodes as gb18030 cleanly is read as
// GBK.
Result<MdReadResult> read_text_file(const std::string& path, const ReadLimit& limit);
Result<MdReadResult> md_get_file_info(const std::string& path);

// Writes through a temporary file beside the target that is renamed over it, so a failure leaves
// the old file whole (and no temporary; one left by an interrupted save is removed by the next).
// An existing target that is not a regular file (a FIFO, a device) is never replaced. With
// `expected_mtime_unix_ms`, a file changed since (another program saved it) is not overwritten:
// the answer is then kExternallyModified.
//
// A failure says which step failed: "创建目录失败: …" for the folders, "写入失败: …" for the
// writing, and, for the editor's save, "创建文件失败: …" when the new file could not be made. A
// note's export calls that last step a failed write too (CreateFailure::as_write).
enum class CreateFailure { named, as_write };
Result<MdWriteResult> write_md_file(const std::string& path, const std::string& content,
                                    const std::optional<std::string>& encoding,
                                    std::optional<int64_t> expected_mtime_unix_ms = std::nullopt,
                                    CreateFailure create_failure = CreateFailure::named);

inline constexpr const char* kExternallyModified = "文件已被外部修改，保存会覆盖其他程序的更改";

// The encoded bytes of `content` for a label (exact, byte for byte); "utf-16le" and "utf-16be"
// write their byte-order mark first, and a label this module does not know writes UTF-8. Big5,
// Shift_JIS, EUC-JP and EUC-KR cannot hold every character: text with one they lack is refused,
// naming it, rather than written changed.
Result<std::string> encode_for_label(const std::string& content, const std::string& label);

}  // namespace lumaret
