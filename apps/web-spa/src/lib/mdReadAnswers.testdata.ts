// Answers of read_md_file as the back end gives them, for the editor's tests; the back end's own test
// (tests/commands/md_files_test.cpp) reads the same files and expects these answers but the time.

/** "caf" and the Latin-1 byte E9: no encoding the editor reads decodes it. */
export const LATIN1_ANSWER = {
  content: "caf\uFFFD",
  encoding: "unknown",
  size_bytes: 4,
  mtime_unix_ms: 5,
  bom_detected: false,
  had_replacement_chars: true,
  lossless: false,
};

/** 会议, CR LF, 记录, CR LF in GBK. */
export const GBK_CRLF_ANSWER = {
  content: "会议\r\n记录\r\n",
  encoding: "gbk",
  size_bytes: 12,
  mtime_unix_ms: 5,
  bom_detected: false,
  had_replacement_chars: false,
  lossless: true,
};
