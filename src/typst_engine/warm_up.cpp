/*
 * Typesets throw-away documents on a background thread so that fonts and engine are already in use
 * before a real request. The start functions wrap their arguments in a job and hand it to one
 * process-wide runner, which starts a thread if none is running and queues the job otherwise. The
 * mutex guards all of the runner's state, and jobs run outside it. What a job typesets or throws
 * is dropped.
 */
#include "typst_engine/warm_up.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "typst_engine/book_world.hpp"
#include "typst_engine/pdf_compile.hpp"

namespace parvel::typst_engine {

std::string warm_up_string_escape(std::string_view text) {
  std::string doubled;
  for (char c : text) {
    if (c == '\\') doubled += '\\';
    doubled += c;
  }
  std::string out;
  for (char c : doubled) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string warm_up_markup(const std::vector<std::string>& families) {
  std::string m = "#set page(width: 120pt, height: 300pt)\n";
  for (const auto& family : families) {
    m += "#block[#set text(font: \"";
    m += warm_up_string_escape(family);
    // The semicolon ends the set rule: without it the engine refuses the
    // whole text ("expected semicolon or line break") and nothing is warmed.
    m += "\", size: 11pt);The quick brown fox jumps over the lazy dog. ABCDEFGHIJKLMNOPQRSTUVWXYZ "
         "abcdefghijklmnopqrstuvwxyz 0123456789.]\n";
  }
  m += "Hello";
  return m;
}

void warm_up_shared_fonts(std::shared_ptr<FontCacheView> shared_fonts, TypstEngine& engine) {
  if (!shared_fonts) return;
  std::string markup = warm_up_markup(shared_fonts->family_names());
  (void)run_typst_compile_catching_panics(BookWorld::make(std::move(markup), shared_fonts), engine);
}

void warm_up_custom_fonts(std::shared_ptr<FontCacheView> shared_fonts, const StyleFontUse& style_fonts,
                          const std::string& custom_fonts_dir, TypstEngine& engine) {
  if (!shared_fonts) return;
  auto set = shared_fonts->load_custom_fonts_cached(style_fonts.body, style_fonts.heading, style_fonts.in_use,
                                                    custom_fonts_dir);
  (void)compile_world_layout(BookWorld::with_custom_fonts(kCustomWarmUpMarkup, shared_fonts, set), engine);
}

namespace {

// One background thread at a time, with at most one job waiting.
class WarmUpRunner {
 public:
  // Only the last waiting job can be replaced. While a job runs, style jobs B and C leave just C
  // waiting; a start-up job D queues behind it, and a style job E then queues behind D.
  void submit(std::function<void()> job, bool replace_pending) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_) {
      // A newer job of the replaceable kind (a style warm-up) takes the place
      // of a waiting one of that kind; other jobs wait in their order.
      if (replace_pending && !pending_.empty() && pending_.back().second) {
        pending_.back().first = std::move(job);
      } else {
        pending_.emplace_back(std::move(job), replace_pending);
      }
      return;
    }
    // Set under the lock before the thread exists, so a second submit queues its job and starts no
    // second thread.
    running_ = true;
    ++threads_started_;
    current_ = std::move(job);
    try {
      // The new thread blocks on the mutex in run() until submit returns. If it cannot be started,
      // the job is dropped and the runner is idle again.
      std::thread([this] { run(); }).detach();
    } catch (...) {
      running_ = false;
      current_ = nullptr;
    }
  }

  // running_ stays true from one queued job to the next, so this waits for the whole queue. A job
  // must not call it: it would wait for itself.
  void wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !running_; });
  }

  size_t threads_started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_started_;
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job = std::move(current_);
        current_ = nullptr;
      }
      try {
        if (job) job();
      } catch (...) {
        // a warm-up never reaches the user
      }
      // The test for waiting jobs and the clearing of running_ share one lock, so a job submitted
      // meanwhile is either seen here or starts a new thread.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!pending_.empty()) {
        current_ = std::move(pending_.front().first);
        pending_.pop_front();
        continue;
      }
      running_ = false;
      idle_.notify_all();
      return;
    }
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  bool running_ = false;
  std::function<void()> current_;
  std::deque<std::pair<std::function<void()>, bool>> pending_;
  size_t threads_started_ = 0;
};

WarmUpRunner& runner() {
  // Never deleted, so a detached thread can still use it while the process exits.
  static WarmUpRunner* r = new WarmUpRunner();
  return *r;
}

}  // namespace

void start_startup_warm_up(std::shared_ptr<FontCacheView> shared_fonts) {
  runner().submit([fonts = std::move(shared_fonts)] { warm_up_shared_fonts(fonts, interactive_engine()); },
                  false);
}

void start_startup_warm_up(std::function<std::shared_ptr<FontCacheView>()> make_fonts) {
  runner().submit([make = std::move(make_fonts)] { warm_up_shared_fonts(make(), interactive_engine()); }, false);
}

bool start_style_warm_up(std::shared_ptr<FontCacheView> shared_fonts, StyleFontUse style_fonts,
                         std::string custom_fonts_dir, std::function<void()> after) {
  if (!shared_fonts || !style_needs_custom_font_set(*shared_fonts, style_fonts)) return false;
  runner().submit(
      [fonts = std::move(shared_fonts), use = std::move(style_fonts), dir = std::move(custom_fonts_dir),
       after = std::move(after)] {
        warm_up_custom_fonts(fonts, use, dir, interactive_engine());
        // Reached only if the warm-up did not throw; it is also skipped when a newer style job
        // replaces this one.
        if (after) after();
      },
      true);
  return true;
}

void wait_for_warm_ups() { runner().wait_idle(); }

size_t warm_up_threads_started() { return runner().threads_started(); }

}  // namespace parvel::typst_engine
