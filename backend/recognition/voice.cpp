// Voice recognition: the recording goes to the server, its text comes back.
#include "recognition/recognition.h"
#include "sync/api.h"

namespace lumaret {

Result<std::string> recognize_voice_request(const RecognitionCredentials& cred, const std::string& audio_base64) {
  // Decoded first: a recording that does not decode never creates the installation id.
  auto bytes = decode_base64(audio_base64);
  if (!bytes.ok()) return prefixed("decode base64: ", bytes.error());
  // Only the service key authenticates a recording; the account's token is never sent with one.
  cloud::HttpRequest req = recognition_request(cred, "/api/voice/recognize", false);
  req.form = cloud::FormPart{"file", "audio.webm", "audio/webm", std::move(bytes).value()};
  LUMARET_ASSIGN(auto body, send_recognition(std::move(req), "voice request failed: ", "voice recognition failed"));
  auto text = read_voice_response_json(body);
  if (!text.ok()) return prefixed("parse voice response: ", text.error());
  return text;
}

}  // namespace lumaret
