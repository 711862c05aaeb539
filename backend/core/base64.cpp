/*
 * Converts between bytes and base64 text by moving bits between groups of 8 and groups of 6.
 * Decoding checks the whole input first, in the order symbols, length, padding, unused bits, and
 * only then builds output, so the final loop needs no error path.
 */
#include "core/base64.h"

#include <cstdint>

namespace lumaret {

Result<std::string> decode_base64(std::string_view in) {
  auto val = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  size_t data_len = in.size();
  while (data_len > 0 && in[data_len - 1] == '=') --data_len;
  // Only trailing "=" signs are counted as padding; one in the middle stays in the data and fails
  // the symbol check below.
  size_t pads = in.size() - data_len;
  for (size_t i = 0; i < data_len; ++i) {
    auto c = static_cast<unsigned char>(in[i]);
    if (val(c) < 0)
      return make_error(ErrorKind::invalid_input,
                        "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(i) + ".");
  }
  // A lone leftover symbol carries 6 bits, too few for a byte.
  if (data_len % 4 == 1)
    return make_error(ErrorKind::invalid_input, "Invalid input length: " + std::to_string(data_len));
  // Two leftover symbols need 2 pads and three need 1; the outer % 4 turns the 4 of a complete
  // group into 0.
  size_t want_pads = (4 - data_len % 4) % 4;
  if (pads != want_pads) {
    // Padding after complete groups is reported as a stray symbol: "AAAA=" gives symbol 61 at
    // offset 4.
    if (pads > want_pads && want_pads == 0 && pads > 0 && data_len % 4 == 0)
      return make_error(ErrorKind::invalid_input,
                        "Invalid symbol " + std::to_string('=') + ", offset " + std::to_string(data_len) + ".");
    return make_error(ErrorKind::invalid_input, "Invalid padding");
  }
  if (data_len % 4 == 2 || data_len % 4 == 3) {
    auto last = static_cast<unsigned char>(in[data_len - 1]);
    // Two symbols hold 12 bits for one byte, leaving 4 unused; three hold 18 for two bytes,
    // leaving 2. These must be zero, so "TQ==" decodes but "TR==" is refused.
    int mask = data_len % 4 == 2 ? 0x0F : 0x03;
    if (val(last) & mask)
      return make_error(ErrorKind::invalid_input, "Invalid last symbol " + std::to_string(last) + ", offset " +
                                                      std::to_string(data_len - 1) + ".");
  }
  std::string out;
  out.reserve(data_len * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < data_len; ++i) {
    acc = (acc << 6) | static_cast<uint32_t>(val(static_cast<unsigned char>(in[i])));
    bits += 6;
    // For "TWFu", T (19) and W (22) make 1238 with 12 bits; shifting right by 4 gives 77, "M", and
    // 4 bits wait for the next symbol.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string encode_base64(std::string_view in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((in.size() + 2) / 3));
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(in[k])); };
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  // One or two bytes remain, padded with zero bits: "M" becomes "TQ==".
  if (size_t rest = in.size() - i) {
    uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace lumaret
