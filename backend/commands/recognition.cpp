// The recognition commands: a business card and a voice recording go to the cloud server.
#include "recognition/recognition.h"
#include "framework/command.h"
#include "framework/runtime.h"

namespace lumaret {
namespace {

// Reads the argument under `key`, the server address and keys under the lock, and runs the upload
// on a blocking thread without the lock: a slow server never holds up other commands.
template <class Upload>
void recognize(CommandCall& c, Responder respond, std::string_view key, bool with_access_token, Upload upload) {
  auto arg = c.text(key);
  if (!arg.ok()) return respond(Reply::error(arg.error()));
  auto cred =
      c.state().db->with([&](sql::Connection& conn) { return read_recognition_credentials(conn, with_access_token); });
  if (!cred.ok()) return respond(Reply::error(cred.error()));
  auto job = [cred = *cred, arg = *arg, respond, upload] {
    Result<std::string> answer = upload(cred, arg);
    respond(answer.ok() ? Reply::json(*answer) : Reply::error(answer.error()));
  };
  if (c.state().runtime) c.state().runtime->spawn_blocking(std::move(job));
  else job();
}

}  // namespace
}  // namespace lumaret

using namespace lumaret;

LUMARET_COMMANDS(recognition) {
  t.add_async(
      "extract_card",
      [](CommandCall& c, Responder respond) {
        recognize(c, std::move(respond), "image_base64", true,
                  [](const RecognitionCredentials& cred, const std::string& image) -> Result<std::string> {
                    LUMARET_ASSIGN(OcrResult r, extract_card_request(cred, image));
                    return write_ocr_result_json(r);
                  });
      },
      Takes::db);
  t.add_async(
      "recognize_voice",
      [](CommandCall& c, Responder respond) {
        recognize(c, std::move(respond), "audio_base64", false,
                  [](const RecognitionCredentials& cred, const std::string& audio) -> Result<std::string> {
                    LUMARET_ASSIGN(std::string text, recognize_voice_request(cred, audio));
                    return JsonWriter::quote(text);
                  });
      },
      Takes::db);
}
