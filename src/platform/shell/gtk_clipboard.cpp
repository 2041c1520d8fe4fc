#include "platform/shell/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace parvel::shell {

Result<std::optional<ClipboardPicture>> read_toolkit_clipboard_picture() {
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GdkPixbuf* image = gtk_clipboard_wait_for_image(cb);
  if (image == nullptr) return std::optional<ClipboardPicture>();
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(image) ? GDK_PIXBUF(g_object_ref(image))
                                                    : gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0);
  g_object_unref(image);
  if (rgba == nullptr || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
    if (rgba != nullptr) g_object_unref(rgba);
    return Err("The clipboard picture is not in a form that can be read");
  }
  ClipboardPicture out;
  out.width = static_cast<uint32_t>(gdk_pixbuf_get_width(rgba));
  out.height = static_cast<uint32_t>(gdk_pixbuf_get_height(rgba));
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  const size_t row = size_t{out.width} * 4;
  out.rgba.resize(row * out.height);
  for (uint32_t y = 0; y < out.height; ++y)
    std::memcpy(out.rgba.data() + row * y, pixels + static_cast<size_t>(stride) * y, row);
  g_object_unref(rgba);
  return std::optional<ClipboardPicture>(std::move(out));
}

namespace {

// A thread that owns the toolkit and runs its loop; work is handed to it.
class ToolkitThread {
 public:
  bool start() {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
      if (!gtk_init_check(nullptr, nullptr)) {
        ready.set_value(false);
        return;
      }
      context_ = g_main_context_default();
      loop_ = g_main_loop_new(context_, FALSE);
      ready.set_value(true);
      g_main_loop_run(loop_);
    });
    bool ok = started.get();
    if (!ok) thread_.join();
    else thread_.detach();
    return ok;
  }

  void run(const std::function<void()>& fn) {
    struct Call {
      const std::function<void()>* fn;
      std::promise<void> done;
    } call{&fn, {}};
    auto done = call.done.get_future();
    g_main_context_invoke(
        context_,
        [](gpointer p) -> gboolean {
          auto* c = static_cast<Call*>(p);
          (*c->fn)();
          c->done.set_value();
          return G_SOURCE_REMOVE;
        },
        &call);
    done.wait();
  }

 private:
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
};

// The toolkit starts with the first clipboard read.
class WindowlessHost : public ShellHost {
 public:
  bool has_main_window() override { return false; }
  bool show_main_window(bool) override { return false; }
  std::optional<bool> main_window_visible() override { return std::nullopt; }
  std::optional<Rect> main_window_outer_frame() override { return std::nullopt; }
  Status open_uri(const std::string& uri) override { return spawn_detached({"xdg-open", uri}); }
  Result<std::optional<std::string>> clipboard_text() override {
    Result<std::optional<std::string>> out = Err(kNoClipboard);
    if (!toolkit()) return out;
    toolkit_->run([&] {
      gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
      out = text ? std::optional<std::string>(std::string(text)) : std::optional<std::string>();
      g_free(text);
    });
    return out;
  }
  Result<std::optional<ClipboardPicture>> clipboard_picture() override {
    Result<std::optional<ClipboardPicture>> out = Err(kNoClipboard);
    if (!toolkit()) return out;
    toolkit_->run([&] { out = read_toolkit_clipboard_picture(); });
    return out;
  }

 private:
  bool toolkit() {
    std::call_once(started_, [this] {
      auto t = std::make_unique<ToolkitThread>();
      if (t->start()) toolkit_ = std::move(t);
    });
    return toolkit_ != nullptr;
  }
  std::once_flag started_;
  std::unique_ptr<ToolkitThread> toolkit_;
};

}  // namespace

bool start_windowless_shell_host() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) return false;
  set_shell_host(std::make_shared<WindowlessHost>());
  return true;
}

}  // namespace parvel::shell
