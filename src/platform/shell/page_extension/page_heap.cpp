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

using CollectFn = void (*)(JSContextRef);
using ReleaseFn = void (*)();

// The engine's synchronous full collection: it marks the old generation as
// well as the young one and sweeps what died, so its memory goes back to the
// engine's allocator at once (10 to 50 ms for a novel's chapter). The public
// JSGarbageCollect only tells the heap that garbage is likely, and the heap
// then comes to a full collection of its own now and then, not at each
// pause: the page kept what it left (in a writer's session the web process
// held 380 MB after 20 chapters against 170 with the synchronous one). It
// stands in where the engine no longer exports the synchronous one.
CollectFn full_collection() {
  static const CollectFn fn = [] {
    void* sym = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
    return sym ? reinterpret_cast<CollectFn>(sym) : &JSGarbageCollect;
  }();
  return fn;
}

// The engine's allocator keeps freed pages for reuse until its scavenger
// returns them, and the C library keeps what the page's C++ memory freed at
// its heaps' ends. The engine exports its release
// (WTF::releaseFastMallocFreeMemory) for its own libraries; without it only
// the C library's part goes back.
void release_freed_memory() {
  static const ReleaseFn fn = [] {
    void* sym = dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv");
    return reinterpret_cast<ReleaseFn>(sym);
  }();
  if (fn) fn();
  malloc_trim(0);
}

struct Collection {
  WebKitWebPage* page;
  WebKitUserMessage* message;
};

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs from the web process's main loop, outside the dispatch of the
// message. Answers with the milliseconds it took (-1 when the page has no
// script context yet).
gboolean collect(gpointer p) {
  auto* job = static_cast<Collection*>(p);
  const double start = now_ms();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(job->page);
  JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  double took = -1;
  if (context) {
    full_collection()(context);
    release_freed_memory();
    took = now_ms() - start;
  }
  webkit_user_message_send_reply(job->message, webkit_user_message_new(kCollectHeap, g_variant_new_double(took)));
  g_object_unref(job->message);
  g_object_unref(job->page);
  delete job;
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kCollectHeap) != 0) return FALSE;
  g_idle_add(collect, new Collection{WEBKIT_WEB_PAGE(g_object_ref(page)), WEBKIT_USER_MESSAGE(g_object_ref(message))});
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
