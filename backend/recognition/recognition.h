#pragma once
// Business-card and voice recognition: one authenticated multipart upload to the cloud server per
// call, and the records of a recognised card.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base64.h"
#include "core/json_writer.h"
#include "core/result.h"
#include "core/sqlite.h"
#include "sync/api.h"

namespace lumaret {

// One recognised line of text.
struct OcrLine {
  std::string text{};
};
// Fields recognised on a business card; an absent one is written as null.
struct OcrFields {
  std::optional<std::string> name{};
  std::optional<std::string> company{};
  std::optional<std::string> title{};
  std::optional<std::string> email{};
  std::vector<std::string> phone{};
  std::optional<std::string> address{};
};
struct OcrResult {
  std::string raw_text;
  std::vector<OcrLine> lines;
  OcrFields fields;
  float avg_confidence = 0;
  std::string langs;
  std::vector<std::string> langs_actual;
};

// The voice server's answer; only its text is handed on.
struct VoiceResponse {
  std::string text;
};

// The error is the reader's message with " at line L column C".
Result<OcrResult> read_ocr_result_json(std::string_view body);
void write_ocr_fields_json(JsonWriter& w, const OcrFields& f);
void write_ocr_line_json(JsonWriter& w, const OcrLine& l);
// The same writers under the name every record's writer has, for to_json and the list writer.
void write_json(JsonWriter& w, const OcrFields& f);
void write_json(JsonWriter& w, const OcrLine& l);
std::string write_ocr_result_json(const OcrResult& r);
// The "text" of a VoiceResponse, or the reader's message as above.
Result<std::string> read_voice_response_json(std::string_view body);

// The Base64 part of a card argument: after the first ",", leading white space removed.
std::string card_base64_text(std::string_view arg);

inline constexpr size_t kMaxCardBytes = 10485760;

// What the request reads under the shared lock.
struct RecognitionCredentials {
  std::string server_url;
  std::optional<std::string> access_token;  // cards only
  std::optional<std::string> service_key;
};
// Reads the address and keys; a failed access-token read fails, a failed service-key read is absent.
Result<RecognitionCredentials> read_recognition_credentials(sql::Connection& conn, bool with_access_token);

// The whole exchange after the lock: answers the command's result or its error text.
Result<OcrResult> extract_card_request(const RecognitionCredentials& cred, const std::string& image_base64);
Result<std::string> recognize_voice_request(const RecognitionCredentials& cred, const std::string& audio_base64);

// The upload's request without its form: the address with `path`, the credentials (the access token
// first when `send_access_token`, else the service key) and the identification headers. The
// installation id is created here when missing.
cloud::HttpRequest recognition_request(const RecognitionCredentials& cred, const char* path, bool send_access_token);
// Sends one recognition upload; every failure is one text behind the command's prefixes.
Result<std::string> send_recognition(cloud::HttpRequest req, const char* request_prefix, const char* status_prefix);

}  // namespace lumaret
