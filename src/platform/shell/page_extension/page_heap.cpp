// The web process's part of the window, loaded by WebKitGTK into each web
// process of the program's web context from the extension folder beside the
// program. It answers one message of the shell to a page: collect the page's
// script heap in full, and give what that freed back to the system.
//
// The engine collects its young generation often and its old one only when
// the heap has grown past what it planned for. What a chapter left behind
// (its editor, its document, the wrappers of its DOM nodes and, held by
// them, the DOM itself and its text) has moved to the old generation by
// then, and the C++ memory a wrapper holds counts only weakly towards that
// plan, so a writing session could open chapter after chapter without one
// full collection and keep every one of them. The interface asks for a
// collection at the writer's pauses (a chapter opened and settled, a view
// changed, a dialog closed).
#include <dlfcn.h>
#include <malloc.h>
#include <time.h>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr const char* kCollectHeap = "parvel:collect-heap";
// Each JSGarbageCollect counts a tenth of the heap as let go; ten make the
// heap's own plan for a full collection due at once.
constexpr int kAbandonedTenths = 10;
// The collection runs beside the page; what it freed is given back after it.
constexpr guint kReleaseAfterMs = 1500;

using ReleaseFn = void (*)();

// The engine's allocator keeps freed pages for reuse until its scavenger
// returns them, and the C library keeps what the page's C++ memory freed at
// its heaps' ends. The engine exports its release
// (WTF::releaseFastMallocFreeMemory) for its own libraries; without it only
// the C library's part goes back.
gboolean release_freed_memory(gpointer) {
  static const ReleaseFn fn = [] {
    void* sym = dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv");
    return reinterpret_cast<ReleaseFn>(sym);
  }();
  if (fn) fn();
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The engine's public collection call: it tells the heap that a graph of
// objects was let go, and the heap starts a full collection of its own
// within moments, concurrently with the page. (The engine's synchronous
// debugging collection stalled the web process when it met a worker of the
// page that was ending.) Answers with the milliseconds the call took, -1
// when the page has no script context yet.
gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kCollectHeap) != 0) return FALSE;
  const double start = now_ms();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  double took = -1;
  if (context) {
    for (int i = 0; i < kAbandonedTenths; ++i) JSGarbageCollect(context);
    took = now_ms() - start;
    g_timeout_add(kReleaseAfterMs, release_freed_memory, nullptr);
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(kCollectHeap, g_variant_new_double(took)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
