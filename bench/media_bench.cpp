// Media tools beside the programs a user would run by hand on the same files:
// a Lanczos-3 halving of a 24-megapixel JPEG beside vips and ImageMagick (and
// the host's peak memory beside the decoded image), compress-video of a 30 s
// clip beside the same FFmpeg command, and 1,000 characters of speech with the
// system voice beside espeak-ng.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/process.h"
#include "images/ops.h"
#include "lib/figure.h"
#include "music/music.h"
#include "video/video.h"

namespace fs = std::filesystem;
using namespace lumanto;

namespace {

// Takes the middle of the sorted timings, so one slow run doesn't shift the figure. `runs` must be
// at least 1, and an odd number has a true middle: 3 runs give index 1, 7 give index 3. Work that
// returns false ends the program, so a failed run can't pass as a fast one.
double median_ms(int runs, const std::function<bool()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (!work()) {
      std::fprintf(stderr, "a run failed\n");
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// False covers a program that couldn't be run as well as one that didn't succeed.
bool run(const fs::path& program, std::vector<std::string> args) {
  core::ProcessOptions p;
  p.program = program;
  p.args = std::move(args);
  p.timeout = std::chrono::minutes(10);
  auto r = core::run_process(p);
  return r && r->success();
}

void report(const char* what, double ours, const char* unit, const char* target, const char* peer, double theirs) {
  std::printf("%-48s %10.1f %s   %-40s %10.1f %s   %.2fx\n", what, ours, unit, peer, theirs, unit, ours / theirs);
  // The values fill Figure by position, so their order must follow its fields; `floor` keeps its
  // default of false.
  bench::record_figure({what, ours, unit, target, peer, theirs});
}

// 3000 is half the 6000-pixel width of the test image. The result is an exit code, 0 for success,
// because main returns it directly in the child process.
int resize_once(const char* in, const char* out) {
  auto done = images::resize_image(in, out, 3000, 0, true, 80);
  return done ? 0 : 1;
}

// Peak resident memory of one resize in a process of its own, in MiB.
double resize_peak_mib(const char* self, const fs::path& in, const fs::path& out) {
  pid_t pid = ::fork();
  // The child starts this same program again in its --resize-once mode. If that fails, _exit
  // leaves without flushing the output buffers copied from the parent, and 127 reaches the status
  // check below.
  if (pid == 0) {
    ::execl(self, self, "--resize-once", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  // A child that was killed or exited non-zero has no usable figure and gives -1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  // Linux reports ru_maxrss in KiB.
  return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the setup below, so that the measured child does the resize and nothing else
  // of the benchmark.
  if (argc == 4 && std::string(argv[1]) == "--resize-once") return resize_once(argv[2], argv[3]);
  // The process id keeps runs that overlap in separate directories.
  fs::path dir = fs::temp_directory_path() / ("lumanto-media-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "home");
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "home/.config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "home/.local/share").c_str(), 1);

  fs::path big = dir / "big.jpg";
  fs::path clip = dir / "clip.mp4";
  // Both inputs are synthesised by FFmpeg, so no sample files are needed. 6000 x 4000 is
  // 24,000,000 pixels. The clip is tried only once the picture has been made.
  if (!run("/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=6000x4000", "-frames:v", "1",
                               "-q:v", "3", big.string()}) ||
      !run("/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=duration=30:size=640x360:rate=25",
                               "-f", "lavfi", "-i", "sine=duration=30", "-c:v", "libx264", "-preset", "ultrafast",
                               "-c:a", "aac", "-shortest", clip.string()})) {
    std::fprintf(stderr, "could not make the inputs\n");
    return 1;
  }

  // Lanczos-3 to 50 %.
  double ours = median_ms(3, [&] { return resize_once(big.c_str(), (dir / "ours.jpg").c_str()) == 0; });
  double vips = median_ms(3, [&] {
    return run("/usr/bin/vips", {"resize", big.string(), (dir / "vips.jpg").string(), "0.5", "--kernel", "lanczos3"});
  });
  double magick = median_ms(3, [&] {
    return run("/usr/bin/convert", {big.string(), "-filter", "Lanczos", "-resize", "50%", (dir / "im.jpg").string()});
  });
  report("Lanczos-3 halving of a 24 MP JPEG", ours, "ms", "<=1.5x", "vips resize --kernel lanczos3", vips);
  report("the same, beside ImageMagick (at most half)", ours, "ms", "<=0.5x", "convert -filter Lanczos -resize 50%",
         magick);
  // One byte for each of three channels: 72,000,000 bytes, or about 68.7 MiB, so the 3x target is
  // near 206 MiB.
  double decoded = 6000.0 * 4000 * 3 / (1024 * 1024);
  // execl doesn't search PATH, so argv[0] has to be a usable path to this program.
  double peak = resize_peak_mib(argv[0], big, dir / "peak.jpg");
  report("peak memory of that halving", peak, "MiB", "<=3x", "the decoded image", decoded);

  // compress-video of a 30 s clip.
  video::VideoToolOptions options;
  double tool = median_ms(5, [&] {
    return video::video_tool_task("compress-video", clip, dir / "tool.mp4", options).has_value();
  });
  // -y overwrites the output of the previous run instead of asking.
  double by_hand = median_ms(5, [&] {
    return run("/usr/bin/ffmpeg", {"-y", "-i", clip.string(), "-c:v", "libx264", "-preset", "medium", "-crf", "28",
                                   "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart",
                                   (dir / "hand.mp4").string()});
  });
  report("compress-video of a 30 s clip", tool, "ms", "<=1.05x", "the same ffmpeg command", by_hand);

  // 1,000 characters of speech with the system voice.
  std::string text;
  while (text.size() < 1000) text += "La voz del sistema lee este texto de prueba en voz alta. ";
  // The sentence has 57 characters, so the loop stops at 18 copies, 1,026 characters, and this
  // cuts the rest. The text is plain ASCII, so bytes and characters agree.
  text.resize(1000);
  std::ofstream(dir / "text.txt") << text;
  music::VoiceInstalls installs;
  double speech = median_ms(7, [&] {
    return music::music_tool_task(installs, "text-to-speech", dir / "speech.wav", {"", text, "system"}).has_value();
  });
  // Speaks the same text from the file, and -w writes a WAV instead of playing it.
  double espeak = median_ms(7, [&] {
    return run("/usr/bin/espeak-ng", {"-v", "es", "-b", "1", "-w", (dir / "hand.wav").string(), "-f",
                                      (dir / "text.txt").string()});
  });
  report("speech of 1,000 characters, system voice", speech, "ms", "<=1.1x", "espeak-ng by hand", espeak);

  // With an error code remove_all doesn't throw for a file system error, so a failed cleanup
  // leaves the exit code at 0.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
