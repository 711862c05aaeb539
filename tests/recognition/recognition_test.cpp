/*
 * Checks how recognition answers are read from JSON, how the OCR record is written back and how
 * base64 text is decoded. Many bodies come from one helper that builds a valid answer with a part
 * swapped, so a refusal points at that part. Results are flattened to text, which lets one table
 * mix accepted and refused inputs. Error wording is compared literally, so rewording a message
 * breaks these tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "recognition/recognition.h"

using namespace lumaret;

namespace {
// Success becomes the plain text "ok", so a table row can expect it just like an error message.
std::string reason(const Result<OcrResult>& r) { return r.ok() ? "ok" : r.error_text(); }
const char* kFields = R"({"phone":[]})";
// Both arguments are spliced in as raw JSON: conf 0.93 gives a number, while "\"0.9\"" with its
// own quotes gives a JSON string. The box and extra keys are there for the reader to ignore.
std::string card(const std::string& fields = kFields, const std::string& conf = "0.93") {
  return R"({"raw_text":"张三","lines":[{"text":"张三","box":[1,2]}],"fields":)" + fields + R"(,"avg_confidence":)" +
         conf + R"(,"langs":"zh","langs_actual":["zh","en"],"extra":1})";
}
}  // namespace

TEST(OcrRecords, ReadAndWriteBack) {
  auto r = read_ocr_result_json(card());
  ASSERT_TRUE(r.ok()) << r.error_text();
  // The ignored keys are gone, and fields absent from the input come back as null in a fixed key
  // order.
  EXPECT_EQ(
      write_ocr_result_json(*r),
      R"({"raw_text":"张三","lines":[{"text":"张三"}],"fields":{"name":null,"company":null,"title":null,)"
      R"("email":null,"phone":[],"address":null},"avg_confidence":0.93,"langs":"zh","langs_actual":["zh","en"]})");

  struct Case {
    std::string body;
    const char* want;  // a prefix of the message
  };
  const Case cases[] = {
      {card(R"({"email":null,"phone":["1"],"name":"n"})"), "ok"},
      {card(R"({"name":"n"})"), "missing field `phone`"},
      {card(R"({"phone":null})"), "invalid type: null, expected a sequence"},
      {card(kFields, "\"0.9\""), "invalid type: string \"0.9\", expected f32"},
      {R"({"raw_text":"a","raw_text":"b"})", "duplicate field `raw_text`"},
      {R"({"raw_text":"a","lines":[],"fields":{"phone":[]},"avg_confidence":1,"langs":["zh"],"langs_actual":[]})",
       "invalid type: sequence, expected a string"},
      {R"({"raw_text":"a","lines":[],"fields":{"phone":[]},"avg_confidence":1,"langs":"zh"})",
       "missing field `langs_actual`"},
      {R"(["a",[],[null,null,null,null,[],null],1,"zh",[]])", "ok"},
      {R"(["a",[],{"phone":[]}])", "invalid length 3, expected struct OcrResult with 6 elements"},
      {"<html>", "expected value at line 1 column 1"},
      {card() + " x", "trailing characters"},
  };
  for (const auto& c : cases) {
    // The message is cut to the length of want, since it may go on with a position that the row
    // leaves out.
    std::string got = reason(read_ocr_result_json(c.body));
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.body << " -> " << got;
  }

  auto one = read_ocr_result_json(card(kFields, "1"));
  EXPECT_NE(write_ocr_result_json(*one).find(R"("avg_confidence":1.0,)"), std::string::npos);
  // 1e39 exceeds the largest float, about 3.4e38, so it reads as infinity instead of failing. JSON
  // has no infinity, so it is written as null.
  auto inf = read_ocr_result_json(card(kFields, "1e39"));
  ASSERT_TRUE(inf.ok());
  EXPECT_TRUE(std::isinf(inf->avg_confidence));
  EXPECT_NE(write_ocr_result_json(*inf).find(R"("avg_confidence":null,)"), std::string::npos);
}

TEST(Base64, StrictStandardDecoding) {
  // With a newline after the padding, the "=" at offset 3 is reported, as padding may only end the
  // text. "aGl=" fails because l is 37, binary 100101, and its two low bits belong to no output
  // byte; k is 36, 100100, so "aGk=" passes.
  const std::pair<const char*, const char*> cases[] = {
      {"aGk=", "ok:hi"},
      {"", "ok:"},
      {"aGk=\n", "Invalid symbol 61, offset 3."},
      {"aGk\n", "Invalid symbol 10, offset 3."},
      {"aGk", "Invalid padding"},
      {"aGl=", "Invalid last symbol 108, offset 2."},
      {"a", "Invalid input length: 1"},
      {"a-c=", "Invalid symbol 45, offset 1."},
  };
  for (const auto& [in, want] : cases) {
    auto r = decode_base64(in);
    EXPECT_EQ(r.ok() ? "ok:" + *r : r.error_text(), want) << in;
  }
  EXPECT_EQ(card_base64_text("data:image/jpeg;base64, aGk="), "aGk=");
  EXPECT_EQ(card_base64_text("aGk="), "aGk=");
}

TEST(VoiceResponse, TextIsRequired) {
  // Empty text is a valid answer, whereas a missing key is an error.
  EXPECT_EQ(*read_voice_response_json(R"({"text":"","x":1})"), "");
  EXPECT_EQ(*read_voice_response_json(R"(["好"])"), "好");
  EXPECT_EQ(read_voice_response_json(R"({"x":1})").error_text().substr(0, 21), "missing field `text` ");
}

// A server's answer is checked member by member in declaration order; an array form must have the
// record's length ("1 element" for a one-member record), the position being the body's end.
TEST(OcrRecords, FaultsAreFoundMemberByMember) {
  // The first row reports the missing raw_text, not the wrong type of lines, because raw_text
  // comes first. In the last row the final newline is not counted: column 12 is the closing brace.
  const std::pair<std::string, const char*> cases[] = {
      {R"({"lines":5})", "missing field `raw_text` at line 1 column 11"},
      {R"({"raw_text":"a","lines":[["a","b"]]})", "invalid length 2, expected struct OcrLine with 1 element"},
      {card(R"([null,null,null,null,[],null,null])"), "invalid length 7, expected struct OcrFields with 6 elements"},
      {card(R"(["n",null,null,null,[]])"), "invalid length 5, expected struct OcrFields with 6 elements"},
      {card(R"({"phone":[],"name":1})"), "invalid type: integer `1`, expected a string"},
      {"{\"raw_text\":\"a\",\n \"lines\":{}}\n", "invalid type: map, expected a sequence at line 2 column 12"},
  };
  for (const auto& [body, want] : cases) {
    std::string got = reason(read_ocr_result_json(body));
    EXPECT_EQ(got.substr(0, std::string(want).size()), want) << body << " -> " << got;
  }
  EXPECT_EQ(read_voice_response_json("[]").error_text(),
            "invalid length 0, expected struct VoiceResponse with 1 element at line 1 column 2");
  EXPECT_EQ(read_voice_response_json(R"({"text":"a","text":"b"})").error_text(),
            "duplicate field `text` at line 1 column 23");
}
