// The length of a video: ffprobe beside FFmpeg, else FFmpeg's own report.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "support/tool_job_run.h"
#include "video/video.h"

using namespace lumanto;
namespace fs = std::filesystem;

// Checks how a video's length is found, first on plain text and then through the
// `probe_video_duration` command with a real three-second clip. `SetUp` makes a new clip in the
// fixture's own temporary folder before the test body runs, and `f` sends the command. The body
// relies on its order: it asks with the default settings first, then saves settings that name an
// FFmpeg in a folder of its own, so the last call has to fall back to the report.
TEST(DurationRules, NumbersAndReportLines) {
  EXPECT_EQ(video::parse_duration_seconds(" 12.345000\n"), 12.345);
  EXPECT_EQ(video::parse_duration_seconds("83.45"), 83.45);
  EXPECT_EQ(video::parse_duration_seconds("1e2"), 100);
  // "12s" has text after the number and "1e400" is too large for a double; both give no value, as
  // do zero and negative lengths.
  for (const char* bad : {"N/A", "0", "-3", "", "inf", "nan", "12s", "1e400"})
    EXPECT_FALSE(video::parse_duration_seconds(bad)) << bad;

  EXPECT_EQ(video::duration_from_report("  Duration: 00:01:23.45, start: 0.000000, bitrate: 1205 kb/s\n"), 83.45);
  // The N/A line and the zero line are passed over, and the third gives its length as bare
  // seconds.
  EXPECT_EQ(video::duration_from_report("  Duration: N/A, bitrate: N/A\n  Duration: 00:00:00.00\n"
                                        "  Duration: 83.45, start: 0\n"),
            83.45);
  EXPECT_FALSE(video::duration_from_report("  Duration: 00:01: 23.45, start: 0\n"));
  EXPECT_FALSE(video::duration_from_report("no duration here\n"));
}

class DurationCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bool ok = false;
    testkit::run_program("/usr/bin/ffmpeg",
                         {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=3:size=64x48:rate=10", "-c:v",
                          "libx264", (dir.path() / "clip.mp4").string()},
                         &ok);
    ASSERT_TRUE(ok);
  }
  testkit::DispatchFixture f;
  testkit::TempDir dir;
};

TEST_F(DurationCommandTest, AnswersSecondsFromFfprobeOrTheReport) {
  // The spaces around the path and the double slash must not keep the clip from being found.
  std::string spaced = "  " + dir.path().string() + "//clip.mp4  ";
  auto r = f.run("probe_video_duration", Json({{"path", spaced}}));
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_NEAR(r.value.get<double>(), 3.0, 0.05);

  auto folder = f.run("probe_video_duration", Json({{"path", dir.path().string()}}));
  EXPECT_EQ(folder.error(), "Validation: No se encontró el video: " + dir.path().string());

  // An FFmpeg with no ffprobe beside it: the report's "Duration:" line.
  fs::path lone = dir.path() / "bin";
  fs::create_directories(lone);
  fs::create_symlink("/usr/bin/ffmpeg", lone / "ffmpeg");
  core::AppSettings settings;
  settings.ffmpeg_path = (lone / "ffmpeg").string();
  ASSERT_TRUE(core::save_app_settings(settings));
  auto fallback = f.run("probe_video_duration", Json({{"path", (dir.path() / "clip.mp4").string()}}));
  ASSERT_TRUE(fallback.ok) << fallback.error();
  EXPECT_NEAR(fallback.value.get<double>(), 3.0, 0.05);
}
