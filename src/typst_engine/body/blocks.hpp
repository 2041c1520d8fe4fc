// The block level of a document body in Typst markup: one writer per node
// type, the walkers over children and node lists, and the direction fence
// around a block whose writing direction differs from its surroundings.
//
// Every writer is a function of the nodes, the book style and the calling
// thread's build state (typst_markup/build_state.hpp, the direction cells of
// rtl/direction.hpp and the index collector); it never fails. The depth
// counters and the direction flag a writer raises are restored before it
// returns.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "rtl/direction.hpp"
#include "theme_config/style.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/body/images.hpp"

namespace parvel::typst_markup {

// What every block writer passes down.
struct BlockContext {
  const theme_config::ProjectStyleConfig& style;
  // True while the chapter's opening paragraph is still to be written; only
  // the paragraph writer reads and clears it.
  bool& first_pending;
  // False only at the top level of a chapter body.
  bool nested;
  ImageBase image_base;

  // The same settings with a first_pending of the caller's own.
  BlockContext with(bool& own_first_pending, bool nested_flag) const {
    return BlockContext{style, own_first_pending, nested_flag, image_base};
  }
};

std::string typst_node(const tiptap::TiptapNode& node, const BlockContext& ctx, bool breaks_as_pages);
// typst_node, fenced in "#[#set text(dir: ...)" when its direction differs.
std::string typst_block_with_dir(const tiptap::TiptapNode& node, const BlockContext& ctx, bool breaks_as_pages);
// typst_node under the direction decision, with the direction to fence it in
// (Neutral: none).
std::pair<std::string, rtl::TextDirection> typst_node_directed(const tiptap::TiptapNode& node,
                                                               const BlockContext& ctx, bool breaks_as_pages);

// The direction decision: in a right-to-left layout, a block of the directed
// types whose own direction differs from the current one is written with the
// current direction switched to its own; that direction is answered.
template <typename Write>
std::pair<std::string, rtl::TextDirection> write_directed(const tiptap::TiptapNode& node, Write&& write);
// "\n#[#set text(dir: ltr)\n" + markup + "\n]\n" (or rtl); unchanged for Neutral.
std::string fence_direction(std::string markup, rtl::TextDirection dir);

// The children without their trailing hard breaks, each through
// typst_block_with_dir with the caller's settings.
std::string typst_children(const tiptap::TiptapNode& node, const BlockContext& ctx);
// Every node, nested and never an opening paragraph.
std::string typst_nodes(std::span<const tiptap::TiptapNode> nodes, const theme_config::ProjectStyleConfig& style,
                        ImageBase image_base);
// The children of a boxed block, written with the boxed depth raised.
std::string typst_special_block_body(const tiptap::TiptapNode& node, const BlockContext& ctx);
std::string typst_inline_children(std::span<const tiptap::TiptapNode> nodes, const BlockContext& ctx);
// List markup at the depth (two spaces per level), without the block around it.
std::string typst_list(const tiptap::TiptapNode& list, const theme_config::ProjectStyleConfig& style,
                       ImageBase image_base, unsigned depth);
// A heading hidden on the page but listed in the outline, for a top-level
// subheading; empty when the body walker set no heading label.
std::string typst_hidden_outline_heading(uint8_t level, const tiptap::TiptapNode& subheading);
// "name: \"...\"", empty for an empty name.
std::string typst_speaker_arg(std::string_view name);
// The textAlign value when it is a JSON string; nullptr otherwise.
const std::string* attr_text_align(const tiptap::TiptapNode& node);
// "#align(right)[...]" or "#align(center)[...]" for those alignments.
std::string wrap_text_align(std::string markup, const tiptap::TiptapNode& node);
// "\n" + children + "\n": the fallback of every opening-paragraph treatment.
std::string typst_plain_paragraph(const tiptap::TiptapNode& node, const BlockContext& ctx);
std::span<const tiptap::TiptapNode> trim_trailing_hard_breaks(std::span<const tiptap::TiptapNode> nodes);
bool only_hard_breaks_remain(std::span<const tiptap::TiptapNode> rest);

// Appends the block markup of each node (nested, never an opening paragraph).
void append_node_markup(std::span<const tiptap::TiptapNode> nodes, const theme_config::ProjectStyleConfig& style,
                        ImageBase image_base, std::string& out);

// ---- Template definitions ----

bool is_directed_block_type(std::string_view type);

template <typename Write>
std::pair<std::string, rtl::TextDirection> write_directed(const tiptap::TiptapNode& node, Write&& write) {
  if (!rtl::rtl_layout_cell() || !is_directed_block_type(node.type)) return {write(), rtl::TextDirection::Neutral};
  rtl::TextDirection dir = rtl::dir_attr(node);
  if (dir == rtl::TextDirection::Neutral) dir = rtl::first_strong_direction(node);
  if (dir == rtl::TextDirection::Neutral || (dir == rtl::TextDirection::Rtl) == rtl::rtl_flag_cell())
    return {write(), rtl::TextDirection::Neutral};
  rtl::ScopedRtlFlag flag(dir == rtl::TextDirection::Rtl);
  return {write(), dir};
}

}  // namespace parvel::typst_markup
