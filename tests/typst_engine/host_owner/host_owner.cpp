// A program with a typesetting host of its own, run as a program of its own
// by the test that kills it in the middle of a compile. It starts its
// engine's host from a thread that ends at once (the host must not be tied
// to it), checks that the host is still the one it started, sets it to a
// compile of many seconds and prints the host's process id; then it waits
// until its input ends or it is killed. It prints "0" when the host did not
// start or did not outlive that thread.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "typst_engine/book_world.hpp"
#include "typst_engine/pdf_compile.hpp"
#include "typst_engine/typst_engine.hpp"

using namespace parvel::typst_engine;

int main() {
  EngineOptions o;
  o.name = "orphan";
  o.compile_timeout = std::chrono::minutes(5);
  auto* engine = new TypstEngine(o);  // never destroyed: the program is killed with its compile under way
  pid_t host = -1;
  std::thread([&] {
    if (engine->hello().ok()) host = engine->process_id().value_or(-1);
  }).join();
  if (host <= 0 || !engine->hello().ok() || engine->process_id() != host) host = 0;
  if (host > 0) {
    std::thread([engine] {
      auto fonts = std::make_shared<SimpleFontCache>(
          std::vector<std::string>{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"},
          std::vector<std::string>{"Liberation Serif"});
      run_typst_compile_catching_panics(
          BookWorld::make("#for i in range(20000) { for j in range(20000) { } }\nx", fonts), *engine);
    }).detach();
  }
  std::printf("%d\n", static_cast<int>(host));
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  ::_exit(host > 0 ? 0 : 1);
}
