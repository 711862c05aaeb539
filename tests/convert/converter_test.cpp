/*
 * Turns documents built in memory into Markdown through convert_file_to_markdown and compares the
 * text or the error that comes back. The fixture writes the bytes to a scratch directory under the
 * name a test gives, and that name's extension picks the reader; ok then hands on the result and
 * err the error text. Word, spreadsheet, slide and PDF bytes come from the support builders, while
 * HTML and plain text are written out in place. Most expectations are whole strings, so blank
 * lines, escapes and trailing spaces count. The last two tests need no files: they check the JSON
 * form of a result and the list of supported formats.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include "convert/convert.h"
#include "convert/document.h"
#include "files/encoding.h"
#include "support/documents.h"
#include "support/scratch_dir.h"

namespace lumaret {
namespace {

using testing_support::make_docx;
using testing_support::w_p;
namespace ts = testing_support;

class Converter : public ::testing::Test {
 protected:
  // Writes the bytes unchanged and returns the path. The stream is a temporary, closed at the end
  // of its statement, so the file is complete before it is read. A name used again overwrites the
  // earlier file, which lets loops keep one name.
  std::string put(const std::string& name, const std::string& bytes) {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // For documents that must convert. On failure the error text is reported and an empty result
  // returned, so the caller's comparison fails as well but nothing is dereferenced.
  ConvertResult ok(const std::string& name, const std::string& bytes) {
    auto r = convert_file_to_markdown(put(name, bytes));
    EXPECT_TRUE(r.ok()) << r.error_text();
    return r.ok() ? *r : ConvertResult{};
  }
  // The counterpart for documents that must be refused. An unexpected success gives an empty
  // string, which matches none of the expected errors.
  std::string err(const std::string& name, const std::string& bytes) {
    auto r = convert_file_to_markdown(put(name, bytes));
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : r.error_text();
  }
  testing_support::ScratchDir dir_{"convert"};
};

// The extension comes without its dot and in any mix of case. The older "doc" is not taken for
// "docx", and an empty extension is "other", not an error.
TEST_F(Converter, ExtensionDecidesTheFormat) {
  struct Case {
    const char* ext;
    SourceFormat f;
  } cases[] = {{"md", SourceFormat::md},     {"MARKDOWN", SourceFormat::md}, {"Txt", SourceFormat::txt},
               {"DOCX", SourceFormat::docx}, {"htm", SourceFormat::html},    {"html", SourceFormat::html},
               {"xlsx", SourceFormat::xlsx}, {"pptx", SourceFormat::pptx},   {"pdf", SourceFormat::pdf},
               {"doc", SourceFormat::other}, {"", SourceFormat::other},      {"csv", SourceFormat::other}};
  for (const auto& c : cases) EXPECT_EQ(source_format_from_extension(c.ext), c.f) << c.ext;
}

TEST_F(Converter, TextFilesPassThroughAsUtf8) {
  ConvertResult empty = ok("e.md", "");
  EXPECT_EQ(empty.markdown, "");
  // Despite the field's name this is a SHA-256 digest, 64 hex digits long; the value is the
  // well-known one for empty input.
  EXPECT_EQ(empty.source_sha1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_FALSE(empty.fallback_used);
  EXPECT_FALSE(empty.fallback_reason);
  // A UTF-8 byte-order mark is kept in the output, unlike the UTF-16 one in the next test.
  EXPECT_EQ(ok("bom.md", "\xEF\xBB\xBFhi").markdown, "\xEF\xBB\xBFhi");
  // The two bytes after "a" are not valid UTF-8. Each becomes one U+FFFD: the reader does not try
  // to guess another encoding.
  EXPECT_EQ(ok("gbk.txt", "a\xC4\xE3").markdown, "a\xEF\xBF\xBD\xEF\xBF\xBD");
  ConvertResult notes = ok("notes.markdown", "# x\n");
  EXPECT_EQ(notes.source_format, SourceFormat::md);
  // The bound is a moment in 2020 counted in milliseconds. A time given in seconds would be about
  // a thousand times smaller and fail.
  EXPECT_GT(notes.source_mtime_unix_ms, 1600000000000);
}

// A text that begins with UTF-16's byte-order mark is UTF-16, in either byte order: never
// UTF-8 with a NUL between every two letters.
TEST_F(Converter, TextInUtf16IsDecoded) {
  const std::string text = "# 周报\n\n- 完成 😀\n";
  // Puts the byte-order mark in front of the encoded text: FE FF for big-endian, FF FE for
  // little-endian. The emoji in the sample lies outside the 16-bit range, so surrogate pairs are
  // covered too.
  auto utf16 = [](const std::string& utf8, bool big) {
    return (big ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) + encode_utf16(utf8, big);
  };
  for (bool big : {false, true}) {
    for (const char* name : {"note.md", "note.txt"})
      EXPECT_EQ(ok(name, utf16(text, big)).markdown, text) << name << big;
    // Web pages go through the same decoding before they are parsed, and must not end in the
    // fallback that returns the source.
    ConvertResult page = ok("page.html", utf16("<html><body><h1>标题</h1><p>正文 <b>重点</b></p></body></html>", big));
    EXPECT_EQ(page.markdown, "# 标题\n\n正文 **重点**\n") << big;
    EXPECT_FALSE(page.fallback_used);
  }
}

TEST_F(Converter, RefusesUnknownExtensionsAndUnreadableFiles) {
  EXPECT_EQ(err("letter.doc", "x"), "不支持的格式: .doc (支持: md, txt, docx, pdf, html, xlsx, pptx)");
  // A name without an extension leaves nothing after the dot in the message. A leading dot, as in
  // ".hidden", belongs to the name and starts no extension.
  EXPECT_EQ(err("README", "x"), "不支持的格式: . (支持: md, txt, docx, pdf, html, xlsx, pptx)");
  EXPECT_EQ(err(".hidden", "x"), "不支持的格式: . (支持: md, txt, docx, pdf, html, xlsx, pptx)");
  // Calls the converter directly, because err would first create the file.
  auto missing = convert_file_to_markdown((dir_ / "nope.md").string());
  EXPECT_EQ(missing.error_text(), "读取失败: No such file or directory (os error 2)");
}

// A document nested deeper than its converter reads is refused whole with a clear text: never
// its raw source as the Markdown (HTML), never an empty result (a Word part of runs inside runs).
// One nested less deeply keeps all its text.
TEST_F(Converter, DeeplyNestedDocumentsAreRefusedWithAClearText) {
  // Builds n opening tags, the inner text and n closing tags. The space is reserved up front
  // because the largest cases repeat long tags 200000 times.
  auto nest = [](const std::string& open, const std::string& close, int n, const std::string& inner) {
    std::string out;
    out.reserve((open.size() + close.size()) * static_cast<size_t>(n) + inner.size());
    for (int i = 0; i < n; ++i) out += open;
    out += inner;
    for (int i = 0; i < n; ++i) out += close;
    return out;
  };
  const std::string html_deep = "无法解析 .html 文件: HTML 嵌套过深（超过 256 层），无法转换";
  const std::string docx_deep = "无法解析 .docx 文件: 文档部件 word/document.xml 嵌套过深（超过 256 层），无法转换";
  // Cases on both sides of the limit of 256. Two hundred divs pass and 300 do not; each Word
  // control adds two elements, so 100 of them make 200 levels and still pass. The cases of 100000
  // and more would exhaust the stack of a reader that called itself once per level. In deep.html
  // the shallow text around the nest is given up too, since the document is refused whole.
  struct Case {
    std::string name, bytes, markdown, error;
  } cases[] = {
      {"shallow.html", "<p>前</p>" + nest("<div>", "</div>", 200, "深处") + "<p>后</p>", "前\n\n深处\n\n后\n", ""},
      {"deep.html", "<p>前</p>" + nest("<div>", "</div>", 300, "深处") + "<p>后</p>", "", html_deep},
      {"deep-first.html", nest("<div>", "</div>", 300, "深处"), "", html_deep},
      {"very-deep.html", nest("<b>", "</b>", 100000, "深处"), "", html_deep},
      {"shallow.docx",
       make_docx(nest("<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", 100, w_p("深处")) + w_p("后")),
       "深处\n\n后\n", ""},
      {"runs.docx", make_docx("<w:p>" + nest("<w:r>", "</w:r>", 200000, "<w:t>深处</w:t>") + "</w:p>"), "", docx_deep},
      {"controls.docx", make_docx(nest("<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", 200000, w_p("深处"))), "",
       docx_deep},
  };
  for (const auto& c : cases) {
    auto r = convert_file_to_markdown(put(c.name, c.bytes));
    // An empty error marks a case that must convert. The result is asserted before it is read, and
    // the fallback flag is checked so that returned source cannot pass for a conversion.
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text();
      EXPECT_EQ(r->markdown, c.markdown) << c.name;
      EXPECT_FALSE(r->fallback_used) << c.name;
    } else {
      EXPECT_EQ(r.error_text(), c.error) << c.name;
    }
  }
}

TEST_F(Converter, WordKeepsHeadingsListsTablesLinksAndEmphasis) {
  // The headings use two kinds of style id, "1" and "Heading2". The two bold runs side by side
  // have to come out as one pair of markers, with the space at the start of the second kept though
  // that run lacks xml:space. The link's target and lists 1 and 2 come from the parts make_docx
  // supplies.
  std::string body =
      w_p("Title", R"(<w:pStyle w:val="1"/>)") + w_p("Sub", R"(<w:pStyle w:val="Heading2"/>)") +
      "<w:p><w:r><w:t xml:space=\"preserve\">plain </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r>"
      "<w:r><w:rPr><w:b/></w:rPr><w:t> too</w:t></w:r><w:r><w:t xml:space=\"preserve\"> and </w:t></w:r>"
      "<w:r><w:rPr><w:i/></w:rPr><w:t>it</w:t></w:r><w:r><w:t xml:space=\"preserve\"> see </w:t></w:r>"
      "<w:hyperlink r:id=\"rId9\"><w:r><w:t>site</w:t></w:r></w:hyperlink></w:p>" +
      w_p("first", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)") +
      w_p("nested", R"(<w:numPr><w:ilvl w:val="1"/><w:numId w:val="1"/></w:numPr>)") +
      w_p("step", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="2"/></w:numPr>)") +
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>名</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>a|b</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:tc><w:p><w:r><w:t>1</w:t></w:r></w:p><w:p><w:r><w:t>2</w:t></w:r></w:p></w:tc><w:tc/></w:tr></w:tbl>" +
      w_p("a_b*c");
  ConvertResult r = ok("REPORT.DOCX", make_docx(body));
  EXPECT_EQ(r.source_format, SourceFormat::docx);
  // A bar inside a cell is escaped so that it does not end the cell, two paragraphs in a cell are
  // joined by " · ", and a cell with no content still takes its place. In plain text the
  // underscore and the asterisk are escaped so that they cannot start emphasis.
  EXPECT_EQ(r.markdown,
            "# Title\n\n## Sub\n\nplain **bold too** and *it* see [site](https://example.org/a)\n\n"
            "- first\n    - nested\n\n1. step\n\n| 名 | a\\|b |\n| --- | --- |\n| 1 · 2 |  |\n\na\\_b\\*c\n");
}

TEST_F(Converter, WordListsNumberedThroughTheirStyles) {
  // As Word writes them: "List Bullet" and "List Bullet 2" are lists of their own, each level tied to
  // its style; "Step Detail" is based on "List Number" and takes that list's second level.
  auto style = [](const std::string& id, const std::string& name, const std::string& based_on,
                  const std::string& num_id) {
    // Leaves out basedOn or the numbering when the argument is empty. "StepDetail" therefore has
    // no list number of its own and has to find it through the style it is based on.
    return "<w:style w:type=\"paragraph\" w:styleId=\"" + id + "\"><w:name w:val=\"" + name + "\"/>" +
           (based_on.empty() ? "" : "<w:basedOn w:val=\"" + based_on + "\"/>") +
           (num_id.empty() ? "" : "<w:pPr><w:numPr><w:numId w:val=\"" + num_id + "\"/></w:numPr></w:pPr>") +
           "</w:style>";
  };
  std::string styles = style("ListBullet", "List Bullet", "", "11") + style("ListBullet2", "List Bullet 2", "", "12") +
                       style("ListNumber", "List Number", "", "13") +
                       style("StepDetail", "Step Detail", "ListNumber", "");
  // Definition 13 ties its second level to StepDetail, which is how a paragraph that names just
  // the style gets its depth. Numbers 13, 14 and 15 share that definition, and 14 alone carries an
  // override to start again at 1.
  std::string numbering =
      R"(<w:abstractNum w:abstractNumId="11"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:pStyle w:val="ListBullet"/></w:lvl></w:abstractNum>)"
      R"(<w:abstractNum w:abstractNumId="12"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:pStyle w:val="ListBullet2"/></w:lvl></w:abstractNum>)"
      R"(<w:abstractNum w:abstractNumId="13"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:pStyle w:val="ListNumber"/></w:lvl>)"
      R"(<w:lvl w:ilvl="1"><w:numFmt w:val="lowerLetter"/><w:pStyle w:val="StepDetail"/></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="11"><w:abstractNumId w:val="11"/></w:num><w:num w:numId="12"><w:abstractNumId w:val="12"/></w:num>)"
      R"(<w:num w:numId="13"><w:abstractNumId w:val="13"/></w:num>)"
      R"(<w:num w:numId="14"><w:abstractNumId w:val="13"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="1"/></w:lvlOverride></w:num>)"
      R"(<w:num w:numId="15"><w:abstractNumId w:val="13"/></w:num>)";
  auto styled = [](const std::string& text, const std::string& id) {
    return w_p(text, "<w:pStyle w:val=\"" + id + "\"/>");
  };
  // The paragraph with numId 0 has a bullet style, but the zero switches numbering off for it, so
  // it must come out as plain text.
  std::string body = w_p("Intro") + styled("苹果", "ListBullet") + styled("红富士", "ListBullet2") +
                     styled("香蕉", "ListBullet") + w_p("Steps") + styled("准备", "ListNumber") +
                     styled("洗净", "StepDetail") + styled("切块", "StepDetail") + styled("烹饪", "ListNumber") +
                     w_p("Then") + styled("上菜", "ListNumber") +
                     w_p("不是列表", R"(<w:pStyle w:val="ListBullet"/><w:numPr><w:numId w:val="0"/></w:numPr>)") +
                     // A list restarted on the same definition counts from its start; another one
                     // of that definition counts on.
                     w_p("重新开始", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="14"/></w:numPr>)") + w_p("间隔") +
                     w_p("接着数", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="15"/></w:numPr>)");
  // "Then" interrupts the steps without resetting them: after 1 and 2 the next is 3. The list with
  // the override starts at 1 and leaves the shared count alone, so the last list goes on with 4,
  // not 2. Lettered sub-steps are written as 1 and 2, because Markdown numbers items with digits.
  EXPECT_EQ(ok("styled.docx", make_docx(body, styles, numbering)).markdown,
            "Intro\n\n- 苹果\n    - 红富士\n- 香蕉\n\nSteps\n\n1. 准备\n    1. 洗净\n    2. 切块\n2. 烹饪\n\n"
            "Then\n\n3. 上菜\n\n不是列表\n\n1. 重新开始\n\n间隔\n\n4. 接着数\n");
}

TEST_F(Converter, WordEquationsBecomeTex) {
  // Small builders for a run of maths, an equation and a run of ordinary text. The sentences below
  // mix them to show that the spaces around an equation survive.
  auto r = [](const std::string& t) { return "<m:r><m:t>" + t + "</m:t></m:r>"; };
  auto math = [](const std::string& inner) {
    return R"(<m:oMath xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math">)" + inner + "</m:oMath>";
  };
  auto w_r = [](const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>"; };
  // The operator is given as a character property, and its lower and upper limits become the
  // subscript and superscript of \sum.
  std::string sum = R"(<m:nary><m:naryPr><m:chr m:val="∑"/><m:ctrlPr/></m:naryPr><m:sub>)" + r("i=1") +
                    "</m:sub><m:sup>" + r("n") + "</m:sup><m:e><m:sSup><m:e>" + r("i") + "</m:e><m:sup>" + r("2") +
                    "</m:sup></m:sSup></m:e></m:nary>";
  std::string frac = "<m:f><m:num>" + r("n(n+1)(2n+1)") + "</m:num><m:den>" + r("6") + "</m:den></m:f>";
  std::string inline_p = "<w:p>" + w_r("For ") + math(r("m=1")) + w_r(", the sum ") + math(sum) + w_r(" is ") +
                         math(frac) + w_r(".") + "</w:p>";
  // The typographic minus signs have to become plain hyphens. The root hides its degree and leaves
  // it empty, so it is written \sqrt with no index, whereas the cube root below gets [3].
  std::string quadratic = r("x=") + "<m:f><m:num>" + r("−b±") +
                          R"(<m:rad><m:radPr><m:degHide m:val="1"/></m:radPr><m:deg/><m:e><m:sSup><m:e>)" + r("b") +
                          "</m:e><m:sup>" + r("2") + "</m:sup></m:sSup>" + r("−4ac") + "</m:e></m:rad></m:num><m:den>" +
                          r("2a") + "</m:den></m:f>";
  // The first bracket names no characters and gets round ones. The second opens with a brace and
  // has an empty closing character: TeX needs a partner for \left, so it is closed by "\right.".
  std::string greek = r("α+β") + "<m:d><m:e>" + r("γ") + "</m:e></m:d>" + r("≤") + "<m:func><m:fName>" + r("sin") +
                      "</m:fName><m:e>" + r("θ") + "</m:e></m:func>" + r("+") + "<m:sSub><m:e>" + r("x") +
                      "</m:e><m:sub>" + r("i") + "</m:sub></m:sSub><m:rad><m:deg>" + r("3") + "</m:deg><m:e>" + r("x") +
                      "</m:e></m:rad>" + R"(<m:d><m:dPr><m:begChr m:val="{"/><m:endChr m:val=""/></m:dPr><m:e>)" +
                      r("a") + "</m:e></m:d>";
  std::string display = "<w:p><m:oMathPara xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">" +
                        math(quadratic) + "</m:oMathPara></w:p><w:p><m:oMathPara>" + math(greek) +
                        "</m:oMathPara></w:p>";
  // An equation inside a sentence takes single dollar signs, and one in an oMathPara takes double
  // ones on a line of its own.
  EXPECT_EQ(ok("math.docx", make_docx(inline_p + display)).markdown,
            "For $m=1$, the sum $\\sum_{i=1}^{n} i^{2}$ is $\\frac{n(n+1)(2n+1)}{6}$.\n\n"
            "$$x=\\frac{-b\\pm\\sqrt{b^{2}-4ac}}{2a}$$\n\n"
            "$$\\alpha+\\beta\\left(\\gamma\\right)\\le\\sin{\\theta}+x_{i}\\sqrt[3]{x}\\left\\{a\\right.$$\n");
}

TEST_F(Converter, WordPicturesKeepOnlyTheirDescription) {
  std::string body =
      "<w:p><w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"p\" descr=\"团队合影\"/></wp:inline></w:drawing></w:r></w:p>";
  // The text comes from the descr attribute; the picture's name, "p", is not shown.
  EXPECT_EQ(ok("pic.docx", make_docx(body)).markdown, "[图片: 团队合影]\n");
}

// A run of text with its properties, as Word writes it.
std::string w_r(const std::string& text, const std::string& rpr = "") {
  return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r>";
}

// Emphasis is written so that a CommonMark reader shows it as emphasis: runs of one formatting share
// one pair of markers wherever Word split them, and no marker stands where a reader would show it as
// an asterisk (beside punctuation inside a word, as Chinese and quoted text have it).
TEST_F(Converter, WordEmphasisNeverShowsAsAsterisks) {
  const std::string b = "<w:b/>", i = "<w:i/>";
  // Cases where markers around the bare runs would go wrong. In 他说「保持联系」很重要 the markers move
  // inside the quotation marks, because asterisks between a letter and punctuation would not count
  // as opening or closing. For "ab" in bold italic followed by "cd" in bold, three asterisks open,
  // one closes the italic after "ab", and two close the bold after "cd". Bold on " , " alone is
  // dropped, having no letters to carry it.
  struct Case {
    const char* name;
    std::string runs, want;
  } cases[] = {
      {"one word in two bold runs", w_r("21", b) + w_r("st", b) + w_r(" Century"), "**21st** Century"},
      {"bold runs across a proofing mark and a revision",
       w_r("关系", b) + R"(<w:proofErr w:type="spellStart"/><w:ins w:id="1">)" + w_r("管理", b) + "</w:ins>" +
           w_r("系统"),
       "**关系管理**系统"},
      {"quotation marks inside a Chinese sentence", w_r("他说") + w_r("「保持联系」", b) + w_r("很重要"),
       "他说「**保持联系**」很重要"},
      {"bold ending before punctuation", w_r("в ") + w_r("«2020 г", b) + w_r("»."), "в «**2020 г**»."},
      {"bold then italic inside a word", w_r("粗", b) + w_r("斜", i), "**粗***斜*"},
      {"bold italic going on in bold", w_r("ab", b + i) + w_r("cd", b), "***ab*cd**"},
      {"bold on nothing but blanks and punctuation", w_r("a") + w_r(" , ", b) + w_r("b"), "a , b"},
      {"formatting turned off", w_r("x", R"(<w:b w:val="0"/>)") + w_r("y", R"(<w:i w:val="false"/>)"), "xy"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ok("em.docx", make_docx("<w:p>" + c.runs + "</w:p>")).markdown, c.want + "\n") << c.name;
  // The same runs from a web page and a slide.
  EXPECT_EQ(ok("em.html", "<p><b>21</b><b>st</b> Century, 他说<strong>「保持联系」</strong>很重要</p>").markdown,
            "**21st** Century, 他说「**保持联系**」很重要\n");
  std::string slide =
      R"(<p:sp><p:txBody><a:p><a:r><a:rPr b="1"/><a:t>21</a:t></a:r><a:r><a:rPr b="1"/><a:t>st</a:t></a:r>)"
      R"(<a:r><a:t> Century</a:t></a:r></a:p></p:txBody></p:sp>)";
  // The slide has no title shape, so its heading is made from its number.
  EXPECT_EQ(ok("em.pptx", ts::make_pptx({{slide, "", ""}})).markdown, "## 幻灯片 1\n\n**21st** Century\n");
}

TEST_F(Converter, StruckTextStaysStruck) {
  // A double strike counts as a strike, and a strike property set to 0 switches it off. With bold
  // as well, the tildes stand inside the asterisks. Tildes that belong to the text are escaped, or
  // a pair of them would strike out what follows.
  std::string body = "<w:p>" + w_r("价格 ") + w_r("100", "<w:strike/>") + w_r(" 80 元") + "</w:p><w:p>" +
                     w_r("双删除线", "<w:dstrike/>") + w_r("与 ", R"(<w:strike w:val="0"/>)") +
                     w_r("粗删", "<w:b/><w:strike/>") + "</w:p>" + w_p("文中的 ~~ 不是删除线");
  EXPECT_EQ(ok("strike.docx", make_docx(body)).markdown,
            "价格 ~~100~~ 80 元\n\n~~双删除线~~与 **~~粗删~~**\n\n文中的 \\~\\~ 不是删除线\n");
  // Slides name the kind of strike in an attribute. "noStrike" is present but means none, so the
  // attribute's presence alone must not decide.
  std::string slide = R"(<p:sp><p:txBody><a:p><a:r><a:rPr strike="sngStrike"/><a:t>取消</a:t></a:r>)"
                      R"(<a:r><a:rPr strike="noStrike"/><a:t> 保留</a:t></a:r></a:p></p:txBody></p:sp>)";
  EXPECT_EQ(ok("strike.pptx", ts::make_pptx({{slide, "", ""}})).markdown, "## 幻灯片 1\n\n~~取消~~ 保留\n");
}

// A reader numbers a list from its first item's number on, and joins lists that only a blank line
// separates: each list keeps its own numbers, and a list next to another of the same marker takes
// the other marker ("-" and "*", "." and ")"), which starts a new list.
TEST_F(Converter, AdjacentListsStayApartWithTheirOwnNumbers) {
  // List 3 shares the bullet definition with list 1, and list 4 shares the numbered one with list
  // 2 but restarts it. List 5 has a definition of its own that begins at 5.
  std::string numbering =
      R"(<w:num w:numId="3"><w:abstractNumId w:val="0"/></w:num>)"
      R"(<w:num w:numId="4"><w:abstractNumId w:val="1"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="1"/></w:lvlOverride></w:num>)"
      R"(<w:abstractNum w:abstractNumId="7"><w:lvl w:ilvl="0"><w:start w:val="5"/><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="5"><w:abstractNumId w:val="7"/></w:num>)";
  auto item = [](const std::string& text, int num) {
    return w_p(text, "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + std::to_string(num) + "\"/></w:numPr>");
  };
  // No paragraph stands between these lists, so the change of list number is the sign that a new
  // one begins. The bullets go from "-" to "*", and the numbered lists take ".", then ")", then
  // "." again.
  std::string body = item("苹果", 1) + item("香蕉", 1) + item("桌子", 3) + item("第一步", 2) + item("第二步", 2) +
                     item("重新第一步", 4) + item("第五项", 5) + w_p("之后");
  // In the web page an item with value 10 follows item 1. A reader would number it 2, so the list
  // is broken there and goes on as "10)" and "11)" with the other marker, and the next list
  // returns to ".". A start of -3 or "x" cannot be written as a list number and counts as 1.
  struct Case {
    const char* name;
    std::string file, bytes, want;
  } cases[] = {
      {"Word lists", "lists.docx", make_docx(body, "", numbering),
       "- 苹果\n- 香蕉\n\n* 桌子\n\n1. 第一步\n2. 第二步\n\n1) 重新第一步\n\n5. 第五项\n\n之后\n"},
      {"web page lists with start numbers and item values", "lists.html",
       R"(<ol start="5"><li>五</li><li>六</li></ol><ol><li>一</li></ol><ul><li>x</li></ul><ul><li>y</li></ul>)"
       R"(<ol><li>a</li><li value="10">j</li><li>k</li></ol><ol><li>新</li></ol>)",
       "5. 五\n6. 六\n\n1) 一\n\n- x\n\n* y\n\n1. a\n10) j\n11) k\n\n1. 新\n"},
      {"a start that is no number", "start.html", R"(<ol start="-3"><li>a</li></ol><ol start="x"><li>b</li></ol>)",
       "1. a\n\n1) b\n"},
      {"two bulleted shapes on a slide", "lists.pptx",
       ts::make_pptx({{ts::p_text_shape("-", {"甲", "乙"}) + ts::p_text_shape("-", {"丙"}), "", ""}}),
       "## 幻灯片 1\n\n- 甲\n- 乙\n\n* 丙\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ok(c.file, c.bytes).markdown, c.want) << c.name;
}

// Text that only looks like Markdown at a line's start ("1. ", "# ", "- ") is the document's text,
// not a list or a heading it never had.
TEST_F(Converter, TextThatLooksLikeMarkdownStaysText) {
  // "===" is escaped because under a paragraph it would turn that paragraph into a heading. The
  // last sample stays as it is: "#" without a space after it starts no heading, and "3." in
  // mid-line starts no list.
  std::string body = w_p("1. 不是自动编号") + w_p("# 不是标题") + w_p("- 不是列表") + w_p("2024) 年度") +
                     w_p("> 不是引文") + w_p("===") + w_p("#标签 3. 句中的数");
  EXPECT_EQ(ok("starts.docx", make_docx(body)).markdown,
            "1\\. 不是自动编号\n\n\\# 不是标题\n\n\\- 不是列表\n\n2024\\) 年度\n\n\\> 不是引文\n\n\\===\n\n"
            "#标签 3. 句中的数\n");
  // The same escapes apply to paragraphs of a web page, here with "+" as the bullet.
  EXPECT_EQ(ok("starts.html", "<p>3. 第三</p><p>+ 加号</p>").markdown, "3\\. 第三\n\n\\+ 加号\n");
}

// A paragraph of one run of text, as the cell of a table.
std::string w_tc(const std::string& text) { return "<w:tc>" + w_p(text) + "</w:tc>"; }
// A content control around `content` (sdtPr as given).
std::string w_sdt(const std::string& content, const std::string& pr = "") {
  return "<w:sdt><w:sdtPr>" + pr + "</w:sdtPr><w:sdtContent>" + content + "</w:sdtContent></w:sdt>";
}

TEST_F(Converter, WordContentControlsKeepTheirTextInPlace) {
  const std::string dropdown = R"(<w:dropDownList><w:listItem w:displayText="销售部" w:value="s"/></w:dropDownList>)";
  // The prompt of a control nobody has filled in is flagged as a placeholder, yet it is visible
  // text in Word and is expected in the output.
  const std::string placeholder =
      w_sdt(R"(<w:r><w:rPr><w:rStyle w:val="PlaceholderText"/></w:rPr><w:t>Choose an item.</w:t></w:r>)",
            "<w:showingPlcHdr/>" + dropdown);
  // Controls around a cell, around a whole row (a repeating section), around every cell of a row,
  // inside a cell's paragraph, and custom XML around a cell.
  std::string table =
      "<w:tbl><w:tr>" + w_tc("姓名") + w_tc("部门") + w_tc("状态") + "</w:tr>" + "<w:tr>" + w_tc("张三") +
      w_sdt(w_tc("销售部"), dropdown) + w_tc("在职") + "</w:tr>" +
      w_sdt("<w:tr>" + w_tc("李四") + "<w:tc><w:p>" + placeholder + "</w:p></w:tc>" + w_tc("离职") + "</w:tr>",
            "<w15:repeatingSectionItem/>") +
      "<w:tr><w:customXml w:element=\"name\">" + w_tc("王五") + "</w:customXml>" + w_sdt(w_tc("研发部")) +
      w_sdt(w_tc("在职")) + "</w:tr></w:tbl>";
  // Legacy form fields: a drop-down shows its chosen entry, a check box its state.
  auto field = [](const std::string& ff_data, const char* kind) {
    // The field has a beginning and an end but no result text between them, so what is shown can
    // come just from the data at its beginning. The instruction text must not be written.
    return R"(<w:r><w:fldChar w:fldCharType="begin"><w:ffData><w:name w:val="f"/><w:enabled/>)" + ff_data +
           "</w:ffData></w:fldChar></w:r><w:r><w:instrText xml:space=\"preserve\"> " + kind +
           " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  };
  auto w_r = [](const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>"; };
  std::string form =
      "<w:p>" + w_r("颜色：") +
      field(R"(<w:ddList><w:result w:val="1"/><w:listEntry w:val="红"/><w:listEntry w:val="蓝_色"/></w:ddList>)",
            "FORMDROPDOWN") +
      w_r(" 尺寸：") +
      field(R"(<w:ddList><w:listEntry w:val="大"/><w:listEntry w:val="小"/></w:ddList>)", "FORMDROPDOWN") +
      w_r(" 已确认 ") +
      field(R"(<w:checkBox><w:sizeAuto/><w:default w:val="0"/><w:checked/></w:checkBox>)", "FORMCHECKBOX") +
      w_r(" 已付款 ") + field(R"(<w:checkBox><w:sizeAuto/><w:default w:val="0"/></w:checkBox>)", "FORMCHECKBOX") +
      "</w:p>";
  // The heading sits inside a control and has to stay a heading. The placeholder appears once more
  // here, this time in the middle of an ordinary paragraph.
  std::string body = w_sdt(w_p("合同信息", R"(<w:pStyle w:val="1"/>)"), "<w:alias w:val=\"标题\"/>") + table + "<w:p>" +
                     w_r("性别：") + placeholder + "</w:p>" + form;
  EXPECT_EQ(ok("form.docx", make_docx(body)).markdown,
            "# 合同信息\n\n| 姓名 | 部门 | 状态 |\n| --- | --- | --- |\n| 张三 | 销售部 | 在职 |\n"
            "| 李四 | Choose an item. | 离职 |\n| 王五 | 研发部 | 在职 |\n\n性别：Choose an item.\n\n"
            "颜色：蓝\\_色 尺寸：大 已确认 ☒ 已付款 ☐\n");
}

TEST_F(Converter, WordTextBoxesAreWrittenOnceWhereAnchored) {
  // A text box as Word writes it: a drawing shape for newer readers, the same box in VML for older ones.
  auto box = [](const std::string& paragraphs, const std::string& name = "Text Box 1") {
    // The same paragraphs are put into both branches, the choice and the fallback. Reading both
    // would write the box twice; reading neither would lose it.
    return R"(<w:r><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
           R"(<mc:Choice xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" Requires="wps">)"
           R"(<w:drawing><wp:anchor><wp:docPr id="1" name=")" +
           name +
           R"("/>)"
           R"(<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">)"
           R"(<wps:wsp><wps:cNvSpPr txBox="1"/><wps:txbx><w:txbxContent>)" +
           paragraphs +
           R"(</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>)"
           R"(<mc:Fallback><w:pict><v:shape xmlns:v="urn:schemas-microsoft-com:vml" type="#_x0000_t202"><v:textbox><w:txbxContent>)" +
           paragraphs + "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
  };
  // The old form alone, with no newer drawing beside it. It must be read even though the same
  // markup is passed over when it is merely a fallback.
  auto vml_box = [](const std::string& paragraphs) {
    return R"(<w:r><w:pict><v:shape xmlns:v="urn:schemas-microsoft-com:vml"><v:textbox><w:txbxContent>)" + paragraphs +
           "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
  };
  std::string logo =
      R"(<w:p><w:r><w:drawing><wp:inline><wp:docPr id="2" name="p" descr="徽标"/></wp:inline></w:drawing></w:r></w:p>)";
  // A title page made of boxes anchored in empty paragraphs, a box anchored in the middle of a
  // sentence, an old VML-only box, a box in a table cell, and an emoji Word 2016 writes as a
  // symbol (a choice this reader cannot read) with its text in the fallback.
  std::string body =
      "<w:p>" + box(w_p("年度报告", R"(<w:pStyle w:val="1"/>)") + logo + w_p("2024")) + "</w:p>" + "<w:p>" +
      box(w_p("联系人管理部"), "Text Box 2") + "</w:p>" +
      "<w:p><w:r><w:t xml:space=\"preserve\">正文开始，</w:t></w:r>" + box(w_p("旁注：见附录")) +
      "<w:r><w:t>句子继续。</w:t></w:r></w:p>" + "<w:p>" + vml_box(w_p("旧式文本框")) + "</w:p>" +
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>格</w:t></w:r>" + box(w_p("框内")) + "</w:p></w:tc>" + w_tc("右") +
      "</w:tr></w:tbl>" +
      R"(<w:p><w:r><w:t xml:space="preserve">好的 </w:t></w:r><w:r><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
      R"(<mc:Choice xmlns:w16se="http://schemas.microsoft.com/office/word/2015/wordml/symex" Requires="w16se"><w16se:symEx w16se:font="Segoe UI Emoji" w16se:char="1F60A"/></mc:Choice>)"
      R"(<mc:Fallback><w:t>😊</w:t></mc:Fallback></mc:AlternateContent></w:r></w:p>)";
  // A box anchored in mid-sentence does not split the sentence: its text follows as a paragraph of
  // its own. In a table cell it is joined with " · ", since a row is one line. Headings and
  // pictures inside a box are treated as they are elsewhere, and the emoji comes from the fallback
  // because its choice cannot be read.
  EXPECT_EQ(
      ok("boxes.docx", make_docx(body)).markdown,
      "# 年度报告\n\n[图片: 徽标]\n\n2024\n\n联系人管理部\n\n正文开始，句子继续。\n\n旁注：见附录\n\n旧式文本框\n\n"
      "| 格 · 框内 | 右 |\n| --- | --- |\n\n好的 😊\n");
}

TEST_F(Converter, WordParagraphsContinuingAListItemStayInIt) {
  // As Word indents them: each level's text starts half an inch further in; a paragraph that goes on
  // an item is a "List Paragraph" (indented as the first level) or indented by hand, with no numbering.
  std::string styles =
      R"(<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/><w:pPr><w:ind w:left="720"/></w:pPr></w:style>)";
  // Indents are in twentieths of a point, so 720 is half an inch. The second level gives its
  // indent as w:start and the first as w:left; both names have to be understood.
  std::string numbering =
      R"(<w:abstractNum w:abstractNumId="21"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>)"
      R"(<w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/><w:pPr><w:ind w:start="1440" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="21"><w:abstractNumId w:val="21"/></w:num>)";
  auto item = [](const std::string& text, int level, const std::string& num = "21") {
    return w_p(text, "<w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"" + std::to_string(level) +
                         "\"/><w:numId w:val=\"" + num + "\"/></w:numPr>");
  };
  // A paragraph without numbering belongs to the item whose text starts at its own indent: 1440
  // puts one under the sub-item, and the 720 that comes from the style puts another back under the
  // first item, although a sub-item came in between.
  std::string body =
      item("第一项", 0) + item("子项", 1) +
      "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:ind w:left=\"1440\"/></w:pPr><w:r><w:t>子项的补充</w:t><w:br/>"
      "<w:t>第二行</w:t></w:r></w:p>" +
      item("子项二", 1) + w_p("第一项的补充", R"(<w:pStyle w:val="ListParagraph"/>)") + item("第二项", 0) +
      // Indented less than the item's text: no part of it. Then a list of make_docx's numbering,
      // whose levels set no indent (Word's half inch a level is taken).
      w_p("缩进不足", R"(<w:ind w:left="360"/>)") + item("一", 0, "2") + w_p("一的说明", R"(<w:ind w:left="720"/>)") +
      item("二", 0, "2") + w_p("列表之后");
  // The text that continues an item is indented by four spaces for each level, eight under the
  // sub-item, and a line break inside it becomes two trailing spaces. At 360 the next paragraph
  // falls short of 720 and ends the list.
  EXPECT_EQ(
      ok("continued.docx", make_docx(body, styles, numbering)).markdown,
      "- 第一项\n    - 子项\n\n        子项的补充  \n        第二行\n    - 子项二\n\n    第一项的补充\n- 第二项\n\n"
      "缩进不足\n\n1. 一\n\n    一的说明\n2. 二\n\n列表之后\n");
}

TEST_F(Converter, SpreadsheetSheetsBecomeHeadedTables) {
  // Cells of type s hold an index into the shared strings, so 0 is 姓名. Row 3 is absent and is not
  // written. Row 4 starts at column B, so its first cell must be filled with an empty one, and its
  // column C widens the whole table to three.
  std::string sheet1 =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
      R"(<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2"><v>3.5</v></c></row>)"
      R"(<row r="4"><c r="B4" t="inlineStr"><is><t>only b</t></is></c><c r="C4" t="b"><v>1</v></c></row>)";
  // Two cells at opposite corners of the largest sheet. A full grid between them would have 16384
  // by 1048576 cells, about 17 thousand million, so the reader must not lay it out; the time limit
  // below would catch that.
  std::string sheet2 =
      R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)";
  auto start = std::chrono::steady_clock::now();
  ConvertResult r = ok("book.xlsx", ts::make_xlsx({{"人员", sheet1}, {"Empty", ""}, {"Wide", sheet2}},
                                                  {"姓名", "分数", "张三"}, "A1:XFD1048576"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::string want_start =
      "## 人员\n\n| 姓名 | 分数 |  |\n| --- | --- | --- |\n| 张三 | 3.5 |  |\n|  | only b | TRUE |\n\n## Empty\n\n## Wide\n\n";
  // Just the beginning is compared exactly. The sheet without rows keeps its heading, and the wide
  // sheet's table has to start right after its own.
  EXPECT_EQ(r.markdown.substr(0, want_start.size()), want_start);
  EXPECT_EQ(r.markdown.find("| 1 |"), want_start.size());
}

TEST_F(Converter, SpreadsheetCellsShowTheirNumberFormats) {
  // A cell's s attribute is a position in cellXfs, counted from 0, which in turn names the number
  // format. So s="3" leads to 164, the custom format with the quoted unit, and the other ids are
  // built-in formats that the file does not spell out.
  std::string styles =
      R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="#,##0.00&quot; 元&quot;"/></numFmts>)"
      R"(<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="10"/><xf numFmtId="164"/><xf numFmtId="21"/></cellXfs>)";
  // Row 2 has a date as a serial number, a share, an amount and half a day. The cells without a
  // value to show are the formulas with no stored result and the NaN; they come out blank. The
  // date in row 3 is already written as text and keeps its form.
  std::string sheet =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
      R"(<c r="D1" t="s"><v>3</v></c><c r="E1" t="s"><v>4</v></c></row>)"
      R"(<row r="2"><c r="A2" s="1"><v>43832</v></c><c r="B2" s="2"><v>0.125</v></c><c r="C2" s="3"><v>1234.5</v></c>)"
      R"(<c r="D2" s="4"><v>0.5</v></c><c r="E2" s="3"><f>SUM(C2:C3)</f></c></row>)"
      R"(<row r="3"><c r="A3" s="1" t="d"><v>2020-02-29</v></c><c r="B3" s="2"><v>NaN</v></c><c r="C3" s="3"><v>-2</v></c>)"
      R"(<c r="E3" t="str"><f>A1&amp;B1</f></c></row>)";
  std::vector<std::string> shared = {"日期", "完成率", "金额", "时长", "合计"};
  EXPECT_EQ(ok("formats.xlsx", ts::make_xlsx({{"S", sheet}}, shared, "", styles)).markdown,
            "## S\n\n| 日期 | 完成率 | 金额 | 时长 | 合计 |\n| --- | --- | --- | --- | --- |\n"
            "| 2020-01-02 | 12.50% | 1,234.50 元 | 12:00:00 |  |\n| 2020-02-29 |  | -2.00 元 |  |  |\n");
  // The same serial day in a workbook of the 1904 system is four years later.
  std::string one = R"(<row r="1"><c r="A1" s="1"><v>42370</v></c></row>)";
  EXPECT_EQ(ok("mac.xlsx", ts::make_xlsx({{"S", one}}, {}, "", styles, true)).markdown,
            "## S\n\n| 2020-01-02 |\n| --- |\n");
}

TEST_F(Converter, SlidesKeepTitlesTextTablesGroupsPicturesChartsAndNotes) {
  using ts::p_text_shape;
  std::string table =
      R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="5" name="t"/></p:nvGraphicFramePr><a:graphic><a:graphicData><a:tbl>)"
      R"(<a:tr><a:tc><a:txBody><a:p><a:r><a:t>季度</a:t></a:r></a:p></a:txBody></a:tc><a:tc><a:txBody><a:p><a:r><a:t>收入</a:t></a:r></a:p></a:txBody></a:tc></a:tr>)"
      R"(<a:tr><a:tc><a:txBody><a:p><a:r><a:t>Q1</a:t></a:r></a:p></a:txBody></a:tc><a:tc><a:txBody><a:p><a:r><a:t>10</a:t></a:r></a:p></a:txBody></a:tc></a:tr>)"
      R"(</a:tbl></a:graphicData></a:graphic></p:graphicFrame>)";
  // The frame holds nothing but a reference to the chart part. The title shown is the one passed
  // to make_pptx as the slide's third value.
  std::string chart =
      R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="6" name="Chart 1"/></p:nvGraphicFramePr><a:graphic><a:graphicData><c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rId5"/></a:graphicData></a:graphic></p:graphicFrame>)";
  std::string group = "<p:grpSp>" + p_text_shape("", {"grouped text"}) + "</p:grpSp>";
  std::string pic = R"(<p:pic><p:nvPicPr><p:cNvPr id="7" name="Picture" descr="产品照片"/></p:nvPicPr></p:pic>)";
  // The first slide has a title and notes, and the second has neither, so its heading is its
  // number in the deck and no notes section appears. The text in the group is written as if it
  // stood directly on the slide.
  ConvertResult r =
      ok("deck.pptx", ts::make_pptx({
                          {p_text_shape("title", {"开场"}) + p_text_shape("-", {"要点一", "要点二"}), "讲者备注", ""},
                          {table + group + pic + chart, "", "销售趋势"},
                      }));
  EXPECT_EQ(r.markdown,
            "## 开场\n\n- 要点一\n- 要点二\n\n### 备注\n\n讲者备注\n\n## 幻灯片 2\n\n| 季度 | 收入 |\n| --- | --- |\n"
            "| Q1 | 10 |\n\ngrouped text\n\n[图片: 产品照片]\n\n[图表: 销售趋势]\n");
}

TEST_F(Converter, SlideChartsKeepTheirDataUnderTheirTitle) {
  // An empty value writes no point but still uses up its index, so a gap stays at its own category
  // and the later points do not move up.
  auto pts = [](const std::vector<std::string>& values) {
    std::string x;
    for (size_t i = 0; i < values.size(); ++i)
      if (!values[i].empty()) x += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + values[i] + "</c:v></c:pt>";
    return x;
  };
  std::string cat = "<c:cat><c:strRef><c:f>Sheet1!$A$2:$A$4</c:f><c:strCache><c:ptCount val=\"3\"/>" +
                    pts({"Q1", "Q2", "Q3"}) + "</c:strCache></c:strRef></c:cat>";
  // Each series repeats the categories and brings its own number format, and the cells of its
  // column follow that format: 0.1 under "0%" is 10%.
  auto series = [&](const std::string& name, const std::string& format, const std::vector<std::string>& values) {
    return "<c:ser><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache><c:ptCount val=\"1\"/>" + pts({name}) +
           "</c:strCache></c:strRef></c:tx>" + cat +
           "<c:val><c:numRef><c:f>Sheet1!$B$2:$B$4</c:f><c:numCache><c:formatCode>" + format +
           "</c:formatCode><c:ptCount val=\"3\"/>" + pts(values) + "</c:numCache></c:numRef></c:val></c:ser>";
  };
  // A bar chart with a line over it: three series over three categories, one value missing.
  std::string plot = "<c:plotArea><c:layout/><c:barChart><c:barDir val=\"col\"/>" +
                     series("收入", "General", {"10", "12.5", "9"}) + series("利润率", "0%", {"0.1", "0.2", ""}) +
                     "</c:barChart><c:lineChart><c:ser><c:tx><c:v>目标</c:v></c:tx>" + cat +
                     "<c:val><c:numLit><c:formatCode>0.0</c:formatCode>" + pts({"11", "11", "11"}) +
                     "</c:numLit></c:val></c:ser></c:lineChart><c:catAx/><c:valAx/></c:plotArea>";
  std::string frame =
      R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="6" name="Chart 1"/></p:nvGraphicFramePr><a:graphic><a:graphicData><c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rId5"/></a:graphicData></a:graphic></p:graphicFrame>)";
  // The fourth value of the slide is the chart's plot area; with it the data appears as a table
  // under the chart's title line.
  ConvertResult r =
      ok("chart.pptx", ts::make_pptx({{ts::p_text_shape("title", {"业绩"}) + frame, "", "季度收入", plot}}));
  // The series of both plots share one table, since their categories agree. The missing third
  // value is an empty cell, and the line's literal 11 becomes 11.0 through its format.
  EXPECT_EQ(r.markdown,
            "## 业绩\n\n[图表: 季度收入]\n\n|  | 收入 | 利润率 | 目标 |\n| --- | --- | --- | --- |\n"
            "| Q1 | 10 | 10% | 11.0 |\n| Q2 | 12.5 | 20% | 11.0 |\n| Q3 | 9 |  | 11.0 |\n");
}

// A pipe table's row is one line and the app's preview shows raw HTML as text: a cell's lines are
// kept apart by a visible separator, never by "<br>".
TEST_F(Converter, LineBreaksInTableCellsStayApartWithoutMarkup) {
  // The line break in one cell and the paragraphs in the other are to give the same separator. The
  // empty paragraph between the two must not add a second one.
  std::string docx_table =
      "<w:tbl><w:tr>" + w_tc("地址") + w_tc("备注") +
      "</w:tr><w:tr><w:tc><w:p><w:r><w:t>北京市海淀区</w:t><w:br/><w:t>中关村大街 1 号</w:t></w:r></w:p></w:tc><w:tc>" +
      w_p("第一段") + "<w:p/>" + w_p("第二段") + "</w:tc></w:tr></w:tbl>";
  // In a sheet the lines are newline characters inside one string. The blank line made by two CR
  // LF pairs also has to shrink to a single separator.
  std::string sheet = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>北京市海淀区\n中关村大街 1 号</t></is></c>"
                      "<c r=\"B2\" t=\"inlineStr\"><is><t>第一段\r\n\r\n第二段</t></is></c></row>";
  auto cell = [](const std::vector<std::string>& paras) {
    std::string x = "<a:tc><a:txBody>";
    for (const auto& p : paras) x += "<a:p><a:r><a:t>" + p + "</a:t></a:r></a:p>";
    return x + "</a:txBody></a:tc>";
  };
  std::string slide_table =
      R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="5" name="t"/></p:nvGraphicFramePr><a:graphic><a:graphicData><a:tbl>)"
      "<a:tr>" +
      cell({"地址"}) + cell({"备注"}) + "</a:tr><a:tr>" + cell({"北京市海淀区", "中关村大街 1 号"}) +
      cell({"第一段", "第二段"}) + "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  // One expected table serves the four formats, so a change in how one of them joins lines shows
  // up against the others. Sheets and slides merely put their heading above it.
  const std::string table = "| 地址 | 备注 |\n| --- | --- |\n| 北京市海淀区 · 中关村大街 1 号 | 第一段 · 第二段 |\n";
  struct Case {
    std::string file, bytes, want;
  } cases[] = {
      {"cells.docx", make_docx(docx_table), table},
      {"cells.xlsx", ts::make_xlsx({{"S", sheet}}, {"地址", "备注"}), "## S\n\n" + table},
      {"cells.pptx", ts::make_pptx({{slide_table, "", ""}}), "## 幻灯片 1\n\n" + table},
      {"cells.html",
       "<table><tr><th>地址</th><th>备注</th></tr><tr><td>北京市海淀区<br>中关村大街 1 号</td>"
       "<td><p>第一段</p><p>第二段</p></td></tr></table>",
       table},
  };
  for (const auto& c : cases) EXPECT_EQ(ok(c.file, c.bytes).markdown, c.want) << c.file;
}

TEST_F(Converter, HtmlKeepsStructureAndDropsScriptsAndStyles) {
  // The page mixes content with things that must vanish: the title, the style, the script, the
  // noscript text and an inline image without a description. A link with a javascript address
  // keeps its words and loses its target.
  std::string html =
      "<html><head><title>t</title><style>.x{color:red}</style></head><body><script>var secret=1;</script>"
      "<h2>章节</h2><p>Text with <em>em</em> and <a href=\"https://a.example/x?q=1\">a link</a> and "
      "<a href=\"javascript:alert(1)\">js</a>.</p><ol><li>one</li><li>two</li></ol>"
      "<table><thead><tr><th>k</th><th>v</th></tr></thead><tbody><tr><td>a</td><td><code>x</code></td></tr></tbody></table>"
      "<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"\"><noscript>enable js</noscript></body></html>";
  ConvertResult r = ok("page.htm", html);
  EXPECT_EQ(r.source_format, SourceFormat::html);
  EXPECT_FALSE(r.fallback_used);
  EXPECT_EQ(r.markdown,
            "## 章节\n\nText with *em* and [a link](https://a.example/x?q=1) and js.\n\n1. one\n2. two\n\n"
            "| k | v |\n| --- | --- |\n| a | `x` |\n");
  EXPECT_EQ(r.markdown.find("secret"), std::string::npos);
  EXPECT_EQ(r.markdown.find("data:"), std::string::npos);
}

TEST_F(Converter, HtmlTableCaptionIsALineAboveItsTable) {
  // The line break and the indent inside the first caption shrink to one space while its bold is
  // kept. A blank caption adds no line, and a caption in a table without rows still gives its
  // text. The second table has no header cells, so its one row becomes the header a pipe table
  // needs.
  std::string html =
      "<p>Before</p><table><caption>表 1：<b>季度</b>\n  收入</caption><tr><th>季度</th><th>收入</th></tr>"
      "<tr><td>Q1</td><td>10</td></tr></table>"
      "<table><caption> </caption><tbody><tr><td>no caption</td></tr></tbody></table>"
      "<table><caption>Only a caption</caption></table><p>After</p>";
  EXPECT_EQ(
      ok("caption.html", html).markdown,
      "Before\n\n表 1：**季度** 收入\n\n| 季度 | 收入 |\n| --- | --- |\n| Q1 | 10 |\n\n| no caption |\n| --- |\n\n"
      "Only a caption\n\nAfter\n");
}

TEST_F(Converter, HtmlWithoutContentFallsBackToItsSource) {
  // A page with nothing to show still counts as a success: the flag and the reason tell the caller
  // that the Markdown is just the source.
  ConvertResult r = ok("blank.html", "<html><head><script>x()</script></head><body></body></html>");
  EXPECT_TRUE(r.fallback_used);
  EXPECT_EQ(r.fallback_reason, "no converter matched");
  EXPECT_EQ(r.markdown, "<html><head><script>x()</script></head><body></body></html>");
}

TEST_F(Converter, PdfTextComesOutPageByPage) {
  ConvertResult r = ok("doc.pdf", ts::make_pdf({"Hello PDF", "Second page"}));
  // The text of each page ends in a paragraph break, so the two pages do not run together.
  EXPECT_EQ(r.markdown, "Hello PDF\n\nSecond page\n");
}

TEST_F(Converter, PdfFormsAndTablesReadRowByRowAndProseColumnByColumn) {
  using Runs = std::vector<ts::PdfText>;
  // Rows of cells at the given x positions, `pitch` points apart, from y = 700 down.
  auto grid = [](const std::vector<double>& xs, const std::vector<std::vector<std::string>>& rows, double pitch,
                 double size) {
    // PDF heights grow upwards, so later rows get smaller y values. An empty cell places no text,
    // and an empty row places none either but still moves the next one down: with a pitch of 12.5
    // the total of the receipt, in row 4, lands at 650 and leaves a gap of 25 after the row at
    // 675.
    Runs out;
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c)
        if (!rows[r][c].empty()) out.push_back({xs[c], 700 - pitch * static_cast<double>(r), rows[r][c], size});
    return out;
  };
  // Takes the first list by value and appends to the copy, which puts a title ahead of the grid in
  // the page's drawing order.
  auto with = [](Runs a, const Runs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // In the expected text, cells of a row are parted by two spaces, a row followed closely by
  // another ends in two trailing spaces, and a wider gap gives a blank line. Short cells in line
  // with each other are read across as rows; long lines of prose are read down one column and then
  // the other. The form at a pitch of 30 shows that distant rows stay rows but become separate
  // paragraphs.
  struct Case {
    const char* name;
    Runs runs;
    std::string want;
  } cases[] = {
      {"receipt",
       with({{250, 740, "CAFE LUMA", 14}}, grid({72, 300, 400},
                                                {{"Item", "Qty", "Price"},
                                                 {"Latte", "2", "$9.00"},
                                                 {"Croissant", "1", "$3.50"},
                                                 {},
                                                 {"Total", "", "$12.50"}},
                                                12.5, 10)),
       "CAFE LUMA\n\nItem  Qty  Price  \nLatte  2  $9.00  \nCroissant  1  $3.50\n\nTotal  $12.50\n"},
      {"inventory with borderless columns",
       with({{72, 740, "Inventory report, warehouse 3", 14}},
            grid({72, 150, 330, 420},
                 {{"SKU", "Description", "Qty", "Location"},
                  {"A-100", "Hex bolt M8", "1200", "Aisle 4"},
                  {"B-220", "Steel washer 8 mm", "3000", "Aisle 7"},
                  {"C-310", "Cable tie 200 mm black", "400", "Aisle 9"}},
                 12.5, 10)),
       "Inventory report, warehouse 3\n\nSKU  Description  Qty  Location  \nA-100  Hex bolt M8  1200  Aisle 4  \n"
       "B-220  Steel washer 8 mm  3000  Aisle 7  \nC-310  Cable tie 200 mm black  400  Aisle 9\n"},
      {"booking form in two columns",
       with({{72, 740, "Booking form", 16}}, grid({72, 170, 320, 400},
                                                  {{"Guest name:", "Zhang Wei", "Room:", "Deluxe double"},
                                                   {"Check-in:", "2024-05-01", "Check-out:", "2024-05-04"},
                                                   {"Guests:", "2", "Rate:", "680 per night"}},
                                                  13, 11)),
       "Booking form\n\nGuest name:  Zhang Wei  Room:  Deluxe double  \nCheck-in:  2024-05-01  Check-out:  2024-05-04  \n"
       "Guests:  2  Rate:  680 per night\n"},
      // The extractor reads the amounts as a column of their own, after every row; each stays on its row.
      {"invoice with its amounts apart from their rows",
       {{72, 740, "Invoice 2024-118 for Northwind Traders, delivered on the second of May", 10},
        {72, 700, "SKU-1200 Hex bolt M8 zinc plated, box of fifty", 10},
        {400, 700, "500 500 0", 10},
        {72, 686, "SKU-4563 Steel washer 8 mm, bag of two hundred", 10},
        {400, 686, "204 180 -24", 10},
        {72, 672, "SKU-7728 Cable tie 200 mm black, bag of a thousand", 10},
        {400, 672, "1000 1000 0", 10}},
       "Invoice 2024-118 for Northwind Traders, delivered on the second of May\n\n"
       "SKU-1200 Hex bolt M8 zinc plated, box of fifty  500 500 0  \n"
       "SKU-4563 Steel washer 8 mm, bag of two hundred  204 180 -24  \n"
       "SKU-7728 Cable tie 200 mm black, bag of a thousand  1000 1000 0\n"},
      // A column of descriptions long enough to read as prose is still a column of the table.
      {"descriptions that wrap inside their cells",
       with({{72, 740, "Delivery note 7", 14}},
            grid({72, 160, 400, 460},
                 {{"SKU", "Description", "Qty", "Bin"},
                  {"A-100", "Hex bolt M8 zinc plated, box of fifty pieces", "1200", "4"},
                  {"B-220", "Steel washer 8 mm, stainless, bag of two", "3000", "7"},
                  {"", "hundred pieces for the outdoor frames", "", ""}},
                 12.5, 10)),
       "Delivery note 7\n\nSKU  Description  Qty  Bin  \nA-100  Hex bolt M8 zinc plated, box of fifty pieces  1200  4  \n"
       "B-220  Steel washer 8 mm, stainless, bag of two  3000  7  \nhundred pieces for the outdoor frames\n"},
      {"form with rows far apart", grid({72, 170}, {{"Name:", "Li Na"}, {"Phone:", "555 0100"}}, 30, 11),
       "Name:  Li Na\n\nPhone:  555 0100\n"},
      {"Chinese form",
       grid({72, 170}, {{"姓名：", "张伟"}, {"入住日期：", "2024-05-01"}, {"房型：", "豪华双人间"}}, 13, 11),
       "姓名：  张伟  \n入住日期：  2024-05-01  \n房型：  豪华双人间\n"},
      // Two columns of prose whose lines share their baselines stay two columns; a word broken at a
      // line's end is joined again.
      {"article in two columns",
       with({{150, 740, "A study of keeping in touch", 16}},
            grid({72, 320},
                 {{"People who keep in touch with", "The results show that regular"},
                  {"friends report better health and", "contact matters more than the"},
                  {"a stronger sense of belonging. This", "length of each conversation. Short"},
                  {"study fol-", "weekly calls predicted well-being."},
                  {"lows two hundred adults.", ""}},
                 12, 10)),
       "A study of keeping in touch  \nPeople who keep in touch with  \nfriends report better health and  \n"
       "a stronger sense of belonging. This  \nstudy follows two hundred adults.\n\n"
       "The results show that regular  \ncontact matters more than the  \nlength of each conversation. Short  \n"
       "weekly calls predicted well-being.\n"},
      {"Chinese article in two columns",
       grid({72, 320},
            {{"保持联系的人往往报告更好的健康状况", "结果表明，规律的联系比每次交谈的长"},
             {"和更强的社区归属感。本研究跟踪了两", "短更重要。每周简短的通话比每月一次"},
             {"百名成年人三年间的每一次通话。", "的长时间拜访更能预测幸福感。"}},
            12, 10),
       "保持联系的人往往报告更好的健康状况  \n和更强的社区归属感。本研究跟踪了两  \n百名成年人三年间的每一次通话。\n\n"
       "结果表明，规律的联系比每次交谈的长  \n短更重要。每周简短的通话比每月一次  \n的长时间拜访更能预测幸福感。\n"},
      // Headings of two columns side by side are no row of a table.
      {"headings of two columns",
       with({{72, 740, "1 Introduction", 12}, {320, 740, "2 Results", 12}},
            grid({72, 320},
                 {{"People who keep in touch with", "The results show that regular"},
                  {"friends report better health.", "contact matters more than length."}},
                 12, 10)),
       "1 Introduction\n\n2 Results\n\nPeople who keep in touch with  \nfriends report better health.\n\n"
       "The results show that regular  \ncontact matters more than length.\n"},
  };
  // Each case is a page of its own written over the same file name, so the case name in the
  // message tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(ok("form.pdf", ts::make_pdf_pages({c.runs})).markdown, c.want) << c.name;
}

// Control characters a font maps its codes to: one that stands for a space keeps words apart, the
// others go; none is written.
TEST_F(Converter, PdfControlCharactersFromFontsAreNeverWritten) {
  // Tracing the result: 02 and 1F come out as spaces between words, while 7F in the middle of
  // "method" and the two-byte U+009F at the end vanish without a gap.
  std::string pdf = ts::make_pdf_pages({{{72, 740,
                                          "Overview\x02of\x1F"
                                          "the\x02meth\x7F"
                                          "od\xC2\x9F",
                                          10}}});
  EXPECT_EQ(ok("controls.pdf", pdf).markdown, "Overview of the method\n");
}

// A line that merely starts with a number and a dot is no list ("0. Auflage", a section's number on
// a line of its own); lines numbered one after another are one.
TEST_F(Converter, PdfNumbersAtALinesStartAreListsOnlyWhenTheyCount) {
  // The bare "1." and "2." are 50 points apart and stand as separate paragraphs, so their dots are
  // escaped. The two shopping lines are 13 points apart and count up, so they stay a list. A
  // single dash has no second item to make it one.
  std::string pdf = ts::make_pdf_pages({{{72, 740, "0. Auflage, 31. Dezember 2016", 12},
                                         {72, 690, "1.", 12},
                                         {72, 640, "2.", 12},
                                         {72, 590, "1. Buy milk", 10},
                                         {72, 577, "2. Buy bread", 10},
                                         {72, 530, "- as noted above", 10}}});
  EXPECT_EQ(ok("numbers.pdf", pdf).markdown,
            "0\\. Auflage, 31. Dezember 2016\n\n1\\.\n\n2\\.\n\n1. Buy milk  \n2. Buy bread\n\n\\- as noted above\n");
}

TEST_F(Converter, PdfTextInStandardCjkFontsThatAreNotEmbedded) {
  // As Acrobat's Asian font packs have them written: the font is only named, its codes are UCS-2 in
  // one of the collection's predefined encodings, and no ToUnicode map comes with it.
  struct Case {
    // The three values name the font, its encoding and its character collection, and the text is
    // what must be read back. The rows cover simplified Chinese, traditional Chinese and Japanese.
    const char* base_font;
    const char* encoding;
    const char* ordering;
    const char* text;
  } cases[] = {
      {"STSong-Light", "UniGB-UCS2-H", "GB1", "关系管理：保持联系"},
      {"MSung-Light", "UniCNS-UCS2-H", "CNS1", "關係管理：保持聯繫"},
      {"HeiseiMin-W3", "UniJIS-UCS2-H", "Japan1", "人間関係の管理：こまめに連絡"},
  };
  for (const auto& c : cases) {
    // The Latin title shares the font with the line below it, so plain letters have to come
    // through the same encoding.
    std::string pdf =
        ts::make_pdf_pages({{{72, 720, "Title", 12}, {72, 700, c.text, 12}}}, {c.base_font, c.encoding, c.ordering});
    EXPECT_EQ(ok("cjk.pdf", pdf).markdown, std::string("Title  \n") + c.text + "\n") << c.base_font;
  }
}

TEST_F(Converter, DamagedAndRandomDocumentsGiveTheirErrors) {
  // With a fixed seed the generator gives the same bytes on each run, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  std::string random(4096, '\0');
  for (auto& c : random) c = static_cast<char>(rng());
  const std::string unrecognised = "文件：转换器未能识别该文档（可能已损坏、加密，或是不支持的新版格式）";
  for (const char* ext : {"docx", "xlsx", "pptx", "pdf"})
    EXPECT_EQ(err(std::string("r.") + ext, random), std::string("无法解析 .") + ext + " " + unrecognised) << ext;
  // A zip that is no Word document, and a PowerPoint whose slide is broken XML.
  EXPECT_EQ(err("other.docx", ts::zip_parts({{"a.txt", "x"}})), "无法解析 .docx " + unrecognised);
  // The package names a presentation, so it is recognised, but its XML stops inside the first tag.
  // The reader's own message follows the colon, which is why just the beginning is compared.
  std::string broken = ts::zip_parts({{"ppt/presentation.xml", "<p:presentation"}});
  EXPECT_EQ(err("broken.pptx", broken).rfind("无法解析 .pptx 文件: ", 0), 0u);
  std::string pdf = ts::make_pdf({"x"});
  EXPECT_EQ(err("cut.pdf", pdf.substr(0, 40)).rfind("无法解析 .pdf 文件", 0), 0u);
  // Random bytes named .html still give text: the page's own bytes.
  EXPECT_TRUE(convert_file_to_markdown(put("r.html", random)).ok());
}

TEST_F(Converter, ZipBombStopsQuickly) {
  // 300 MiB of zeros, above the 256 MB the converter will unpack, yet tiny once compressed. The
  // size of the file on disk therefore gives no warning, and the limit has to act while unpacking.
  std::string zeros(size_t(300) << 20, '\0');
  std::string bomb = make_docx("");
  bomb = ts::zip_parts({{"_rels/.rels", ts::rels_xml({{"rId1", "officeDocument", "word/document.xml", false}})},
                        {"word/document.xml", zeros}});
  zeros.clear();
  // clear alone would keep the memory; shrinking asks for it to be given back before the
  // conversion starts.
  zeros.shrink_to_fit();
  // The clock starts after the archive has been built, so compressing it does not count towards
  // the five seconds.
  auto start = std::chrono::steady_clock::now();
  std::string e = err("bomb.docx", bomb);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(e.rfind("无法解析 .docx 文件: 文档解压后超过 256 MB", 0), 0u) << e;
}

TEST_F(Converter, DeclaredEntitiesAreNeverExpanded) {
  // Each level repeats the one before ten times, so lol3 would grow to 100 copies of "lol". The
  // ext entity points at a local file whose contents must not reach the output.
  std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>";
  std::string doc = laughs + "<w:document " + std::string(ts::kW) + "><w:body>" + w_p("a &lol3; b &ext; c") +
                    "</w:body></w:document>";
  std::string docx =
      ts::zip_parts({{"_rels/.rels", ts::rels_xml({{"rId1", "officeDocument", "word/document.xml", false}})},
                     {"word/document.xml", doc}});
  auto r = convert_file_to_markdown(put("laughs.docx", docx));
  // Both outcomes are accepted: the document may be refused, or converted with the entities left
  // alone. "lollol" would appear just after an expansion, and "root:" just if the file had been
  // read.
  if (r.ok()) {
    EXPECT_EQ(r->markdown.find("lollol"), std::string::npos);
    EXPECT_EQ(r->markdown.find("root:"), std::string::npos);
  }
  std::string html = "<!DOCTYPE html [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><p>x &ext; y</p>";
  auto h = convert_file_to_markdown(put("ent.html", html));
  // For a web page refusal is not accepted: the text around the entity has to convert.
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h->markdown.find("root:"), std::string::npos);
}

TEST(ConvertResultJson, WritesOneLineAndReadsBothShapes) {
  // The values are chosen for the encoder: a line break and quotes that need escaping, and a time
  // before 1970, which must stay negative.
  ConvertResult r{"a\nb \"q\"", SourceFormat::html, "ab", -5, true, "why"};
  std::string json = encode_convert_result(r);
  EXPECT_EQ(
      json,
      R"({"markdown":"a\nb \"q\"","source_format":"html","source_sha1":"ab","source_mtime_unix_ms":-5,"fallback_used":true,"fallback_reason":"why"})");
  // Blank space around the object is allowed when reading it back.
  auto back = parse_convert_result(" " + json + "\n");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->markdown, r.markdown);
  EXPECT_EQ(back->fallback_reason, "why");
  // The second shape is a plain array with the values in the order of the object's keys. A null
  // reason reads as no reason, not as an empty text.
  auto arr = parse_convert_result(R"(["m","md","s",1,false,null])");
  ASSERT_TRUE(arr.ok());
  EXPECT_FALSE(arr->fallback_reason);

  // Input that must be refused, with the exact text: a field left out, a format name outside the
  // list, and a value that is no result at all. "doc" is an error here, though as a file extension
  // it maps to "other".
  struct Bad {
    const char* json;
    const char* error;
  } bad[] = {
      {R"({"markdown":"m","source_format":"md","source_sha1":"s","fallback_used":false})",
       "missing field `source_mtime_unix_ms`"},
      {R"({"markdown":"m","source_format":"doc","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false})",
       "unknown variant `doc`, expected one of `md`, `txt`, `docx`, `pdf`, `html`, `xlsx`, `pptx`, `other`"},
      {"42", "invalid type: integer `42`, expected struct ConvertResult"},
  };
  for (const auto& b : bad) EXPECT_EQ(parse_convert_result(b.json).error_text(), b.error) << b.json;
}

TEST(SupportedFormats, SevenRowsInOrder) {
  // Order, labels and flags are compared as one string. The extensions "markdown" and "htm" are
  // accepted for files but not listed, and the two text formats are marked as not needing the
  // converter.
  EXPECT_EQ(
      encode_convert_format_list_response(supported_formats()),
      R"([{"extension":"md","label":"Markdown","via_converter":false},{"extension":"txt","label":"纯文本","via_converter":false},)"
      R"({"extension":"docx","label":"Word 文档","via_converter":true},{"extension":"pdf","label":"PDF","via_converter":true},)"
      R"({"extension":"html","label":"HTML","via_converter":true},{"extension":"xlsx","label":"Excel","via_converter":true},)"
      R"({"extension":"pptx","label":"PowerPoint","via_converter":true}])");
}

}  // namespace
}  // namespace lumaret
