// Window placement rules of the desktop start: the frame handed to a second
// process, the remembered state of the main window and the offset placement
// of a second window. Pure functions; the shell applies their answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::shell {

// A window frame given on the command line, in physical pixels.
struct WindowFrame {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  bool operator==(const WindowFrame&) const = default;
};

// The frame after the first "--window-frame": four comma-separated integers
// (blanks around them allowed), width and height at least 1. None otherwise.
std::optional<WindowFrame> parse_window_frame_arg(const std::vector<std::string>& args);

// Flags of the remembered-state facility.
enum StateFlags : uint32_t {
  kStateSize = 1,
  kStatePosition = 2,
  kStateMaximized = 4,
  kStateVisible = 8,
  kStateDecorations = 16,
  kStateFullscreen = 32,
};

// The remembered state of one window as ".window-state.json" keeps it.
struct SavedWindowState {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  bool maximized = false, fullscreen = false, visible = true, decorated = true;
  bool has_position = false, has_size = false;
};

// What to do with the main window at start.
struct RestorePlan {
  bool center = false;    // centre it (nothing else)
  uint32_t flags = 0;     // restore these parts of the saved state
  bool maximize = false;  // then maximise it
  SavedWindowState saved;
};

// Reads the entry "main" of the window-state file's text (nullopt when the
// file could not be read) and decides as the start-up rules say.
RestorePlan plan_main_window_restore(const std::optional<std::string>& file_text);

// Writes the state of the main window into the file's text (other entries
// are kept; unreadable text is replaced).
std::string update_window_state_text(const std::optional<std::string>& old_text,
                                     std::string_view label, const SavedWindowState& state);

struct Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// Inputs of the placement of a second window ("--new-window").
struct NewWindowInputs {
  std::optional<WindowFrame> frame;         // from --window-frame
  std::optional<Rect> outer;                // the window's own outer frame, when readable
  std::optional<std::pair<int32_t, int32_t>> inner_size;
  std::optional<double> scale;
  std::optional<Rect> monitor;              // the window's current monitor
};

// The inner size and position to apply, or none when the window keeps its
// place (no scale factor, or no frame and no readable place).
struct NewWindowPlacement {
  int32_t x = 0, y = 0;
  int32_t inner_width = 0, inner_height = 0;
};
std::optional<NewWindowPlacement> plan_new_window_placement(const NewWindowInputs& in);

// Whether the machine offers a GPU for drawing: a render node ("renderD...")
// in `dri_folder` (normally /dev/dri). Without one, OpenGL is emulated on
// the processor, and the web view draws faster without it.
bool has_gpu_render_node(const std::filesystem::path& dri_folder);

// True when any argument is exactly "--new-window".
bool has_new_window_arg(const std::vector<std::string>& args);

}  // namespace parvel::shell
