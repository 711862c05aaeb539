// Voice recognition: the recording goes to the server, its text comes back.
#include "install_id.h"
#include "recognition/recognition.h"
#include "sync/api.h"

namespace lumaret {

Result<std::string> recognize_voice_request(const RecognitionCredentials& cred, const std::string& audio_base64) {
  // Decoded first: a recording that does not decode never creates the installation id.
  auto bytes = decode_base64(audio_base64);
  if (!bytes.ok()) return make_error("decode base64: " + bytes.error_text());
  cloud::HttpRequest base;
  base.form = cloud::FormPart{"file", "audio.webm", "audio/webm", std::move(bytes).value()};
  base.url = cloud::trim_base(cred.server_url) + "/api/voice/recognize";
  base.user_agent = false;
  base.timeout = cloud::request_timeout(std::chrono::seconds(60));
  // Only the service key authenticates a recording; the account's token is never sent with one.
  if (cred.service_key) {
    base.headers.push_back("X-Service-Key: " + *cred.service_key);
    base.headers.push_back("Authorization: Bearer " + *cred.service_key);
  }
  base.headers.push_back("X-Install-Id: " + get_or_create_install_id());
  base.headers.push_back("X-Client-Platform: desktop");
  base.headers.push_back(std::string("X-Client-OS: ") + cloud::kClientOs);
  base.headers.push_back(std::string("X-App-Version: ") + cloud::kAppVersion);
  LUMARET_ASSIGN(auto body, send_recognition(std::move(base), "voice request failed: ", "voice recognition failed"));
  auto text = read_voice_response_json(body);
  if (!text.ok()) return make_error("parse voice response: " + text.error_text());
  return text;
}

}  // namespace lumaret
