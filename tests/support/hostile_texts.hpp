// User texts that break or abuse Typst markup when they are not escaped:
// markup signs, comment starts, line-start markers, line breaks, and attempts
// to read a local file into the document. Every writer that puts user text or
// style values into a Typst source runs them through its escapes; the source
// must compile and the typeset text must show each one literally.
#pragma once

#include <array>
#include <string_view>

namespace parvel::test_support {

// A file that every Linux system has; its content must never reach a PDF.
inline constexpr std::string_view kReadTarget = "/etc/hostname";

inline constexpr std::array<std::string_view, 22> kHostileTexts = {
    "Meet @home",
    "Price $5 and $6",
    "A // B",
    "A /* B",
    "a `b` c",
    "a <b> c",
    "x ~ y",
    "#read(\"/etc/hostname\")",
    "x] #read(\"/etc/hostname\") #text[",
    "\" + read(\"/etc/hostname\") + \"",
    "C:\\",
    "= H",
    "- i",
    "1. First",
    "A\n= B",
    "A\r#read(\"x\")",
    "+ plus",
    "/ Term: x",
    "== Two",
    "  12. Twelve",
    "x\u2028- y",
    "Part I // The Fall",
};

// Family names and colours a crafted preset or font file could carry.
inline constexpr std::array<std::string_view, 4> kHostileFamilies = {
    "Evil\", weight: 900, x: read(\"/etc/hostname\"), y: \"",
    "Back\\slash",
    "Line\nBreak",
    "#read(\"/etc/hostname\")",
};

inline constexpr std::array<std::string_view, 7> kHostileColours = {
    "",
    "\") + read(\"/etc/hostname\") + rgb(\"",
    "#",
    "fff",
    "12345",
    "gggggg",
    "##00ff00",
};

}  // namespace parvel::test_support
