#pragma once
// Small office documents built in memory for the converter's tests and benchmarks: OOXML packages
// zipped with libzip from the parts given, and a PDF written object by object.
#include <zip.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumaret::testing_support {

using Parts = std::vector<std::pair<std::string, std::string>>;  // part name -> bytes

// A zip archive of the parts, deflated (level 1 keeps big fixtures quick to make).
inline std::string zip_parts(const Parts& parts) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(src);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  for (const auto& [name, bytes] : parts) {
    zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    zip_int64_t idx = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
  }
  zip_close(z);
  zip_source_open(src);
  zip_source_seek(src, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(src);
  zip_source_seek(src, 0, SEEK_SET);
  std::string out(static_cast<size_t>(size), '\0');
  zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(src);
  zip_source_free(src);
  zip_error_fini(&err);
  return out;
}

inline const char* kW =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")";

inline std::string rels_xml(const std::vector<std::tuple<std::string, std::string, std::string, bool>>& rels) {
  std::string x =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (const auto& [id, type, target, external] : rels)
    x += "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
         type + "\" Target=\"" + target + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
  return x + "</Relationships>";
}

// A docx whose body is `body_xml` (w:p / w:tbl elements); styles name Heading1..3 and a numbering
// with a bullet list (numId 1) and a decimal list (numId 2); rId9 is an external link to example.org.
// `styles` and `numbering` are added to those parts.
inline std::string make_docx(const std::string& body_xml, const std::string& more_styles = "",
                             const std::string& more_numbering = "") {
  std::string styles = std::string("<w:styles ") + kW + ">";
  for (int i = 1; i <= 3; ++i)
    styles += "<w:style w:type=\"paragraph\" w:styleId=\"" + std::to_string(i) + "\"><w:name w:val=\"heading " +
              std::to_string(i) + "\"/></w:style>";
  styles += more_styles + "</w:styles>";
  std::string numbering =
      std::string("<w:numbering ") + kW + ">" +
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>)"
      R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>)" +
      more_numbering + "</w:numbering>";
  return zip_parts({
      {"[Content_Types].xml",
       R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
      {"_rels/.rels", rels_xml({{"rId1", "officeDocument", "word/document.xml", false}})},
      {"word/document.xml", std::string("<w:document ") + kW + "><w:body>" + body_xml + "</w:body></w:document>"},
      {"word/styles.xml", styles},
      {"word/numbering.xml", numbering},
      {"word/_rels/document.xml.rels", rels_xml({{"rId9", "hyperlink", "https://example.org/a", true}})},
  });
}

inline std::string w_p(const std::string& text, const std::string& ppr = "", const std::string& rpr = "") {
  return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + "<w:r>" +
         (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r></w:p>";
}

// An xlsx of sheets {name, sheet xml body (the <sheetData> content)} with shared strings; `styles` is
// the content of a styles part's <styleSheet> (none when empty).
inline std::string make_xlsx(const std::vector<std::pair<std::string, std::string>>& sheets,
                             const std::vector<std::string>& shared, const std::string& dimension = "",
                             const std::string& styles = "", bool date1904 = false) {
  const char* ns =
      R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
  std::string wb = std::string("<workbook ") + ns + ">" + (date1904 ? "<workbookPr date1904=\"1\"/>" : "") + "<sheets>";
  std::vector<std::tuple<std::string, std::string, std::string, bool>> rels;
  Parts parts;
  for (size_t i = 0; i < sheets.size(); ++i) {
    std::string n = std::to_string(i + 1);
    wb += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels.emplace_back("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml", false);
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml",
                       std::string("<worksheet ") + ns + ">" +
                           (dimension.empty() ? "" : "<dimension ref=\"" + dimension + "\"/>") + "<sheetData>" +
                           sheets[i].second + "</sheetData></worksheet>");
  }
  wb += "</sheets></workbook>";
  std::string sst = std::string("<sst ") + ns + ">";
  for (const auto& s : shared) sst += "<si><t>" + s + "</t></si>";
  sst += "</sst>";
  if (!styles.empty()) {
    rels.emplace_back("rIdStyles", "styles", "styles.xml", false);
    parts.emplace_back("xl/styles.xml", std::string("<styleSheet ") + ns + ">" + styles + "</styleSheet>");
  }
  parts.emplace_back("xl/workbook.xml", wb);
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels_xml(rels));
  parts.emplace_back("xl/sharedStrings.xml", sst);
  parts.emplace_back("_rels/.rels", rels_xml({{"rId1", "officeDocument", "xl/workbook.xml", false}}));
  return zip_parts(parts);
}

inline const char* kP =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";

inline std::string p_text_shape(const std::string& ph_type, const std::vector<std::string>& paras) {
  std::string x = "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" +
                  (ph_type.empty()  ? std::string()
                   : ph_type == "-" ? "<p:ph idx=\"1\"/>"
                                    : "<p:ph type=\"" + ph_type + "\"/>") +
                  "</p:nvPr></p:nvSpPr><p:txBody>";
  for (const auto& p : paras) x += "<a:p><a:r><a:t>" + p + "</a:t></a:r></a:p>";
  return x + "</p:txBody></p:sp>";
}

struct SlideSpec {
  std::string shapes;           // spTree content
  std::string notes;            // empty: no notes slide
  std::string chart_title;      // non-empty: a chart part rId5 with this title
  std::string chart_plot = {};  // the chart's <c:plotArea> (none when empty)
};

inline std::string make_pptx(const std::vector<SlideSpec>& slides) {
  std::string pres = std::string("<p:presentation ") + kP + "><p:sldIdLst>";
  std::vector<std::tuple<std::string, std::string, std::string, bool>> rels;
  Parts parts;
  for (size_t i = 0; i < slides.size(); ++i) {
    std::string n = std::to_string(i + 1);
    pres += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + n + "\"/>";
    rels.emplace_back("rId" + n, "slide", "slides/slide" + n + ".xml", false);
    parts.emplace_back("ppt/slides/slide" + n + ".xml", std::string("<p:sld ") + kP + "><p:cSld><p:spTree>" +
                                                            slides[i].shapes + "</p:spTree></p:cSld></p:sld>");
    std::vector<std::tuple<std::string, std::string, std::string, bool>> srels;
    if (!slides[i].notes.empty()) {
      srels.emplace_back("rId3", "notesSlide", "../notesSlides/notesSlide" + n + ".xml", false);
      parts.emplace_back("ppt/notesSlides/notesSlide" + n + ".xml",
                         std::string("<p:notes ") + kP + "><p:cSld><p:spTree>" +
                             p_text_shape("body", {slides[i].notes}) + "</p:spTree></p:cSld></p:notes>");
    }
    if (!slides[i].chart_title.empty()) {
      srels.emplace_back("rId5", "chart", "../charts/chart" + n + ".xml", false);
      parts.emplace_back(
          "ppt/charts/chart" + n + ".xml",
          R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>)" +
              slides[i].chart_title + "</a:t></a:r></a:p></c:rich></c:tx></c:title>" + slides[i].chart_plot +
              "</c:chart></c:chartSpace>");
    }
    parts.emplace_back("ppt/slides/_rels/slide" + n + ".xml.rels", rels_xml(srels));
  }
  pres += "</p:sldIdLst></p:presentation>";
  parts.emplace_back("ppt/presentation.xml", pres);
  parts.emplace_back("ppt/_rels/presentation.xml.rels", rels_xml(rels));
  parts.emplace_back("_rels/.rels", rels_xml({{"rId1", "officeDocument", "ppt/presentation.xml", false}}));
  return zip_parts(parts);
}

// One run of text on a PDF page, at (x, y) points from the page's lower left: drawn in Helvetica, or
// for text beyond ASCII in a font whose character codes are the text's UTF-16 code units (each one
// em wide).
struct PdfText {
  double x, y;
  std::string text;
  double size = 12;
};

// The font of the text beyond ASCII. By default one that maps its codes to Unicode itself (a
// ToUnicode map). A standard CJK font instead names an Adobe character collection and one of its
// predefined UCS-2 encodings, embeds nothing and carries no map: a reader needs that collection's
// tables to get the text back.
struct PdfWideFont {
  std::string base_font = "Wide";
  std::string encoding = "Identity-H";
  std::string ordering = "Identity";  // of the Adobe collection: GB1, CNS1, Japan1, Korea1
};

// A PDF of US Letter pages, each with its runs of text; offsets in the xref table are exact.
inline std::string make_pdf_pages(const std::vector<std::vector<PdfText>>& page_runs,
                                  const PdfWideFont& wide_font = {}) {
  auto num = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  std::vector<std::string> objects;  // object n is objects[n-1]
  size_t pages = page_runs.size();
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  bool wide = false;
  for (const auto& runs : page_runs)
    for (const auto& r : runs)
      for (char c : r.text) wide = wide || static_cast<unsigned char>(c) >= 0x80;
  // Objects of the wide font, if any, follow the pages.
  size_t font2 = 4 + 2 * pages;
  auto utf16_hex = [](const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      int more = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      unsigned cp = more == 2 ? c & 0x0F : more == 1 ? c & 0x1F : c;
      for (int k = 0; k < more; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + 1 + k]) & 0x3F);
      i += static_cast<size_t>(more) + 1;
      char buf[8];
      std::snprintf(buf, sizeof buf, "%04X", cp);
      out += buf;
    }
    return out;
  };
  for (size_t i = 0; i < pages; ++i) {
    std::string stream;
    for (const auto& r : page_runs[i]) {
      bool ascii = true;
      for (char c : r.text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      stream += (stream.empty() ? "" : "\n") + std::string(ascii ? "BT /F1 " : "BT /F2 ") + num(r.size) + " Tf " +
                num(r.x) + " " + num(r.y) + " Td " + (ascii ? "(" + r.text + ")" : "<" + utf16_hex(r.text) + ">") +
                " Tj ET";
    }
    std::string fonts = wide ? "/F1 3 0 R /F2 " + std::to_string(font2) + " 0 R" : "/F1 3 0 R";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " + fonts +
                      " >> >> /Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
  }
  if (wide && wide_font.ordering == "Identity") {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Identity-UTF16 def /CMapType 2 def\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "1 beginbfrange <0000> <FFFF> <0000> endbfrange\nendcmap CMapName currentdict /CMap defineresource pop end end";
    objects.push_back("<< /Type /Font /Subtype /Type0 /BaseFont /" + wide_font.base_font + " /Encoding /" +
                      wide_font.encoding + " /DescendantFonts [" + std::to_string(font2 + 1) + " 0 R] /ToUnicode " +
                      std::to_string(font2 + 2) + " 0 R >>");
    objects.push_back(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + wide_font.base_font +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /CIDToGIDMap /Identity >>");
    objects.push_back("<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream");
  } else if (wide) {
    objects.push_back("<< /Type /Font /Subtype /Type0 /BaseFont /" + wide_font.base_font + " /Encoding /" +
                      wide_font.encoding + " /DescendantFonts [" + std::to_string(font2 + 1) + " 0 R] >>");
    objects.push_back("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + wide_font.base_font +
                      " /CIDSystemInfo << /Registry (Adobe) /Ordering (" + wide_font.ordering +
                      ") /Supplement 2 >> /DW 1000 /FontDescriptor " + std::to_string(font2 + 2) + " 0 R >>");
    objects.push_back(
        "<< /Type /FontDescriptor /FontName /" + wide_font.base_font +
        " /Flags 6 /FontBBox [-25 -254 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 93 >>");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A PDF with one page per text, each drawn in 12-point Helvetica near the top left.
inline std::string make_pdf(const std::vector<std::string>& page_texts) {
  std::vector<std::vector<PdfText>> pages;
  for (const auto& t : page_texts) pages.push_back({{72, 720, t, 12}});
  return make_pdf_pages(pages);
}

}  // namespace lumaret::testing_support
