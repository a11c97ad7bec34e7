// Every tool's result reaches a user's folder one way: through the dispatcher
// into folders that another program works against while the tool runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/settings.h"
#include "support/dispatch_fixture.h"
#include "support/pdf_builder.h"
#include "support/tool_job_run.h"

namespace lumanto {
namespace {

namespace fs = std::filesystem;

// A file that cannot be read counts as empty, so the comparisons with expected bytes fail instead
// of throwing.
std::string read(const fs::path& p) { return core::read_whole_file(p).value_or(""); }

// Another account's program: it watches a folder and swaps each new entry
// whose name it is not told to keep for a link to the victim (a folder is
// moved aside first), as fast as the folder's events come.
constexpr std::string_view kSwapper = R"(#!/usr/bin/python3
import ctypes, os, struct, sys
folder, victim, keep, drop = sys.argv[1], sys.argv[2], sys.argv[3].split("|"), sys.argv[4] == "nobody"
if drop:
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)
libc = ctypes.CDLL("libc.so.6", use_errno=True)
fd = libc.inotify_init1(0)
if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), 0x100 | 0x80) < 0:
    sys.exit(3)
print("ready", flush=True)
sys.stdout = open(os.devnull, "w")
n = 0
while True:
    data = os.read(fd, 65536)
    at = 0
    while at < len(data):
        wd, mask, cookie, size = struct.unpack_from("iIII", data, at)
        name = data[at + 16:at + 16 + size].rstrip(b"\0").decode("utf-8", "surrogateescape")
        at += 16 + size
        if name.startswith(("swap-", "aside-")) or any(name.startswith(k) for k in keep if k):
            continue
        n += 1
        entry = os.path.join(folder, name)
        link = os.path.join(folder, "swap-%d" % n)
        try:
            os.symlink(victim, link)
            if os.path.isdir(entry) and not os.path.islink(entry):
                os.rename(entry, os.path.join(folder, "aside-%d" % n))
            os.rename(link, entry)
        except OSError:
            pass
)";

// Runs the script as a child process for as long as the object lives. The constructor returns only
// once the child has reported that its watch is in place or has failed to, so a tool started after
// a true ready() is watched from its first new entry.
class Swapper {
 public:
  Swapper(const fs::path& script, const fs::path& folder, const fs::path& victim, const std::string& keep,
          bool as_nobody) {
    int out[2];
    if (::pipe(out) != 0) return;
    // The order is that of the script's sys.argv. `keep` is a list of name prefixes parted by `|`,
    // and new entries starting with one of them are left alone.
    std::vector<std::string> args{script.string(), folder.string(), victim.string(), keep,
                                  as_nobody ? "nobody" : "self"};
    // The pointers lead into the strings of `args`, and execv needs the null at the end. All of it
    // is built before the fork, so the child has only system calls left to make.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    // "ready" and its newline are six characters, read one at a time. If the script cannot start
    // or exits early, the last write end of the pipe closes, since the parent has already closed
    // its own. The read then returns 0 and ready_ stays false instead of the test hanging.
    while (pid_ > 0 && line.size() < 6) {
      ssize_t n = ::read(out[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      line += c;
    }
    ready_ = line == "ready\n";
    ::close(out[0]);
  }
  ~Swapper() {
    // No child was started when the pipe or the fork failed. The check is essential: pid_ is then
    // -1, and kill with -1 signals every process the caller may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting reaps the child and makes sure it has stopped changing the folder before the
    // destructor returns.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // A copy would kill and wait for the same process a second time.
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A folder every account may write, without the sticky bit, in a file system
// of its own choosing; removed with what is left in it.
struct SharedFolder {
  explicit SharedFolder(const std::string& parent) {
    // mkdtemp replaces the six X characters in place and makes the folder with mode 0700. The
    // later chmod opens it to everyone, and unlike the mode given at creation it is not narrowed
    // by the umask.
    std::string name = parent + "/lumanto-shared-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) return;
    path = name;
    ::chmod(name.c_str(), 0777);
  }
  ~SharedFolder() {
    std::error_code ec;
    // remove_all deletes links themselves and does not follow them, so the links left by the other
    // program do not cost the victim its file. The error code keeps the destructor from throwing.
    if (!path.empty()) fs::remove_all(path, ec);
  }
  fs::path path;
};

// One tool writing `name` into a folder: how to run it, and what its result holds.
struct Tool {
  // Shown in failure messages, and also used by input_for to choose the input file.
  std::string label;
  // Matched as a prefix by the swapper and by expect_results, which is how `frame_` covers a whole
  // series of files.
  std::string name;  // the output's name in the folder
  bool replaces;     // the chosen name is the result's name (a file there is replaced)
  // Returns an empty string on success and the error's text otherwise, so a failed expectation
  // prints the reason.
  std::function<std::string(testkit::DispatchFixture&, const fs::path& in, const fs::path& out)> run;
  std::function<bool(const std::string& bytes)> holds;
};

bool starts(const std::string& bytes, std::string_view magic) { return bytes.starts_with(magic); }

// A job that did not complete, or whose last message has no status, gives that whole message as
// the error text.
std::string job_error(const Json& end) {
  if (end.value("status", "") == "completed") return "";
  return end.dump();
}

// Used both as the content sent to the exporters and as the expected content of the JSON export,
// so the two cannot drift apart.
Json cv_content() { return Json{{"personal", {{"fullName", "Ana"}}}}; }

class PublishRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    // With mode 0700 another account cannot enter this folder itself. A changed victim would
    // therefore mean that a program running as the user followed a link into it.
    private_dir = dir.path() / "mine";
    fs::create_directories(private_dir);
    ::chmod(private_dir.c_str(), 0700);
    victim = private_dir / "victim.txt";
    std::ofstream(victim) << "the victim's own bytes";
    script = dir.path() / "swapper";
    std::ofstream(script) << kSwapper;
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    ASSERT_TRUE(testkit::make_picture_clip(clip, 2));
    // One frame of ffmpeg's generated test picture serves as the image input. The run must give
    // back an empty result, otherwise the set-up stops here.
    ASSERT_TRUE(testkit::run_program("/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                         "testsrc=size=320x240", "-frames:v", "1", picture.string()})
                    .empty());
    testpdf::write_file(pdf, testpdf::simple_pdf(2));
  }

  std::vector<Tool> tools() {
    auto video = [](std::string slug, Json options) {
      // The slug and options are captured by value because the returned function outlives this
      // call: it is kept in the Tool and run after tools() has returned.
      return [slug, options](testkit::DispatchFixture& f, const fs::path& in, const fs::path& out) {
        return job_error(testkit::run_tool_job(f, "run_video_tool", {{"slug", slug}, {"input_path", in.string()},
                                                                     {"output_path", out.string()},
                                                                     {"options", options}}));
      };
    };
    auto image = [](std::string slug, Json options) {
      return [slug, options](testkit::DispatchFixture& f, const fs::path& in, const fs::path& out) {
        return job_error(testkit::run_tool_job(f, "run_image_tool", {{"slug", slug}, {"input_path", in.string()},
                                                                     {"output_path", out.string()},
                                                                     {"options", options}}));
      };
    };
    auto pdf_tool = [](std::string slug) {
      return [slug](testkit::DispatchFixture& f, const fs::path& in, const fs::path& out) {
        return job_error(testkit::run_tool_job(f, "run_pdf_tool", {{"slug", slug},
                                                                   {"input_paths", Json::array({in.string()})},
                                                                   {"output_path", out.string()},
                                                                   {"options", Json::object()}}));
      };
    };
    // An MP4 file opens with a four-byte box size followed by `ftyp`, so the mark is looked for at
    // offset 4. The size check comes first because substr throws when its start lies past the end.
    auto is_mp4 = [](const std::string& b) { return b.size() > 8 && b.substr(4, 4) == "ftyp"; };
    auto is_jpeg = [](const std::string& b) { return starts(b, "\xFF\xD8\xFF"); };
    // The header alone would also accept a file cut short; the `%%EOF` mark stands at the end of a
    // complete PDF.
    auto is_pdf = [](const std::string& b) { return starts(b, "%PDF-") && b.find("%%EOF") != std::string::npos; };
    // Each entry gives label, name, replaces, run and holds, in the order of Tool's fields. Only
    // extract-frames has `replaces` false, as it writes a series into a folder and not one chosen
    // file. Each entry's `holds` looks for its own format's marks, so an older file or the
    // victim's text left under the name does not pass as a result.
    return {
        {"trim-video", "out.mp4", true, video("trim-video", {{"start", "00:00:00"}, {"end", "00:00:01"}}), is_mp4},
        {"convert-video", "out.mkv", true, video("convert-video", {{"format", "mkv"}}),
         [](const std::string& b) { return starts(b, "\x1A\x45\xDF\xA3"); }},
        {"compress-video", "out.mp4", true, video("compress-video", Json::object()), is_mp4},
        {"extract-frames", "frame_", false, video("extract-frames", {{"fps", 1}}), is_jpeg},
        {"compress-image", "out.jpg", true, image("compress-image", {{"quality", 60}}), is_jpeg},
        {"convert-image", "out.webp", true, image("convert-image", {{"format", "webp"}}),
         [](const std::string& b) { return starts(b, "RIFF") && b.substr(8, 4) == "WEBP"; }},
        {"text-to-speech", "out.wav", true,
         [](testkit::DispatchFixture& f, const fs::path&, const fs::path& out) {
           return job_error(testkit::run_tool_job(f, "run_music_tool",
                                                  {{"slug", "text-to-speech"}, {"output_path", out.string()},
                                                   {"options", {{"text", "hola"}, {"voice", "system"}}}}));
         },
         [](const std::string& b) { return starts(b, "RIFF") && b.size() > 44; }},
        {"rotate-pdf", "out.pdf", true, pdf_tool("rotate-pdf"), is_pdf},
        {"compress-pdf", "out.pdf", true, pdf_tool("compress-pdf"), is_pdf},
        {"editor save", "out.pdf", true,
         [](testkit::DispatchFixture& f, const fs::path& in, const fs::path& out) -> std::string {
           // Saving takes two commands: the session id returned by the open is what the save
           // refers to. A failed open ends the run with its own error.
           auto opened = f.run("editor_open", {{"path", in.string()}});
           if (!opened.ok) return opened.error();
           auto saved = f.run("editor_save", {{"sessionId", opened.value["session_id"]}, {"outputPath", out.string()}});
           return saved.ok ? "" : saved.error();
         },
         is_pdf},
        {"export_cv_json", "out.json", true,
         [](testkit::DispatchFixture& f, const fs::path&, const fs::path& out) {
           auto r = f.run("export_cv_json", {{"request", {{"content", cv_content()}, {"output_path", out.string()}}}});
           return r.ok ? "" : r.error();
         },
         [](const std::string& b) { return b == cv_content().dump(2); }},
        {"export_cv_docx", "out.docx", true,
         [](testkit::DispatchFixture& f, const fs::path&, const fs::path& out) {
           auto r = f.run("export_cv_docx",
                          {{"request", {{"content", cv_content()}, {"output_path", out.string()}, {"accent", "#0F766E"}}}});
           return r.ok ? "" : r.error();
         },
         [](const std::string& b) { return starts(b, "PK\x03\x04"); }},
        {"export_cv_pdf", "out.pdf", true,
         [](testkit::DispatchFixture& f, const fs::path&, const fs::path& out) {
           auto r = f.run("export_cv_pdf",
                          {{"request", {{"html", "<html><body><h1>Ana</h1></body></html>"}, {"output_path", out.string()}}}},
                          240000);
           return r.ok ? "" : r.error();
         },
         is_pdf},
    };
  }

  fs::path input_for(const Tool& t) const {
    // The choice goes by the label's ending, so a new video or image tool must follow that pattern
    // to get the right input. Everything else gets the PDF, including the speech and CV tools,
    // whose run functions ignore it.
    if (t.label.ends_with("-video") || t.label == "extract-frames") return clip;
    if (t.label.ends_with("-image")) return picture;
    return pdf;
  }

  // The output of `t` in `folder`: the frames' folder itself, a file else.
  static fs::path output_in(const Tool& t, const fs::path& folder) {
    return t.name == "frame_" ? folder : folder / t.name;
  }

  // Each result named `t.name…` in `folder` is a regular file whose bytes
  // are the tool's, and no link of the other program took its place.
  void expect_results(const Tool& t, const fs::path& folder) {
    int found = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
      std::string name = e.path().filename().string();
      // Other entries are passed over, such as the `swap-` and `aside-` ones the other program
      // leaves behind.
      if (!name.starts_with(t.name)) continue;
      ++found;
      // is_regular_file follows links, so a link to the victim would satisfy it. The separate
      // is_symlink check is what rules that out.
      EXPECT_TRUE(e.is_regular_file() && !e.is_symlink()) << name;
      EXPECT_TRUE(t.holds(read(e.path()))) << name;
    }
    // Without the count, a folder with no result at all would pass, since the loop would have
    // checked nothing.
    EXPECT_GE(found, 1);
  }

  // The program still answers a plain command.
  void expect_answering() {
    // A tool run could give the right result and still leave the dispatcher stuck, so a plain
    // command is sent through the same fixture afterwards.
    auto version = f.run("get_app_version", Json::object(), 5000);
    EXPECT_TRUE(version.ok) << version.error();
  }

  testkit::DispatchFixture f;
  testkit::TempDir dir;
  fs::path private_dir, victim, script;
  // These three paths are built from `dir`, so `dir` must stay declared above them: members are
  // initialised in the order of their declaration.
  fs::path clip = dir.path() / "clip.mp4";
  fs::path picture = dir.path() / "picture.png";
  fs::path pdf = dir.path() / "doc.pdf";
};

TEST_F(PublishRoutes, NewEntriesSwappedForLinksNeverTakeTheResultElsewhere) {
  struct Place {
    const char* label;
    std::string parent;  // where the shared folder is made
    bool as_nobody;      // the other program runs as another account
  };
  // As another account where the test may switch to one, else as a second
  // program of the same user.
  std::vector<Place> places = {
      {"a 0777 folder of the user's file system", dir.path().parent_path().string(), ::geteuid() == 0},
      {"another file system (/dev/shm)", "/dev/shm", false},
  };
  for (const auto& p : places) {
    // Tries the place out with a folder that is removed again when this statement ends. GTEST_SKIP
    // returns from the whole test, so any places after this one are not run either.
    if (SharedFolder probe(p.parent); probe.path.empty()) GTEST_SKIP() << "no folder can be made in " << p.parent;
    for (const auto& t : tools()) {
      // Fresh, and over an older file of the chosen name.
      for (bool older : {false, true}) {
        // A tool that does not write to one chosen name has no older file to replace, so only the
        // fresh run applies to it.
        if (older && !t.replaces) continue;
        SCOPED_TRACE(std::string(p.label) + ": " + t.label + (older ? " over an older file" : ""));
        SharedFolder shared(p.parent);
        ASSERT_FALSE(shared.path.empty());
        // Written before the swapper starts, so that its creation is not among the events the
        // other program reacts to.
        if (older) std::ofstream(shared.path / t.name) << "older";
        // The result's own name is kept from swapping, so the attack falls on whatever else
        // appears in the folder during the run, such as a working file or folder under another
        // name. It is declared after `shared` and so destroyed first: the program is stopped
        // before the folder is removed.
        Swapper swapper(script, shared.path, victim, t.name, p.as_nobody);
        ASSERT_TRUE(swapper.ready());
        EXPECT_EQ(t.run(f, input_for(t), output_in(t, shared.path)), "");
        // Checked while the other program is still running. Bytes written through one of its links
        // would have landed in this file.
        EXPECT_EQ(read(victim), "the victim's own bytes");
        expect_results(t, shared.path);
        expect_answering();
      }
    }
  }
}

TEST_F(PublishRoutes, AReplacedFileKeepsItsMode) {
  std::vector<fs::path> folders = {dir.path() / "here"};
  SharedFolder shm("/dev/shm");
  // Unlike the test above, this one does not skip when /dev/shm cannot be used; it then covers the
  // user's own folder alone.
  if (!shm.path.empty()) folders.push_back(shm.path);
  for (const auto& folder : folders) {
    fs::create_directories(folder);
    for (const auto& t : tools()) {
      if (!t.replaces) continue;
      SCOPED_TRACE(folder.string() + ": " + t.label);
      fs::path target = folder / t.name;
      // Several tools share a name, `out.pdf` among them, so the file may be an earlier tool's
      // result. Its content, mode and owner are set again for each tool.
      std::ofstream(target) << "an older private file";
      // Under the umask of 022 from SetUp, a newly created file would normally be 0644. Finding
      // 0600 afterwards therefore shows that the mode was carried over from the older file.
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
      // Its owner and group stay too where the program may give them (as root).
      const bool root = ::geteuid() == 0;
      if (root) {
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
      }
      EXPECT_EQ(t.run(f, input_for(t), target), "");
      struct stat st {};
      // lstat describes the entry itself, so a link left in the file's place would be seen as a
      // link and fail the next check.
      ASSERT_EQ(::lstat(target.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      // The mask takes in the setuid, setgid and sticky bits as well, so none of them may have
      // been added.
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
      }
      EXPECT_TRUE(t.holds(read(target)));
    }
  }
  expect_answering();
}

}  // namespace
}  // namespace lumanto

namespace lumanto {
namespace {

TEST_F(PublishRoutes, AFolderTheToolNamesIsNeverReachedThroughALink) {
  SharedFolder shared(dir.path().parent_path().string());
  ASSERT_FALSE(shared.path.empty());
  // Another account's link where the split's own folder would go, to a
  // folder of the user's that holds a file of the split's names.
  fs::create_symlink(private_dir, shared.path / "doc_split");
  // With a file of that name behind the link, both kinds of harm can be seen: overwriting this
  // page, and adding new ones beside it.
  std::ofstream(private_dir / "doc-p001.pdf") << "the user's page";
  Json end = testkit::run_tool_job(f, "run_pdf_tool", {{"slug", "split-pdf"},
                                                       {"input_paths", Json::array({pdf.string()})},
                                                       {"output_path", (shared.path / "parts.pdf").string()},
                                                       {"options", Json::object()}});
  // The job has to fail, not merely leave the files alone: a success would tell the user that the
  // pages are in a folder where they are not.
  EXPECT_EQ(end["status"], "failed") << end.dump();
  EXPECT_EQ(read(private_dir / "doc-p001.pdf"), "the user's page");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(private_dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  // The exact list shows that no other page or working file was left in the folder behind the
  // link.
  EXPECT_EQ(names, (std::vector<std::string>{"doc-p001.pdf", "victim.txt"}));
  EXPECT_EQ(read(victim), "the victim's own bytes");
  expect_answering();
}

}  // namespace
}  // namespace lumanto
