// Another window's process, run as a program of its own by the tests of the
// lock on an open book:
//   lock_holder hold <app data> <book>    claims the book, prints "held" (or
//                                         "not held" when the claim left it
//                                         without the lock), then waits until
//                                         its input ends or it is killed
//   lock_holder check <app data> <book>   prints "free" or the refusal that
//                                         this process would show
#include <unistd.h>

#include <cstdio>
#include <string>

#include "main/open_book_lock.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const std::string mode = argv[1];
  const std::filesystem::path app_data = argv[2];
  const std::filesystem::path book = argv[3];
  if (mode == "check") {
    const auto refusal = parvel::check_book_open_elsewhere(app_data, book);
    std::printf("%s\n", refusal ? refusal->c_str() : "free");
    return 0;
  }
  if (mode != "hold") return 64;
  parvel::acquire_open_book_lock(app_data, book);
  std::printf("%s\n", parvel::holds_open_book_lock(parvel::open_book_lock_key(book)) ? "held" : "not held");
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
