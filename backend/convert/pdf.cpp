// PDF: the text of every page in reading order, pages separated by a blank line. The work is done
// by liblumaret_pdf, loaded on the first PDF (see pdf_module.cpp for why it is apart).
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "convert/formats.h"
#include "convert/markdown.h"

namespace lumaret::convert {

namespace {

using PdfFn = int (*)(const char*, size_t, char**, size_t*);

PdfFn load_module(std::string& why) {
  namespace fs = std::filesystem;
  // Tried in order: the library beside the running executable comes first, then the path set at
  // build time, if any.
  std::vector<std::string> candidates;
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the path is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0)
    candidates.push_back(
        (fs::path(std::string(buf, static_cast<size_t>(n))).parent_path() / "liblumaret_pdf.so").string());
#ifdef LUMARET_PDF_MODULE
  candidates.push_back(LUMARET_PDF_MODULE);
#endif
  for (const auto& c : candidates) {
    if (::access(c.c_str(), R_OK) != 0) continue;
    // The handle stays open on success, because the returned function lives in the library.
    void* h = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* e = ::dlerror();
      why = e ? e : "dlopen failed";
      continue;
    }
    if (auto fn = reinterpret_cast<PdfFn>(::dlsym(h, "lumaret_pdf_to_markdown"))) return fn;
    why = "liblumaret_pdf.so has no converter";
  }
  if (why.empty()) why = "找不到 PDF 组件 liblumaret_pdf.so";
  return nullptr;
}

}  // namespace

DocumentAnswer convert_pdf(std::string_view bytes) {
  // The marker may follow some leading bytes, so it is searched for in the first 1024.
  if (bytes.substr(0, 1024).find("%PDF-") == std::string_view::npos)
    return {DocumentAnswer::Kind::not_recognised, {}, {}};
  // Both statics are set once, on the first PDF, so a failed load is remembered until the process
  // restarts. `why` must be declared before `fn`, whose initialiser fills it.
  static std::string why;
  static PdfFn fn = load_module(why);
  if (!fn) throw ConvertFailure{why};
  char* out = nullptr;
  size_t len = 0;
  int rc = fn(bytes.data(), bytes.size(), &out, &len);
  std::string text = out ? std::string(out, len) : std::string();
  // The buffer is released with free, so the module must allocate it with malloc.
  std::free(out);
  if (rc == 0) return {DocumentAnswer::Kind::converted, std::move(text), {}};
  if (rc == 1) return {DocumentAnswer::Kind::not_recognised, {}, {}};
  // For other codes the returned text is the error message.
  throw ConvertFailure{text.empty() ? std::string("PDF 无法转换") : text};
}

}  // namespace lumaret::convert
