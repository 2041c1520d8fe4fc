// Command bodies of the codex and timeline exports: the codex as Word, PDF and
// Markdown, the timeline as PNG, PDF and a Word outline. Every file is written
// beside its target and renamed over it, so a failed export leaves an earlier
// file whole.
#pragma once

#include <string>

#include "json/shared_records.hpp"
#include "main/commands/arg_types.hpp"
#include "main/commands/command.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

Status export_codex_docx(AppState& state, std::string output_path, shared::CodexBook book);
Status export_codex_markdown(AppState& state, std::string output_path, shared::CodexBook book);
void export_codex_pdf(commands::AsyncTask task, AppState& state, std::string output_path, shared::CodexBook book);

Status export_timeline_png(std::string output_path, commands::Bytes png);
Status export_timeline_pdf(std::string output_path, commands::Bytes png, shared::TimelinePageSpec spec);
Status export_timeline_outline_docx(std::string output_path, shared::TimelineOutline outline);

}  // namespace parvel::bodies
