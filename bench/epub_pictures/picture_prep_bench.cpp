// Preparing an illustrated book's pictures for the EPUB: twelve generated
// 3000 x 2000 pictures (six PNG, six JPEG) reduced to the generic cap and
// encoded again on the worker pool of four threads, against the same
// preparation one picture after another in the same process. Goal: a ratio
// of at most 0.6. Each iteration times both sides, in turns; the counters
// report the medians and their ratio, and the processor time of each side
// (on a busy machine the wall-clock ratio says less than their quotient).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "epub_builder/images.hpp"
#include "platform/picture/picture.hpp"

using namespace parvel;
using namespace parvel::epub_builder;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A photograph-like picture: smooth gradients with a little noise.
std::string make_picture(int index, bool png) {
  const int w = 3000, h = 2000;
  std::mt19937 rng(static_cast<unsigned>(index));
  std::string px(size_t(w) * h * 3, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = (size_t(y) * w + x) * 3;
      const int n = static_cast<int>(rng() % 9) - 4;
      px[i] = static_cast<char>(std::clamp((x * 255) / w + n, 0, 255));
      px[i + 1] = static_cast<char>(std::clamp((y * 255) / h + n, 0, 255));
      px[i + 2] = static_cast<char>(std::clamp(((x + y + index * 97) % 511) / 2 + n, 0, 255));
    }
  auto pic = platform::picture_from_pixels(w, h, 3, px);
  auto bytes = png ? platform::encode_png(*pic, 6, false) : platform::encode_picture(*pic, platform::PictureFormat::Jpeg, 90);
  return *bytes;
}

struct Fixture {
  fs::path dir = fs::temp_directory_path() / "parvel-bench-epub-pictures";
  std::vector<EpubImageItem> items;
  Fixture() {
    fs::create_directories(dir);
    for (int i = 0; i < 12; ++i) {
      const bool png = i % 2 == 0;
      const std::string name = "picture-" + std::to_string(i) + (png ? ".png" : ".jpg");
      std::ofstream(dir / name, std::ios::binary) << make_picture(i, png);
      items.push_back({"OEBPS/Images/" + name, (dir / name).string()});
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_PreparePictures(benchmark::State& state) {
  static Fixture fixture;
  const ImagePrepContext context{std::nullopt, epub_cover_cap(shared::ExportTarget::Generic),
                                 epub_picture_cap(shared::ExportTarget::Generic), {}};
  std::vector<double> pooled, sequential, pooled_cpu, sequential_cpu;
  for (auto _ : state) {
    const std::clock_t c0 = std::clock();
    auto t0 = Clock::now();
    auto a = prepare_epub_images(context, fixture.items, 4);
    auto t1 = Clock::now();
    const std::clock_t c1 = std::clock();
    auto b = prepare_epub_images(context, fixture.items, 1);
    auto t2 = Clock::now();
    const std::clock_t c2 = std::clock();
    pooled_cpu.push_back(double(c1 - c0) / CLOCKS_PER_SEC);
    sequential_cpu.push_back(double(c2 - c1) / CLOCKS_PER_SEC);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    pooled.push_back(std::chrono::duration<double>(t1 - t0).count());
    sequential.push_back(std::chrono::duration<double>(t2 - t1).count());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double a = median(pooled), b = median(sequential);
  state.counters["pool4_s"] = a;
  state.counters["sequential_s"] = b;
  state.counters["ratio"] = a / b;
  state.counters["goal"] = 0.6;
  state.counters["pool4_cpu_s"] = median(pooled_cpu);
  state.counters["sequential_cpu_s"] = median(sequential_cpu);
}
BENCHMARK(BM_PreparePictures)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
