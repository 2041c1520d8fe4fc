// The clipboard's picture read through the toolkit, for the desktop window
// and for programs without one.
#pragma once

#include <optional>

#include "platform/result.hpp"
#include "platform/shell/core/shell_host.hpp"

namespace parvel::shell {

// The picture on the clipboard as RGBA pixels, none when it holds no
// picture. Call on the thread that owns the toolkit.
Result<std::optional<ClipboardPicture>> read_toolkit_clipboard_picture();

// For a program without a window (parvel-invoke): when a display is named,
// registers a shell host whose clipboard is read on a thread of its own that
// owns the toolkit (started with the first read); links and files open
// through xdg-open, and there is no main window. False (and nothing
// registered) when no display is named.
bool start_windowless_shell_host();

}  // namespace parvel::shell
