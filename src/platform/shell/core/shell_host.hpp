// What the program's commands need of the desktop shell, without the
// shell's toolkit: the main window, the system opener and the asset scope.
//
// The desktop shell registers its host at start (`set_shell_host`); in a
// headless run (parvel-invoke, tests) there is none and the window commands
// do nothing, as they would without a main window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/core/window_layout.hpp"

namespace parvel::shell {

// A picture on the clipboard: 8-bit RGBA pixels, rows top to bottom.
struct ClipboardPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string rgba;
};

class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // Window operations on the window labelled "main". Each returns false (or
  // none) when there is no such window or the operation fails.
  virtual bool has_main_window() = 0;
  virtual bool show_main_window(bool focus) = 0;
  virtual std::optional<bool> main_window_visible() = 0;
  virtual std::optional<Rect> main_window_outer_frame() = 0;
  // Opens a URI (file:, https:, mailto: ...) with the system's default program.
  virtual Status open_uri(const std::string& uri) = 0;
  // The clipboard, read on the thread that owns it: its text, or an image
  // on it as PNG bytes; none when it holds no such thing.
  virtual Result<std::optional<std::string>> clipboard_text() { return Err(kNoClipboard); }
  virtual Result<std::optional<std::string>> clipboard_png() { return Err(kNoClipboard); }
  virtual Result<std::optional<ClipboardPicture>> clipboard_picture() { return Err(kNoClipboard); }

  static constexpr const char* kNoClipboard = "The clipboard is not available without the desktop window";
};

// The registered host, or nullptr.
std::shared_ptr<ShellHost> shell_host();
void set_shell_host(std::shared_ptr<ShellHost> host);

// The clipboard through the registered host (errors without one).
Result<std::optional<std::string>> read_clipboard_text();
Result<std::optional<std::string>> read_clipboard_png();
// The picture on the clipboard; "The clipboard holds no picture" when there
// is none.
Result<ClipboardPicture> read_clipboard_picture();

// ---- Bodies of the window and shell commands ----

// Shows (and, unless PARVEL_WINDOW_NO_FOCUS is set, focuses) the main
// window. Never fails.
void show_main_window();

// Starts a second process of this program with "--new-window" and, when the
// main window's frame can be read, "--window-frame x,y,w,h". Does not wait.
Status open_new_window();
// The argument list open_new_window passes (without the program path).
std::vector<std::string> new_window_args(const std::optional<Rect>& outer);

// Opens the folder of the open project (and its ".parvel-assets" folder) to
// the asset protocol. Only the project that is open may be named: the page
// cannot widen the scope to any other folder. A path without a parent folder
// changes nothing.
Status allow_project_scope(std::string_view path,
                           const std::optional<std::filesystem::path>& open_project);

// Opens an existing file or folder with its default program. Relative paths
// and paths that begin with "-" are refused; the path travels as a file: URI.
Status open_path_in_system(std::string_view path);
// Shows the file selected in the file manager (its D-Bus ShowItems), else
// opens the folder that holds it. The file itself is never opened.
Status reveal_in_file_manager(const std::filesystem::path& file);
// Opens a web or mail link (http, https, mailto) in the system's program.
Status open_external_url(std::string_view url);
// True for the links open_external_url accepts.
bool is_external_url_allowed(std::string_view url);
// True for the addresses the shell service "open" accepts:
// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
bool is_shell_open_allowed(std::string_view address);

// file:// URI of an absolute path, each byte outside the unreserved set
// percent-encoded.
std::string file_uri(std::string_view absolute_path);

// Starts `argv` (argv[0] an absolute path or a name looked up in PATH)
// without a shell and without waiting for it.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace parvel::shell
