#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/picture/picture.hpp"
#include "timeline_export/timeline_export.hpp"

namespace parvel::timeline_export {

namespace {

constexpr float kPointsPerMm = 2.834646f;

uint32_t be32(std::string_view b, size_t i) {
  return (uint32_t(uint8_t(b[i])) << 24) | (uint32_t(uint8_t(b[i + 1])) << 16) | (uint32_t(uint8_t(b[i + 2])) << 8) |
         uint8_t(b[i + 3]);
}

std::string pt(float mm) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.4f", double(mm * kPointsPerMm));
  return buf;
}

QPDFObjectHandle real(float mm) { return QPDFObjectHandle::newReal(double(mm * kPointsPerMm), 4); }

}  // namespace

TimelinePlacement place_timeline_image(uint32_t width_px, uint32_t height_px, const shared::TimelinePageSpec& spec) {
  const float w = float(width_px) / 96.0f * 25.4f;
  const float h = float(height_px) / 96.0f * 25.4f;
  const float m = spec.margin_mm;
  TimelinePlacement p;
  switch (spec.paper) {
    case shared::TimelinePaper::Fit:
      p.page_w = w + 2 * m;
      p.page_h = h + 2 * m;
      break;
    case shared::TimelinePaper::A4:
      p.page_w = spec.landscape ? 297.0f : 210.0f;
      p.page_h = spec.landscape ? 210.0f : 297.0f;
      break;
    case shared::TimelinePaper::Letter:
      p.page_w = spec.landscape ? 279.4f : 215.9f;
      p.page_h = spec.landscape ? 215.9f : 279.4f;
      break;
  }
  const float a = std::max(p.page_w - 2 * m, 1.0f);
  const float b = std::max(p.page_h - 2 * m, 1.0f);
  const float s = std::min({a / w, b / h, 1.0f});
  p.drawn_w = w * s;
  p.drawn_h = h * s;
  p.x = (p.page_w - p.drawn_w) * 0.5f;
  p.y = (p.page_h - p.drawn_h) * 0.5f;
  return p;
}

Result<std::string> write_timeline_pdf(std::string_view png, const shared::TimelinePageSpec& spec) {
  using platform::PictureFormat;
  if (platform::sniff_picture(png) != PictureFormat::Png)
    return Err("Could not read the exported image: the data is not a PNG picture");
  if (png.size() >= 24 && (be32(png, 16) == 0 || be32(png, 20) == 0)) return Err("The exported image was empty.");
  auto decoded = platform::decode_picture(png);
  if (!decoded.ok()) return Err("Could not read the exported image: " + decoded.error());
  auto rgb = platform::to_rgb8(*decoded);
  if (!rgb.ok()) return Err("Could not read the exported image: " + rgb.error());
  auto pixels = platform::picture_pixels(*rgb);
  if (!pixels.ok()) return Err("Could not read the exported image: " + pixels.error());
  const auto width = static_cast<uint32_t>(rgb->width());
  const auto height = static_cast<uint32_t>(rgb->height());
  if (width == 0 || height == 0) return Err("The exported image was empty.");
  const TimelinePlacement at = place_timeline_image(width, height, spec);

  try {
    QPDF pdf;
    pdf.emptyPDF();
    pdf.setSuppressWarnings(true);

    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, std::move(*pixels));
    QPDFObjectHandle image_dict = image.getDict();
    image_dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image_dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image_dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    image_dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    image_dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    image_dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

    QPDFObjectHandle layer = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /OCG /Name (Timeline) >>"));
    QPDFObjectHandle layers = QPDFObjectHandle::newArray();
    layers.appendItem(layer);
    QPDFObjectHandle config = QPDFObjectHandle::newDictionary();
    config.replaceKey("/Name", QPDFObjectHandle::newString("Timeline"));
    config.replaceKey("/Order", layers);
    config.replaceKey("/ON", layers);
    QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
    properties.replaceKey("/OCGs", layers);
    properties.replaceKey("/D", config);
    pdf.getRoot().replaceKey("/OCProperties", properties);

    const std::string drawing = "/OC /Layer0 BDC\nq\n" + pt(at.drawn_w) + " 0 0 " + pt(at.drawn_h) + " " + pt(at.x) +
                                " " + pt(at.y) + " cm\n/Im0 Do\nQ\nEMC\n";
    QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, drawing);

    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle ocs = QPDFObjectHandle::newDictionary();
    ocs.replaceKey("/Layer0", layer);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    resources.replaceKey("/Properties", ocs);

    QPDFObjectHandle media = QPDFObjectHandle::newArray();
    media.appendItem(QPDFObjectHandle::newInteger(0));
    media.appendItem(QPDFObjectHandle::newInteger(0));
    media.appendItem(real(at.page_w));
    media.appendItem(real(at.page_h));

    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", media);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", contents);
    QPDFPageDocumentHelper(pdf).addPage(pdf.makeIndirectObject(page), false);

    QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Timeline"));
    pdf.getTrailer().replaceKey("/Info", info);

    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStaticID(false);
    writer.setDeterministicID(true);
    writer.setCompressStreams(true);
    writer.setStreamDataMode(qpdf_s_compress);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    return Err(std::string("Could not build the PDF: ") + e.what());
  }
}

}  // namespace parvel::timeline_export
