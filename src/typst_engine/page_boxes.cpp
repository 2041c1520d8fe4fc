/*
 * Adds bleed and trim boxes to the pages of a finished PDF held in memory. apply_page_boxes opens
 * the bytes with qpdf, works out both boxes from each page's media box, and then writes the result
 * in one of two ways: append_update adds the changed pages behind the untouched bytes, or
 * QPDFWriter writes a whole new file. classic_xref_offset helps to decide between them. If opening
 * or writing throws, the caller gets the input bytes back with a log line saying why.
 */
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "db/collections_compile.hpp"
#include "typst_engine/pdf_compile.hpp"

namespace parvel::typst_engine {

namespace {

// Builds a PDF rectangle in the order left, bottom, right, top, in points with up to four
// decimals.
QPDFObjectHandle box(double x0, double y0, double x1, double y1) {
  std::vector<QPDFObjectHandle> items = {
      QPDFObjectHandle::newReal(x0, 4), QPDFObjectHandle::newReal(y0, 4),
      QPDFObjectHandle::newReal(x1, 4), QPDFObjectHandle::newReal(y1, 4)};
  return QPDFObjectHandle::newArray(items);
}

// The offset after the last "startxref" of the file when it points at a
// classic cross-reference table ("xref"); none for cross-reference streams or
// anything unexpected, which then take the full rewrite.
std::optional<size_t> classic_xref_offset(std::string_view pdf) {
  // Only a "startxref" within the last 1024 bytes counts. A shorter file is searched from its
  // start, which also keeps the subtraction from wrapping.
  const size_t tail_from = pdf.size() > 1024 ? pdf.size() - 1024 : 0;
  const size_t at = pdf.rfind("startxref", std::string_view::npos);
  if (at == std::string_view::npos || at < tail_from) return std::nullopt;
  // Nine is the length of "startxref"; the number follows after blanks or line ends.
  size_t i = at + 9;
  while (i < pdf.size() && (pdf[i] == ' ' || pdf[i] == '\r' || pdf[i] == '\n')) ++i;
  size_t offset = 0;
  size_t digits = 0;
  // Nineteen digits at most keep the value within a 64-bit size_t, as 10^19 is below 2^64.
  while (i < pdf.size() && pdf[i] >= '0' && pdf[i] <= '9' && digits < 19) {
    offset = offset * 10 + static_cast<size_t>(pdf[i] - '0');
    ++i;
    ++digits;
  }
  // The range check has to come before substr, which throws when its start lies past the end.
  if (digits == 0 || offset >= pdf.size()) return std::nullopt;
  if (pdf.substr(offset, 4) != "xref") return std::nullopt;
  return offset;
}

// Appends an incremental update holding the changed page dictionaries: the
// engine's bytes stay as they are and only the pages are written again.
void append_update(std::string& pdf, std::vector<QPDFObjectHandle>& pages, QPDF& doc, size_t prev_xref) {
  // Sorting by object number puts neighbouring numbers side by side for the table sections below
  // and leaves the highest number at the back for /Size.
  std::sort(pages.begin(), pages.end(),
            [](const QPDFObjectHandle& a, const QPDFObjectHandle& b) { return a.getObjGen() < b.getObjGen(); });
  // The update is built in a string of its own because qpdf reads from pdf's buffer without
  // copying it. Growing pdf while pages are still being unparsed could move that buffer.
  std::string update;
  if (!pdf.empty() && pdf.back() != '\n') update += '\n';
  std::vector<std::pair<QPDFObjGen, size_t>> offsets;
  offsets.reserve(pages.size());
  char line[64];
  for (auto& page : pages) {
    const QPDFObjGen og = page.getObjGen();
    // The offset is where the object will start in the final file: the old bytes plus what the
    // update holds so far, including the newline added above.
    offsets.emplace_back(og, pdf.size() + update.size());
    std::snprintf(line, sizeof line, "%d %d obj\n", og.getObj(), og.getGen());
    update += line;
    // unparseResolved writes the dictionary itself; a plain unparse of an indirect page would give
    // a reference such as "5 0 R".
    update += page.unparseResolved();
    update += "\nendobj\n";
  }
  const size_t xref_at = pdf.size() + update.size();
  update += "xref\n";
  // Each run of consecutive object numbers becomes one table section. Objects 3, 4 and 7 give the
  // headings "3 2" and "7 1".
  for (size_t i = 0; i < offsets.size();) {
    size_t j = i + 1;
    while (j < offsets.size() && offsets[j].first.getObj() == offsets[j - 1].first.getObj() + 1) ++j;
    std::snprintf(line, sizeof line, "%d %zu\n", offsets[i].first.getObj(), j - i);
    update += line;
    for (size_t k = i; k < j; ++k) {
      // The format requires entries of exactly 20 bytes: ten digits, a space, five digits, a
      // space, "n", a space and the newline.
      std::snprintf(line, sizeof line, "%010zu %05d n \n", offsets[k].second, offsets[k].first.getGen());
      update += line;
    }
    i = j;
  }
  // The new trailer keeps the old keys, such as /Root, and links back to the previous table
  // through /Prev. /XRefStm goes because it belongs to that earlier section.
  QPDFObjectHandle trailer = doc.getTrailer().shallowCopy();
  trailer.removeKey("/XRefStm");
  trailer.replaceKey("/Prev", QPDFObjectHandle::newInteger(static_cast<long long>(prev_xref)));
  long long size = trailer.getKey("/Size").isInteger() ? trailer.getKey("/Size").getIntValue() : 0;
  // /Size must be one more than the highest object number in use.
  if (!offsets.empty()) size = std::max<long long>(size, offsets.back().first.getObj() + 1);
  trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(size));
  update += "trailer\n";
  update += trailer.unparseResolved();
  std::snprintf(line, sizeof line, "\nstartxref\n%zu\n%%%%EOF\n", xref_at);
  update += line;
  // This is the first change to pdf, so an exception earlier in the function leaves the caller
  // with the original bytes.
  pdf += update;
}

}  // namespace

PageBoxOutcome apply_page_boxes(std::string pdf, double bleed_in, bool rtl) {
  PageBoxOutcome out;
  QPDF doc;
  // This stops the printing of warnings, not their recording; anyWarnings() below still sees them.
  doc.setSuppressWarnings(true);
  try {
    doc.processMemoryFile("book.pdf", pdf.data(), pdf.size());
  } catch (const std::exception& e) {
    out.log_line = std::string("trim box: could not re-open the PDF (") + e.what() + "); written without one";
    out.pdf = std::move(pdf);
    return out;
  }
  try {
    // PDF units are points, 72 to the inch, so a bleed of 0.125 in is 9 points.
    const double bleed = bleed_in * 72.0;
    const auto& pages = doc.getAllPages();
    std::vector<QPDFObjectHandle> changed;
    changed.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      // The handle is a copy, but it refers to the same page object, so replaceKey changes the
      // document.
      QPDFObjectHandle page = pages[i];
      if (!page.isDictionary()) continue;
      QPDFObjectHandle media = page.getKey("/MediaBox");
      if (!media.isArray() || media.getArrayNItems() != 4) continue;
      const std::optional<std::vector<float>> v = db::collect_numbers_as_f32(media.getArrayAsVector());
      if (!v) continue;
      const size_t n = i + 1;
      // Page 1 is a right-hand page in a left-to-right book and a left-hand page in a
      // right-to-left one; the sides alternate from there.
      const bool right_hand = (n % 2 == 1) != rtl;
      const double x0 = (*v)[0], y0 = (*v)[1], x1 = (*v)[2], y1 = (*v)[3];
      page.replaceKey("/BleedBox", box(x0, y0, x1, y1));
      // The spine side has no bleed, so only the outer side, top and bottom move in. With 9 points
      // of bleed, a right-hand page of 0 0 441 666 gets the trim box 0 9 432 657, which is 6 by 9
      // inches.
      if (right_hand) {
        page.replaceKey("/TrimBox", box(x0, y0 + bleed, x1 - bleed, y1 - bleed));
      } else {
        page.replaceKey("/TrimBox", box(x0 + bleed, y0 + bleed, x1, y1 - bleed));
      }
      changed.push_back(page);
    }
    // With no page changed, the input goes back as it came and no log line is set.
    if (changed.empty()) {
      out.pdf = std::move(pdf);
      return out;
    }
    // A sound file with a classic cross-reference table and indirect pages
    // gets the changed pages appended as an update; anything else (a repaired
    // file, cross-reference streams) is written anew as a whole.
    const auto prev_xref = classic_xref_offset(pdf);
    const bool indirect_pages = std::all_of(changed.begin(), changed.end(),
                                            [](const QPDFObjectHandle& p) { return p.isIndirect(); });
    if (prev_xref && indirect_pages && !doc.anyWarnings()) {
      append_update(pdf, changed, doc, *prev_xref);
      out.pdf = std::move(pdf);
      return out;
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
