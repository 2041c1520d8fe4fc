// Compiling generated markup through the real engine and reading the PDF's
// text back with pdftotext (poppler-utils).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "fonts/font_cache.hpp"
#include "typst_engine/book_world.hpp"
#include "typst_engine/font_bridge/shared_font_view.hpp"
#include "typst_engine/pdf_compile.hpp"
#include "typst_engine/typst_engine.hpp"

namespace parvel::test_support {

// One engine for a whole suite.
inline typst_engine::TypstEngine& markup_test_engine() {
  static typst_engine::TypstEngine* e = [] {
    typst_engine::EngineOptions o;
    o.name = "markup-test";
    o.compile_timeout = std::chrono::minutes(5);
    return new typst_engine::TypstEngine(o);
  }();
  return *e;
}

// The 29 built-in book fonts as the set-up installs them; one font set for
// the whole suite (the engine host keys its sets by name).
inline std::shared_ptr<typst_engine::FontCacheView> builtin_test_fonts() {
  static std::shared_ptr<typst_engine::FontCacheView> view = [] {
    const std::filesystem::path dir = std::filesystem::path(PARVEL_SOURCE_DIR) / ".cache/fonts";
    testing::internal::CaptureStderr();
    auto view = typst_engine::shared_font_view(fonts::build_shared_font_cache(dir, std::nullopt));
    testing::internal::GetCapturedStderr();
    return view;
  }();
  return view;
}

// The text of a PDF, as pdftotext gives it (UTF-8, reading order).
inline std::string pdf_text(const std::string& pdf) {
  TempDir dir;
  const auto path = dir.path / "out.pdf";
  {
    std::ofstream out(path, std::ios::binary);
    out << pdf;
  }
  return shell_output("pdftotext -enc UTF-8 '" + path.string() + "' -");
}

// Runs of white space as one blank, curly quotes as straight ones (markup
// sets quotes typographically), trimmed.
inline std::string normalised_text(std::string_view text) {
  std::string out;
  bool blank = false;
  size_t i = 0;
  auto push = [&](std::string_view s) {
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += s;
  };
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v') {
      blank = true;
      ++i;
    } else if (text.substr(i, 2) == "\u0085") {
      blank = true;
      i += 2;
    } else if (text.substr(i, 3) == "\u2028" || text.substr(i, 3) == "\u2029") {
      blank = true;
      i += 3;
    } else if (text.substr(i, 3) == "\u201C" || text.substr(i, 3) == "\u201D") {
      push("\"");
      i += 3;
    } else if (text.substr(i, 3) == "\u2018" || text.substr(i, 3) == "\u2019") {
      push("'");
      i += 3;
    } else {
      push(text.substr(i, 1));
      ++i;
    }
  }
  return out;
}

// The text without any white space: pdftotext guesses word gaps from glyph
// positions and drops some blanks beside signs such as "=", "-" and "~".
inline std::string without_blanks(std::string_view text) {
  std::string out;
  for (char c : normalised_text(text)) {
    if (c != ' ') out += c;
  }
  return out;
}

}  // namespace parvel::test_support
