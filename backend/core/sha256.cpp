/*
 * Hashes the bytes in one OpenSSL call and spells each digest byte as two hex digits, high half
 * first: 0x0a gives "0a".
 */
#include "core/sha256.h"

#include <openssl/evp.h>

namespace lumaret {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace lumaret
