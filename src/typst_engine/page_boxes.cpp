#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <vector>

#include "typst_engine/pdf_compile.hpp"

namespace parvel::typst_engine {

namespace {

QPDFObjectHandle box(double x0, double y0, double x1, double y1) {
  std::vector<QPDFObjectHandle> items = {
      QPDFObjectHandle::newReal(x0, 4), QPDFObjectHandle::newReal(y0, 4),
      QPDFObjectHandle::newReal(x1, 4), QPDFObjectHandle::newReal(y1, 4)};
  return QPDFObjectHandle::newArray(items);
}

}  // namespace

PageBoxOutcome apply_page_boxes(std::string pdf, double bleed_in, bool rtl) {
  PageBoxOutcome out;
  QPDF doc;
  doc.setSuppressWarnings(true);
  try {
    doc.processMemoryFile("book.pdf", pdf.data(), pdf.size());
  } catch (const std::exception& e) {
    out.log_line = std::string("trim box: could not re-open the PDF (") + e.what() + "); written without one";
    out.pdf = std::move(pdf);
    return out;
  }
  try {
    const double bleed = bleed_in * 72.0;
    const auto& pages = doc.getAllPages();
    for (size_t i = 0; i < pages.size(); ++i) {
      QPDFObjectHandle page = pages[i];
      if (!page.isDictionary()) continue;
      QPDFObjectHandle media = page.getKey("/MediaBox");
      if (!media.isArray() || media.getArrayNItems() != 4) continue;
      double v[4];
      bool numbers = true;
      for (int k = 0; k < 4; ++k) {
        QPDFObjectHandle item = media.getArrayItem(k);
        if (!item.isNumber()) {
          numbers = false;
          break;
        }
        v[k] = item.getNumericValue();
      }
      if (!numbers) continue;
      const size_t n = i + 1;
      const bool right_hand = (n % 2 == 1) != rtl;
      page.replaceKey("/BleedBox", box(v[0], v[1], v[2], v[3]));
      if (right_hand) {
        page.replaceKey("/TrimBox", box(v[0], v[1] + bleed, v[2] - bleed, v[3] - bleed));
      } else {
        page.replaceKey("/TrimBox", box(v[0] + bleed, v[1] + bleed, v[2], v[3] - bleed));
      }
    }
    QPDFWriter writer(doc);
    writer.setOutputMemory();
    // Streams stay exactly as the engine wrote them, and the identifier is
    // derived from the content, so equal input gives equal bytes.
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setDeterministicID(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    out.pdf.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    out.log_line = std::string("trim box: could not write the PDF back (") + e.what() + "); written without one";
    out.pdf = std::move(pdf);
  }
  return out;
}

}  // namespace parvel::typst_engine
