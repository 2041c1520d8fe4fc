#include "manifest/authority.hpp"

#include "manifest/csp.hpp"

namespace parvel::manifest {

namespace {

// The program commands a page may call, in the order the permission lists them.
// Generated once from the command list; keep in step with the command router.
constexpr std::string_view kProgramCommands[] = {
    "create_project",
    "new_project",
    "open_project",
    "save_project_copy",
    "show_kept_copy",
    "save_project_as",
    "get_current_file",
    "close_project",
    "get_system_folder_ids",
    "get_project_mode",
    "set_project_mode",
    "get_export_settings",
    "set_export_settings",
    "default_paper_size",
    "get_binder_expansion",
    "set_binder_expansion",
    "paste_as_plain_text",
    "get_project_title",
    "set_project_title",
    "get_last_open_doc_id",
    "set_last_open_doc_id",
    "get_project_style",
    "save_project_style",
    "citation_usage",
    "get_citation_sources",
    "save_citation_sources",
    "import_citation_file",
    "validate_csl_file",
    "create_document",
    "create_special_page",
    "get_all_documents",
    "get_document_content",
    "update_document_content",
    "seed_document_content",
    "update_document_name",
    "update_document_heading_visibility",
    "update_document_meta",
    "update_document_linked_entries",
    "update_document_color",
    "update_document_type",
    "set_document_excluded_from_compile",
    "get_document_targets",
    "set_document_targets",
    "preview_codex_import",
    "import_codex_entries",
    "set_document_is_book",
    "set_chapter_kind",
    "clear_recovery_note",
    "move_document",
    "trash_document",
    "restore_document",
    "delete_document",
    "empty_trash",
    "import_research_file",
    "get_research_items",
    "get_all_research_items",
    "delete_research_item",
    "get_research_file_url",
    "create_research_folder",
    "rename_research_item",
    "move_research_item",
    "import_research_file_to",
    "fetch_web_snapshot",
    "reload_web_snapshot",
    "import_saved_webpage",
    "create_snapshot",
    "get_snapshots",
    "restore_snapshot",
    "restore_snapshot_safely",
    "project_images_exist",
    "delete_snapshot",
    "rename_snapshot",
    "get_labels",
    "create_label",
    "rename_label",
    "update_label_color",
    "delete_label",
    "get_statuses",
    "create_status",
    "rename_status",
    "update_status_color",
    "delete_status",
    "get_codex_type_options",
    "create_codex_type_option",
    "update_codex_type_option_color",
    "delete_codex_type_option",
    "get_custom_field_defs",
    "create_custom_field_def",
    "rename_custom_field_def",
    "update_custom_field_def_type",
    "move_custom_field_def",
    "delete_custom_field_def",
    "get_document_custom_field_values",
    "set_document_custom_field_value",
    "set_bg_image",
    "get_project_bg_image",
    "set_project_bg_image",
    "upload_image",
    "upload_image_bytes",
    "open_project_image",
    "paste_clipboard_image",
    "paste_clipboard_text",
    "fetch_and_upload_image",
    "cleanup_orphaned_images",
    "get_image_path",
    "get_images_dir_path",
    "delete_image",
    "list_images",
    "get_image_names",
    "set_image_name",
    "upload_document_title_image",
    "clear_document_title_image",
    "set_document_title_image",
    "get_recent_projects",
    "get_app_data_dir",
    "duplicate_documents",
    "get_recent_books",
    "remove_recent_project",
    "discard_new_project",
    "allow_project_scope",
    "get_templates",
    "create_template",
    "create_template_from_note",
    "delete_template",
    "compile_document",
    "export_plain",
    "export_project_markdown",
    "preflight_check",
    "repair_external_images_cmd",
    "calculate_spine_width_cmd",
    "preview_section_proof",
    "preview_section_svg",
    "get_available_fonts",
    "get_fonts_dir",
    "get_custom_fonts_dir",
    "read_font_name_from_binary",
    "upload_custom_fonts",
    "upload_custom_font_variant",
    "get_custom_fonts",
    "delete_custom_font",
    "get_global_config",
    "update_global_config",
    "add_to_dictionary",
    "add_words_to_dictionary",
    "remove_words_from_dictionary",
    "read_dictionary_file",
    "write_dictionary_file",
    "import_manuscript",
    "import_markdown_manuscript",
    "import_markdown_folder",
    "open_path_in_system",
    "open_external_url",
    "open_new_window",
    "share_with_beta_readers",
    "show_main_window",
    "get_document_comments",
    "get_all_comments",
    "create_comment",
    "update_comment",
    "resolve_comment",
    "delete_comment",
    "get_codex_entries",
    "create_codex_entry",
    "update_codex_entry",
    "delete_codex_entry",
    "move_codex_entry",
    "get_codex_sections",
    "create_codex_section",
    "rename_codex_section",
    "update_codex_section_icon",
    "reorder_codex_section",
    "delete_codex_section",
    "get_codex_templates",
    "create_codex_template",
    "rename_codex_template",
    "delete_codex_template",
    "get_codex_template_fields",
    "create_codex_template_field",
    "update_codex_template_field",
    "delete_codex_template_field",
    "move_codex_template_field",
    "get_codex_template_sections",
    "create_codex_template_section",
    "rename_codex_template_section",
    "delete_codex_template_section",
    "move_codex_template_section",
    "get_codex_entry_sections",
    "create_codex_entry_section",
    "rename_codex_entry_section",
    "delete_codex_entry_section",
    "move_codex_entry_section",
    "get_codex_entry_fields",
    "create_codex_entry_field",
    "update_codex_entry_field",
    "delete_codex_entry_field",
    "move_codex_entry_field",
    "export_project_as_template",
    "create_project_from_template",
    "get_style_presets",
    "create_style_preset",
    "update_style_preset",
    "delete_style_preset",
    "export_style_preset",
    "import_style_preset_from_file",
    "export_custom_theme",
    "import_custom_theme",
    "get_timeline_events",
    "get_timeline_plotlines",
    "create_timeline_plotline",
    "update_timeline_plotline",
    "delete_timeline_plotline",
    "create_timeline_event",
    "create_timeline_events_batch",
    "update_timeline_event",
    "update_timeline_event_sort_key",
    "delete_timeline_event",
    "shift_timeline_events",
    "sync_timeline_event_titles",
    "story_date_label_count",
    "convert_story_dates",
    "get_timeline_markers",
    "create_timeline_marker",
    "update_timeline_marker",
    "delete_timeline_marker",
    "get_timeline_unit_label",
    "set_timeline_unit_label",
    "get_timeline_calendar",
    "set_timeline_calendar",
    "get_timeline_view",
    "set_timeline_view",
    "export_timeline_png",
    "export_timeline_pdf",
    "export_timeline_outline_docx",
    "export_codex_pdf",
    "export_codex_docx",
    "export_codex_markdown",
    "get_project_stats",
    "count_words",
    "count_documents",
    "debug_set_clock_offset",
    "get_document_word_counts",
    "get_estimated_page_counts",
    "get_project_activity",
    "get_chapter_word_counts",
    "record_writing_burst",
    "verify_chronicle",
    "list_bursts",
    "get_project_time_activity",
    "record_writing_minutes",
    "get_goal_settings",
    "set_goal_settings",
    "get_count_pasted_toward_goals",
    "set_count_pasted_toward_goals",
    "get_count_footnotes",
    "set_count_footnotes",
    "get_pending_file_to_open",
    "repair_and_open_project",
    "backup_project_now",
    "check_wordcount_backup",
    "get_effective_backup_dir",
    "mark_project_closed_cleanly",
    "get_manuscript_target_settings",
    "set_manuscript_target_settings",
    "get_manuscript_target_celebrated",
    "set_manuscript_target_celebrated",
};

// The service commands the windows may call.
constexpr std::string_view kServiceCommands[] = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|shell_version",
    "plugin:app|version",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|restart",
    "plugin:shell|open",
    "plugin:updater|check",
    "plugin:updater|download_and_install",
    "plugin:webview|collect_heap",
    "plugin:webview|create_webview_window",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|set_webview_zoom",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|close",
    "plugin:window|create",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|destroy",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|set_always_on_top",
    "plugin:window|set_focus",
    "plugin:window|set_title",
    "plugin:window|show",
    "plugin:window|theme",
    "plugin:window|title",
    "plugin:window|unminimize",
};

}  // namespace

std::span<const std::string_view> program_commands() { return kProgramCommands; }
std::span<const std::string_view> service_command_keys() { return kServiceCommands; }

std::string command_key(std::string_view service, std::string_view command) {
  if (service.empty()) return std::string(command);
  std::string k = "plugin:";
  k += service;
  k += '|';
  k += command;
  return k;
}

bool window_label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking over the last '*'.
  size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_app_origin(std::string_view origin) {
  if (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return origin == kAppOrigin;
}

CommandAuthority::CommandAuthority() {
  const Grant grant{true, {"main", "popout-*"}};
  for (std::string_view k : kProgramCommands) allowed_[std::string(k)].push_back(grant);
  for (std::string_view k : kServiceCommands) {
    auto& list = allowed_[std::string(k)];
    list.push_back(grant);
    // The dialog service's message command is allowed by two permissions
    // (its own and the confirm/ask pairs of the default set).
    if (k == "plugin:dialog|message") list.push_back(grant);
  }
}

const CommandAuthority& CommandAuthority::instance() {
  static const CommandAuthority authority;
  return authority;
}

std::vector<std::string_view> CommandAuthority::keys() const {
  std::vector<std::string_view> out;
  out.reserve(allowed_.size());
  for (const auto& [k, _] : allowed_) out.push_back(k);
  return out;
}

const std::vector<Grant>* CommandAuthority::grants(std::string_view key) const {
  auto it = allowed_.find(key);
  return it == allowed_.end() ? nullptr : &it->second;
}

bool CommandAuthority::allows(std::string_view key, std::string_view window_label,
                              bool local_page) const {
  const std::vector<Grant>* list = grants(key);
  if (!list) return false;
  for (const Grant& g : *list) {
    if (g.local && !local_page) continue;
    for (const std::string& pattern : g.window_patterns)
      if (window_label_matches(pattern, window_label)) return true;
  }
  return false;
}

std::string not_allowed_message(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

Status check_command_allowed_local(std::string_view window_label, bool local_page,
                                   std::string_view command) {
  if (CommandAuthority::instance().allows(command, window_label, local_page)) return ok_status();
  return Err(not_allowed_message(command));
}

Status check_command_allowed(std::string_view window_label, std::string_view origin,
                             std::string_view command) {
  return check_command_allowed_local(window_label, is_app_origin(origin), command);
}

}  // namespace parvel::manifest
