// Every example of the CommonMark reference text through the Markdown import
// and the Markdown export: pandoc reads the example and what the export wrote
// of it, and the two readings must say the same, apart from what a book keeps
// no form of (each such kind listed below with its reason). pandoc runs once
// for all examples, a Lua filter reading them from one file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ingest/markdown_import.hpp"
#include "tiptap/model.hpp"
#include "tiptap/text.hpp"
#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
namespace fs = std::filesystem;

// The number counts from 1 in the order the examples stand in the text, and is what ties an
// example to its entry in the filter's results. The section is the last heading before it, shown
// when the example fails.
struct Example {
  int number = 0;
  std::string section;
  std::string markdown;
};

// Walks the text line by line, noting headings, until a line of 32 backticks and " example" opens
// an example. An example holds the Markdown, a line with a single ".", the expected HTML and a
// closing fence; the HTML is skipped, since pandoc's reading is the measure here. A text that ends
// inside an example stops the walk, and the examples found so far are returned.
std::vector<Example> reference_examples(const fs::path& spec) {
  std::ifstream in(spec);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string all = ss.str();
  const std::string fence = std::string(32, '`');
  std::vector<Example> out;
  std::string section;
  size_t at = 0;
  while (at < all.size()) {
    const size_t nl = all.find('\n', at);
    const std::string line = all.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    // Examples are jumped over whole below, so a "#" line inside one is not taken for a section.
    if (line.starts_with("#")) {
      const size_t text = line.find_first_not_of("# ");
      if (text != std::string::npos) section = line.substr(text);
    }
    if (line == fence + " example") {
      const size_t md0 = nl + 1;
      // The search starts one byte early, on the line feed that ends the opening line, so an
      // example with empty Markdown, whose "." comes at once, is found too: dot is then md0 - 1
      // and the length taken below is 0.
      const size_t dot = all.find("\n.\n", md0 - 1);
      const size_t end = all.find("\n" + fence, dot);
      if (dot == std::string::npos || end == std::string::npos) break;
      // The + 1 keeps the line feed before the ".": with "a\n.\n" at md0 = 10, dot is 11 and the
      // length 2, which gives "a\n".
      std::string md = all.substr(md0, dot + 1 - md0);
      // The reference text writes a tab as an arrow, three bytes in UTF-8. Searching from the
      // front each time still ends, because a tab put in never makes a new arrow.
      for (size_t t; (t = md.find("\xE2\x86\x92")) != std::string::npos;) md.replace(t, 3, "\t");
      out.push_back(Example{static_cast<int>(out.size()) + 1, section, md});
      // end is the line feed before the closing fence, so the search from end + 1 finds the end of
      // the fence line itself, and the walk goes on behind it.
      at = all.find('\n', end + 1);
      if (at == std::string::npos) break;
      ++at;
      continue;
    }
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// The Markdown the program writes of a text it read: the import's nodes
// stored and read back as a document is, then exported.
std::string through_the_program(const std::string& markdown) {
  MarkdownImportContext ctx;
  tiptap::TiptapDoc doc;
  doc.content = markdown_to_doc(markdown, ctx);
  EXPECT_EQ(ctx.markers_written_back, 0u) << markdown;
  auto back = tiptap::read_doc_json(tiptap::doc_json_from_nodes(doc));
  // The failure is returned in place of the program's output, so it reaches the comparison as a
  // difference and the message is shown with its example.
  if (!back.ok()) return "read back failed: " + back.error();
  // As the export writes a file: its last line ends.
  std::string written = tiptap::doc_to_markdown_with_notes(*back, 0).first;
  if (!written.empty() && written.back() != '\n') written += '\n';
  return written;
}

// The filter: reads the examples, then for each one pandoc's reading of the
// source and of the program's output, both brought to the forms a book
// keeps, and writes the numbers whose readings differ, with both readings.
constexpr const char* kCompare = R"lua(
local function read_all(path)
  local f = assert(io.open(path, "rb"))
  local s = f:read("a")
  f:close()
  return s
end

-- A text cut into what `piece` matches, each a Str, and what `gap` matches
-- after it (both patterns in parentheses), each gap the element `make` makes.
local function cut(text, piece, gap, make)
  local out = pandoc.List()
  for p, g in text:gmatch(piece .. gap) do
    if p ~= "" then out:insert(pandoc.Str(p)) end
    if g ~= "" then out:insert(make()) end
  end
  return out
end

-- What a book keeps no form of, and so what neither reading is asked to
-- hold. Each kind, and why:
local function has_scheme(target) return target:match("^[A-Za-z][A-Za-z0-9+.-]+:.") ~= nil end
local keep = {
  -- A link's or picture's title and attributes: a link mark holds its
  -- address only, a picture its file, alt text and caption. A link to
  -- anything but an address with a scheme (a file beside the text, a place
  -- in it) is its text: a book has no files to point at, and links between
  -- its documents name the document, which a lone text has none of.
  Link = function(el)
    if not has_scheme(el.target) then return el.content end
    -- An address and its percent-escaped form are one address.
    el.target = el.target:gsub("%%(%x%x)", function(h) return string.char(tonumber(h, 16)) end)
    el.title = ""; el.attr = pandoc.Attr(); return el
  end,
  -- A picture the import cannot find (none of these examples has its file)
  -- gives nothing; its alt text goes with it.
  Image = function(el) return {} end,
  -- A code span is its text: the editor has no inline code, and its runs
  -- of spaces are spaces of running text.
  Code = function(el) return cut(el.text, "([^ ]*)", "( *)", pandoc.Space) end,
  -- A code block's info string: the editor's code block has no language;
  -- the blank lines closing it; an empty one: the editor keeps no empty
  -- block.
  CodeBlock = function(el)
    el.text = el.text:gsub("\n+$", "")
    if el.text == "" then return {} end
    el.attr = pandoc.Attr(); return el
  end,
  -- An empty quote: no empty block either.
  BlockQuote = function(el) if #el.content == 0 then return {} end end,
  -- A heading's identifier, made by pandoc from its text. A document's
  -- title is its only heading of level 1, so a level-1 heading of its text
  -- is written one level below.
  Header = function(el)
    el.attr = pandoc.Attr()
    if el.level == 1 then el.level = 2 end
    return el
  end,
  -- Tight and loose lists: a list item's blocks are paragraphs either way.
  Plain = function(el) return pandoc.Para(el.content) end,
  -- A numbered list's first number and delimiter: the editor numbers lists
  -- from one with a full stop.
  OrderedList = function(el) el.listAttributes = pandoc.ListAttributes(1, "DefaultStyle", "DefaultDelim"); return el end,
  -- A soft break is a space in the editor's text.
  SoftBreak = function(el) return pandoc.Space() end,
  -- A line feed written as a character reference is a line break: a
  -- paragraph's text holds none.
  Str = function(el)
    if not el.text:find("\n") then return el end
    return cut(el.text, "([^\n]*)", "(\n?)", pandoc.LineBreak)
  end,
}

-- Raw HTML: the import keeps the text inside the markup and leaves the
-- markup, which a book's page does not hold; pandoc's reading keeps the
-- markup and not its text. An example whose reading holds raw HTML is not
-- compared.
local function holds_html(doc)
  local found = false
  doc:walk({ RawBlock = function() found = true end, RawInline = function() found = true end })
  return found
end

-- Marks are flags on the editor's text, not a tree: emphasis inside
-- emphasis is emphasis, the order marks nest in is not kept, and spaces and
-- line breaks carry none. The runs of a paragraph's text with their marks,
-- rebuilt in one order of nesting; adjacent text of the same marks joined,
-- so that where a reader splits a text does not count.
local mark_order = { "Strikeout", "Strong", "Emph" }
local function runs_of(inlines, marks, out)
  for _, el in ipairs(inlines) do
    if el.t == "Emph" or el.t == "Strong" or el.t == "Strikeout" then
      local inner = {}
      for k, v in pairs(marks) do inner[k] = v end
      inner[el.t] = true
      runs_of(el.content, inner, out)
    elseif el.t == "Str" then
      local key = ""
      for _, m in ipairs(mark_order) do if marks[m] then key = key .. m end end
      local last = out[#out]
      if last and last.t == "Str" and last.key == key then
        last.text = last.text .. el.text
      else
        out:insert({ t = "Str", key = key, text = el.text, marks = marks })
      end
    elseif el.t == "Space" then
      if #out > 0 and out[#out].t ~= "Space" then out:insert({ t = "Space" }) end
    elseif el.t == "Link" then
      out:insert({ t = "Link", el = el })
    else
      out:insert({ t = "Other", el = el })
    end
  end
  return out
end

local function canonical(inlines)
  local runs = runs_of(inlines, {}, pandoc.List())
  -- White space at a paragraph's ends: a paragraph ends with its last
  -- character, and no-break spaces there go as spaces do.
  while #runs > 0 and runs[#runs].t == "Space" do runs:remove(#runs) end
  while #runs > 0 and runs[1].t == "Space" do runs:remove(1) end
  if #runs > 0 and runs[#runs].t == "Str" then
    local t, n = runs[#runs].text, 1
    while n > 0 do t, n = t:gsub("\194\160$", "") end
    runs[#runs].text = t
    if t == "" then runs:remove(#runs) end
  end
  local out = pandoc.List()
  for _, r in ipairs(runs) do
    if r.t == "Str" then
      local el = pandoc.Str(r.text)
      for _, m in ipairs(mark_order) do if r.marks[m] then el = pandoc[m]({ el }) end end
      out:insert(el)
    elseif r.t == "Space" then
      out:insert(pandoc.Space())
    elseif r.t == "Link" then
      r.el.content = canonical(r.el.content)
      out:insert(r.el)
    else
      out:insert(r.el)
    end
  end
  return out
end

local function joined(doc)
  return doc:walk({
    Para = function(el) el.content = canonical(el.content); return el end,
    Header = function(el) el.content = canonical(el.content); return el end,
  })
end

local function reading(markdown)
  local doc = pandoc.read(markdown, "commonmark")
  if holds_html(doc) then return nil, "raw HTML" end
  -- Wiki links: the import reads "[[...]]" as a link to another note, as
  -- vaults write them; CommonMark has no such link.
  if markdown:find("[[", 1, true) then return nil, "wiki link" end
  doc = doc:walk(keep)
  -- Paragraphs left empty by what went.
  doc = joined(doc):walk({ Para = function(el) if #el.content == 0 then return {} end end })
  return pandoc.write(doc, "native")
end

function Pandoc(doc)
  local data = read_all(os.getenv("PARVEL_EXAMPLES"))
  local out = assert(io.open(os.getenv("PARVEL_RESULTS"), "wb"))
  local at = 1
  while at <= #data do
    local number, a, b = data:match("^(%d+) (%d+) (%d+)\n", at)
    if not number then break end
    at = at + #number + #a + #b + 3
    local source = data:sub(at, at + tonumber(a) - 1)
    at = at + tonumber(a)
    local output = data:sub(at, at + tonumber(b) - 1)
    at = at + tonumber(b)
    local want, kind = reading(source)
    local got = want and (reading(output) or "(raw HTML)")
    if want == nil then
      out:write("-- not compared, ", kind, ": ", number, "\n")
    elseif want ~= got then
      out:write("== ", number, "\n", want, "\n-- the program's\n", got, "\n")
    end
  end
  out:close()
  return doc
end
)lua";

// Writes each example and the program's output of it to one file, lets the filter compare the two
// readings, and picks the numbers that differ out of its results. The outcome hangs on the results
// file and the "ran" line; the document pandoc itself prints is not looked at.
TEST(MarkdownRealWorld, CommonMarkExamplesSayTheSameAfterImportAndExport) {
  const fs::path spec = fs::path(PARVEL_SOURCE_DIR) / "setup/test-data/node_modules/commonmark-spec/spec.txt";
  ASSERT_TRUE(fs::exists(spec)) << "run scripts/setup.sh: " << spec;
  const std::vector<Example> examples = reference_examples(spec);
  // A reference text in a changed layout could give few examples or none, and so nothing that
  // differs; this keeps such a run from passing.
  ASSERT_GT(examples.size(), 600u);

  test_support::TempDir dir;
  const fs::path data = dir.path / "examples.txt", results = dir.path / "results.txt", filter = dir.path / "compare.lua";
  {
    // The braces around this block close the file, and so write it out, before pandoc starts.
    std::ofstream out(data, std::ios::binary);
    for (const auto& e : examples) {
      const std::string written = through_the_program(e.markdown);
      // A record is "number a b" and a line feed, then a bytes of source and b bytes of output
      // with nothing between. For "12 5 6" the filter steps over 2 + 1 + 1 digits and 3 more for
      // the two spaces and the line feed, 7 bytes, then cuts 5 and 6. Lengths are needed because
      // the texts hold line feeds of their own. Both sides count bytes, so the file is written in
      // binary mode.
      out << e.number << " " << e.markdown.size() << " " << written.size() << "\n" << e.markdown << written;
    }
    std::ofstream(filter, std::ios::binary) << kCompare;
  }
  // pandoc gets an empty document from /dev/null, just so that the filter's Pandoc function runs
  // once; the examples and results are reached through the two environment variables. "ran" is
  // printed only when pandoc ends with success, and 2>&1 puts its error text into the output for
  // the message below.
  const std::string command = "PARVEL_EXAMPLES='" + data.string() + "' PARVEL_RESULTS='" + results.string() +
                              "' pandoc -f commonmark -t plain --lua-filter '" + filter.string() +
                              "' </dev/null 2>&1 && echo ran";
  const std::string run = test_support::shell_output(command);
  // shell_output has to leave off echo's closing line feed for this to hold.
  ASSERT_TRUE(run.ends_with("ran")) << run;

  std::ifstream in(results);
  std::stringstream ss;
  ss << in.rdbuf();
  // Holds a "== " line with the number and both readings for each example that differs, and a "--
  // not compared" line for each one whose source has raw HTML or "[[". Only the source decides
  // that: output that reads as raw HTML, from a source without any, becomes "(raw HTML)" and
  // counts as a difference.
  const std::string differ = ss.str();
  // Examples the parser itself reads otherwise than pandoc, whatever the
  // program does after: md4c takes a currency sign beside "*" for a letter
  // (the reference text before 0.31), pandoc for punctuation.
  const std::set<int> parser_reads_otherwise = {354};
  std::set<int> numbers;
  size_t not_compared = 0;
  // An entry begins with "== " at the start of a line; the same characters further along a line
  // are passed over. atoi stops at the line feed after the number, so "== 354" gives 354, which
  // the set above then leaves out.
  for (size_t at = 0; (at = differ.find("== ", at)) != std::string::npos; at += 3) {
    if (at != 0 && differ[at - 1] != '\n') continue;
    const int n = std::atoi(differ.c_str() + at + 3);
    if (!parser_reads_otherwise.count(n)) numbers.insert(n);
  }
  // Skipped examples are counted so that a filter comparing next to nothing cannot pass. With 640
  // examples the bound below is 80, so 79 may be skipped.
  for (size_t at = 0; (at = differ.find("-- not compared", at)) != std::string::npos; ++at) ++not_compared;
  // Raw HTML and wiki links stand in a tenth of the examples at most.
  EXPECT_LT(not_compared, examples.size() / 8);
  std::string shown;
  for (int n : numbers) {
    // Numbers start at 1 and follow the vector's order, so example n is at index n - 1.
    const Example& e = examples[static_cast<size_t>(n - 1)];
    // The output is made again, as the loop that wrote the records kept none of it; this runs just
    // for the examples that failed.
    shown += "example " + std::to_string(n) + " (" + e.section + "):\n" + e.markdown + "-- written back:\n" +
             through_the_program(e.markdown) + "\n";
  }
  // The message ends with the whole results file, so it shows both readings, and the excepted and
  // skipped examples as well.
  EXPECT_TRUE(numbers.empty()) << numbers.size() << " examples read differently:\n" << shown << differ;
}

}  // namespace
