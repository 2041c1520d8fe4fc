// The shell services that need the toolkit: windows, web views, native
// dialogs and message boxes, and the process restart.
#include <unistd.h>

#include <cmath>

#include "manifest/app_context.hpp"
#include "platform/paths.hpp"
#include "platform/shell/gtk_shell.hpp"

namespace parvel::shell {

namespace {

// A missing key and a value that is not a string both give an empty text, so callers test for
// empty and cannot tell the two apart.
std::string arg_text(const json::Value& args, std::string_view key) {
  const json::Value* v = args.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

// Only a real JSON boolean counts: the number 1 or the text "true" gives the fallback, just as a
// missing key does.
bool arg_bool(const json::Value& args, std::string_view key, bool fallback) {
  const json::Value* v = args.find(key);
  return v && v->is_bool() ? v->as_bool() : fallback;
}

std::string json_text(const json::Value& v) { return json::to_string(v); }

json::Value size_json(int w, int h) {
  json::Object o;
  o.push_unique("width", json::Value(static_cast<int64_t>(w)));
  o.push_unique("height", json::Value(static_cast<int64_t>(h)));
  return json::Value(std::move(o));
}

json::Value position_json(int x, int y) {
  json::Object o;
  o.push_unique("x", json::Value(static_cast<int64_t>(x)));
  o.push_unique("y", json::Value(static_cast<int64_t>(y)));
  return json::Value(std::move(o));
}

// Adds one entry to the chooser for each element of `filters`, in the order given. Without an
// array there the chooser stays unfiltered.
void add_filters(GtkFileChooser* chooser, const json::Value& options) {
  const json::Value* filters = options.find("filters");
  if (!filters || !filters->is_array()) return;
  for (const json::Value& f : filters->as_array()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = arg_text(f, "name");
    gtk_file_filter_set_name(filter, name.empty() ? "Files" : name.c_str());
    const json::Value* exts = f.find("extensions");
    if (exts && exts->is_array()) {
      for (const json::Value& e : exts->as_array()) {
        if (!e.is_string()) continue;
        // "png" becomes "*.png" and, below, also "*.PNG"; "*" is kept as it is, and since its
        // upper-case form is the same it is added once.
        std::string pattern = e.as_string() == "*" ? "*" : "*." + e.as_string();
        gtk_file_filter_add_pattern(filter, pattern.c_str());
        // Also the upper-case form, since GTK's patterns are case-sensitive.
        std::string upper = pattern;
        // The cast keeps bytes above 127, as in UTF-8 text, from reaching toupper as negative
        // numbers, for which its behaviour is undefined.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper != pattern) gtk_file_filter_add_pattern(filter, upper.c_str());
      }
    }
    // The chooser takes over the new filter's floating reference, so it is not released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

}  // namespace

// Answers the page's calls for windows, web views, dialogs and the restart. True means that the
// key belongs here and that `reply` has been used or handed on; dialogs use it later, when the
// user has chosen. False leaves `reply` untouched, so the caller can still pass it to another
// handler. It uses the toolkit directly and so must run on the main thread.
bool GtkShell::call(std::string_view key, const json::Value& args, const std::string& caller, ReplyFn& reply) {
  // A success carries JSON text, so a plain nullptr arrives as "null"; a failure carries the bare
  // message. Both lambdas refer to `reply` itself and must not be called once it has been moved
  // away.
  auto ok = [&](const json::Value& v) { reply(PageReply{true, json_text(v)}); };
  auto fail = [&](const std::string& m) { reply(PageReply{false, m}); };
  // A call that names no window is about the window it came from.
  std::string label = arg_text(args, "label");
  if (label.empty()) label = caller;

  if (key.rfind("plugin:window|", 0) == 0) {
    // 14 is the length of "plugin:window|"; what follows is the bare command name.
    std::string_view cmd = key.substr(14);
    // Answered before the window is looked up, because the list does not depend on `label` naming
    // an open window.
    if (cmd == "get_all_windows") {
      json::Array list;
      for (const auto& [l, _] : windows_) list.emplace_back(l);
      ok(json::Value(std::move(list)));
      return true;
    }
    if (cmd == "create") {
      fail("windows are created with their web view (create_webview_window)");
      return true;
    }
    GtkWindow* w = window(label);
    if (!w) {
      fail("window not found: " + label);
      return true;
    }
    GtkWidget* wid = GTK_WIDGET(w);
    Win& rec = *windows_.at(label);
    // GTK measures in logical pixels while the answers below are in device pixels: a window of 800
    // by 600 at scale 2 is reported as 1600 by 1200.
    int scale = gtk_widget_get_scale_factor(wid);
    if (cmd == "show") {
      gtk_widget_show(wid);
      ok(nullptr);
    } else if (cmd == "set_focus") {
      gtk_window_present(w);
      ok(nullptr);
    } else if (cmd == "unminimize") {
      gtk_window_deiconify(w);
      ok(nullptr);
    } else if (cmd == "set_always_on_top") {
      gtk_window_set_keep_above(w, arg_bool(args, "value", false));
      ok(nullptr);
    } else if (cmd == "set_title") {
      gtk_window_set_title(w, arg_text(args, "value").c_str());
      ok(nullptr);
    } else if (cmd == "close") {
      // The answer goes out first, since closing may take away the very page that waits for it.
      ok(nullptr);
      request_close(label);
    } else if (cmd == "destroy") {
      ok(nullptr);
      // The state has to be saved while the window still exists: save_main_window_state reads size
      // and position from the live widget and gives up on one that is not realized. Only the main
      // window's state is kept.
      if (label == manifest::kMainWindowLabel) save_main_window_state();
      gtk_widget_destroy(wid);
    } else if (cmd == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(w))
        gtk_window_unmaximize(w);
      else
        gtk_window_maximize(w);
      ok(nullptr);
    } else if (cmd == "scale_factor") {
      ok(json::Value(static_cast<double>(scale)));
    } else if (cmd == "inner_size" || cmd == "outer_size") {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      ok(size_json(width * scale, height * scale));
    } else if (cmd == "inner_position" || cmd == "outer_position") {
      int x = 0, y = 0;
      gtk_window_get_position(w, &x, &y);
      ok(position_json(x * scale, y * scale));
    } else if (cmd == "is_visible") {
      ok(json::Value(static_cast<bool>(gtk_widget_get_visible(wid))));
    } else if (cmd == "is_maximized") {
      // Either source is enough, the recorded flag or the toolkit's own; save_main_window_state
      // uses the same test, so the page and the saved file agree.
      ok(json::Value(rec.maximized || gtk_window_is_maximized(w)));
    } else if (cmd == "is_fullscreen") {
      ok(json::Value(rec.fullscreen));
    } else if (cmd == "is_focused") {
      ok(json::Value(static_cast<bool>(gtk_window_is_active(w))));
    } else if (cmd == "is_minimized") {
      // A window has no GdkWindow before it is realized; it then counts as not minimized.
      GdkWindow* gw = gtk_widget_get_window(wid);
      ok(json::Value(gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0));
    } else if (cmd == "is_resizable" || cmd == "is_maximizable" || cmd == "is_minimizable") {
      ok(json::Value(static_cast<bool>(gtk_window_get_resizable(w))));
    } else if (cmd == "is_closable" || cmd == "is_enabled") {
      ok(json::Value(true));
    } else if (cmd == "is_decorated") {
      ok(json::Value(static_cast<bool>(gtk_window_get_decorated(w))));
    } else if (cmd == "is_always_on_top") {
      ok(json::Value(false));
    } else if (cmd == "title") {
      const char* t = gtk_window_get_title(w);
      ok(json::Value(std::string(t ? t : "")));
    } else if (cmd == "theme") {
      ok(json::Value(nullptr));
    } else if (cmd == "current_monitor" || cmd == "primary_monitor" || cmd == "available_monitors" ||
               cmd == "monitor_from_point") {
      GdkDisplay* display = gdk_display_get_default();
      // Position and size are multiplied by the monitor's own scale, not the window's: a logical
      // area of 1280 by 720 on a monitor with scale 2 is reported as 2560 by 1440.
      auto monitor_json = [&](GdkMonitor* m) {
        GdkRectangle g{};
        gdk_monitor_get_geometry(m, &g);
        int s = gdk_monitor_get_scale_factor(m);
        json::Object o;
        const char* model = gdk_monitor_get_model(m);
        o.push_unique("name", model ? json::Value(std::string(model)) : json::Value(nullptr));
        o.push_unique("position", position_json(g.x * s, g.y * s));
        o.push_unique("size", size_json(g.width * s, g.height * s));
        o.push_unique("scaleFactor", json::Value(static_cast<double>(s)));
        return json::Value(std::move(o));
      };
      if (cmd == "available_monitors") {
        json::Array list;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
          list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        ok(json::Value(std::move(list)));
      } else {
        // Tries the monitor the window is on, then the primary one, then the first in the list,
        // because a window not yet realized has no monitor and some displays name no primary. With
        // no monitor at all the answer is null. place_second_window chooses in the same order.
        GdkMonitor* m = nullptr;
        if (GdkWindow* gw = gtk_widget_get_window(wid)) m = gdk_display_get_monitor_at_window(display, gw);
        if (!m) m = gdk_display_get_primary_monitor(display);
        if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
        ok(m ? monitor_json(m) : json::Value(nullptr));
      }
    } else if (cmd == "cursor_position") {
      ok(position_json(0, 0));
    } else if (cmd == "activity_name" || cmd == "scene_identifier") {
      ok(json::Value(nullptr));
    } else {
      fail("The window command " + std::string(cmd) + " is not available");
    }
    // Every key with the window prefix ends here, unknown commands included, so none of them falls
    // through to the handlers below.
    return true;
  }

  if (key.rfind("plugin:webview|", 0) == 0) {
    // 15 is the length of "plugin:webview|".
    std::string_view cmd = key.substr(15);
    if (cmd == "create_webview_window") {
      const json::Value* opts = args.find("options");
      if (!opts || !opts->is_object()) {
        fail("invalid args `options` for command `create_webview_window`");
        return true;
      }
      WindowOptions o;
      o.label = arg_text(*opts, "label");
      // The label must begin with the pop-out prefix, so a page cannot use this command to open
      // windows of other kinds.
      if (o.label.rfind(manifest::kPopoutLabelPrefix, 0) != 0) {
        fail("only pop-out editor windows can be created");
        return true;
      }
      std::string url = arg_text(*opts, "url");
      // Pop-outs load the same page; only a fragment of our own may follow.
      size_t hash = url.find('#');
      // Whatever stands before the "#" is dropped: "other.html#a" loads "index.html#a", and a url
      // without a fragment loads plain "index.html".
      o.url = "index.html" + (hash == std::string::npos ? std::string() : url.substr(hash));
      o.title = arg_text(*opts, "title");
      if (o.title.empty()) o.title = std::string(manifest::kProductName);
      const json::Value* w = opts->find("width");
      const json::Value* h = opts->find("height");
      // Sizes may come as fractions and are rounded to the nearest pixel, 799.6 to 800. A missing
      // one keeps the default of WindowOptions.
      if (w && w->is_number()) o.width = static_cast<int>(std::lround(w->number()));
      if (h && h->is_number()) o.height = static_cast<int>(std::lround(h->number()));
      o.resizable = arg_bool(*opts, "resizable", true);
      o.focus = arg_bool(*opts, "focus", true);
      o.always_on_top = arg_bool(*opts, "alwaysOnTop", false);
      o.parent = arg_text(*opts, "parent");
      std::string created_label = o.label;
      auto created = create_window(o);
      if (!created.ok()) {
        fail(created.error());
        return true;
      }
      ok(nullptr);
      // The event goes only to the window that asked, after its reply. The core is tested because
      // run() makes windows before the core has started.
      if (core_) core_->hub().emit_to(caller, "window:created", json::Value(created_label));
      return true;
    }
    // Looked up only now, since creating a window needs no existing view. The result may be null:
    // the list of views does without it, and the commands after the null test rely on it.
    WebKitWebView* v = view(label);
    if (cmd == "get_all_webviews") {
      json::Array list;
      for (const auto& [l, _] : windows_) list.emplace_back(l);
      ok(json::Value(std::move(list)));
    } else if (!v) {
      fail("web view not found: " + label);
    } else if (cmd == "collect_heap") {
      // The reply is handed over here, so nothing after this line in the call may answer again.
      collect_page_heap(label, std::move(reply));
    } else if (cmd == "set_webview_zoom") {
      const json::Value* value = args.find("value");
      double factor = value && value->is_number() ? value->number() : 1.0;
      // Both bounds are excluded, so 0.1 and 10 themselves give 1.0. Written as a negated test, it
      // also catches a value that is not a number, for which every comparison is false.
      if (!(factor > 0.1 && factor < 10)) factor = 1.0;
      webkit_web_view_set_zoom_level(v, factor);
      ok(nullptr);
    } else if (cmd == "webview_size") {
      GtkAllocation a{};
      gtk_widget_get_allocation(GTK_WIDGET(v), &a);
      ok(size_json(a.width, a.height));
    } else if (cmd == "webview_position") {
      ok(position_json(0, 0));
    } else if (cmd == "internal_toggle_devtools") {
      // The inspector opens only when the view's settings allow developer tools; the page gets the
      // same null answer either way.
      WebKitSettings* s = webkit_web_view_get_settings(v);
      if (webkit_settings_get_enable_developer_extras(s))
        webkit_web_inspector_show(webkit_web_view_get_inspector(v));
      ok(nullptr);
    } else {
      fail("The web view command " + std::string(cmd) + " is not available");
    }
    return true;
  }

  // The dialog belongs to the calling window, whatever `label` the arguments name.
  if (key == "plugin:dialog|open" || key == "plugin:dialog|save") {
    dialog_open(args, caller, std::move(reply), key == "plugin:dialog|save");
    return true;
  }
  if (key == "plugin:dialog|message") {
    dialog_message(args, caller, std::move(reply));
    return true;
  }
  if (key == "plugin:process|restart") {
    ok(nullptr);
    restart();
    return true;
  }
  return false;
}

// Shows the file dialog and returns at once; the reply is sent from the response handler. The page
// gets null when the user cancels, a list of paths when several files may be chosen, and otherwise
// a single path.
void GtkShell::dialog_open(const json::Value& args, const std::string& label, ReplyFn reply, bool save) {
  const json::Value* o = args.find("options");
  // Without an options object an empty one stands in, so each lookup below finds nothing and takes
  // its default.
  json::Value options = o && o->is_object() ? *o : json::Value::object();
  bool directory = arg_bool(options, "directory", false);
  bool multiple = arg_bool(options, "multiple", false);
  std::string title = arg_text(options, "title");
  // Saving takes precedence over `directory`, and below it also switches off the choice of several
  // files.
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                     : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? (save ? "Save" : "Open") : title.c_str(), window(label), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, !save && multiple);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    std::string def = arg_text(options, "defaultPath");
    if (!def.empty()) {
      // A proposal with a folder is split: "/home/a/book.txt" opens "/home/a" with "book.txt"
      // filled in. A bare name only fills in the name and leaves the folder to the toolkit. Both
      // parts are fresh copies that must be freed.
      if (def.find('/') != std::string::npos) {
        gchar* dir = g_path_get_dirname(def.c_str());
        gchar* base = g_path_get_basename(def.c_str());
        gtk_file_chooser_set_current_folder(chooser, dir);
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(dir);
        g_free(base);
      } else {
        gtk_file_chooser_set_current_name(chooser, def.c_str());
      }
    }
  } else {
    // An open dialog starts in the folder proposed, when there is one.
    std::string def = arg_text(options, "defaultPath");
    if (!def.empty() && g_file_test(def.c_str(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, def.c_str());
  }
  if (!directory) add_filters(chooser, options);
  // Carries the reply across to the response handler, which must be a plain function for the C
  // signal and so can capture nothing. The handler deletes it after answering.
  struct Ctx {
    ReplyFn reply;
    bool multiple;
  };
  auto* ctx = new Ctx{std::move(reply), !save && multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                     auto* c = static_cast<Ctx*>(p);
                     json::Value answer(nullptr);
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // The caller owns both the list and its strings, so each path is copied
                       // before it is freed, and the list itself goes last.
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       json::Array list;
                       for (GSList* f = files; f; f = f->next) {
                         list.emplace_back(std::string(static_cast<char*>(f->data)));
                         g_free(f->data);
                       }
                       g_slist_free(files);
                       if (c->multiple)
                         answer = json::Value(std::move(list));
                       else if (!list.empty())
                         answer = list.front();
                     }
                     c->reply(PageReply{true, json::to_string(answer)});
                     delete c;
                     // Releases the reference that gtk_file_chooser_native_new returned. The
                     // native chooser is not a widget, so no window holds it, and it has to stay
                     // alive until this point.
                     g_object_unref(d);
                   }),
                   ctx);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Shows a modal message and returns at once; the page later receives the label of the chosen
// button as a JSON string. An unknown or empty `kind` is shown as information.
void GtkShell::dialog_message(const json::Value& args, const std::string& label, ReplyFn reply) {
  std::string message = arg_text(args, "message");
  std::string title = arg_text(args, "title");
  std::string kind = arg_text(args, "kind");
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  // Buttons: response ids 1.. in order, each with the label the page gets back.
  std::vector<std::string> labels;
  const json::Value* b = args.find("buttons");
  if (!b || b->is_null() || (b->is_string() && b->as_string() == "Ok")) {
    labels = {"Ok"};
  } else if (b->is_string() && b->as_string() == "OkCancel") {
    labels = {"Ok", "Cancel"};
  } else if (b->is_string() && b->as_string() == "YesNo") {
    labels = {"Yes", "No"};
  } else if (b->is_object()) {
    // Custom labels come in an object named after the button set: {"OkCancelCustom": ["Keep",
    // "Drop"]} gives Keep the id 1 and Drop the id 2. Entries that are not text are skipped, and
    // later ones move up.
    if (const json::Value* c = b->find("OkCustom"); c && c->is_string()) labels = {c->as_string()};
    if (const json::Value* c = b->find("OkCancelCustom"); c && c->is_array())
      for (const json::Value& l : c->as_array())
        if (l.is_string()) labels.push_back(l.as_string());
    if (const json::Value* c = b->find("YesNoCancelCustom"); c && c->is_array())
      for (const json::Value& l : c->as_array())
        if (l.is_string()) labels.push_back(l.as_string());
  }
  // Covers unknown button sets and empty lists. The response handler relies on there being at
  // least one label, as it reads the first without a test.
  if (labels.empty()) labels = {"Ok"};
  // The texts go through "%s" so that a percent sign in them is not read as a format. Without a
  // title the message itself is the main text; with one it moves to the secondary text below.
  GtkWidget* dialog = gtk_message_dialog_new(window(label), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             title.empty() ? message.c_str() : title.c_str());
  if (!title.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "Parvel" : title.c_str());
  // Buttons appear in reverse so that OK/Yes sits at the right end.
  for (size_t i = labels.size(); i-- > 0;)
    gtk_dialog_add_button(GTK_DIALOG(dialog), labels[i].c_str(), static_cast<gint>(i + 1));
  // Id 1 is the first label, so the Enter key chooses Ok or Yes.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 1);
  struct Ctx {
    ReplyFn reply;
    std::vector<std::string> labels;
  };
  auto* ctx = new Ctx{std::move(reply), labels};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                     auto* c = static_cast<Ctx*>(p);
                     std::string chosen;
                     // Button ids start at 1, one above their index. The toolkit's own responses,
                     // such as closing the window, are negative and take the other branch: with Ok
                     // and Cancel, closing answers "Cancel".
                     if (response >= 1 && static_cast<size_t>(response) <= c->labels.size())
                       chosen = c->labels[static_cast<size_t>(response - 1)];
                     else  // closed without a button: the cancelling choice
                       chosen = c->labels.size() >= 2 ? c->labels[1] : c->labels[0];
                     c->reply(PageReply{true, json::to_string(json::Value(chosen))});
                     delete c;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   ctx);
  gtk_widget_show_all(dialog);
}

// Starts the program anew with the same arguments and ends this one. If the program's path cannot
// be found or the new process does not start, this one keeps running.
void GtkShell::restart() {
  auto exe = platform::executable_path();
  if (!exe.ok()) return;
  // The first argument is replaced by the real path of the program: {"parvel", "book"} becomes
  // that path followed by "book".
  std::vector<std::string> argv = {exe->string()};
  for (size_t i = 1; i < args_.size(); ++i) argv.push_back(args_[i]);
  // Saved before the new process starts, because that one reads the window state while it starts
  // up.
  save_main_window_state();
  // Leaving the main loop returns control to run(), which then shuts the core down in its usual
  // order.
  if (spawn_detached(argv).ok()) gtk_main_quit();
}

}  // namespace parvel::shell
