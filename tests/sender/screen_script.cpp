/*
 * Drives dialog tests from a queue of closures. Script's methods append steps, and start() hooks
 * them into the headless idle callback, where each one feeds input or checks state once earlier
 * input is used up. Dumps are compared whole with golden files. DriveTest maps DOS letters to
 * scratch directories and swaps the statfs call, so its teardown has to undo process-wide state.
 */
#include "screen_script.h"

#include <sys/statfs.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "platform/screen/headless.h"
#include "platform/screen/screen.h"
#include "sender/ui/mouse.h"

namespace fs = std::filesystem;

namespace screens {

std::string dump() { return screen::dump_text() + "\n" + screen::dump_attrs(); }

void expect_screen(const std::string& name) { expect_dump(name, dump()); }

// Only the value "1" rewrites the golden file, and then nothing is compared. A missing file fails
// the test but prints the dump.
void expect_dump(const std::string& name, const std::string& now) {
  const fs::path file = fs::path(QUORB_SCREENS_DIR) / (name + ".txt");
  const char* update = std::getenv("QUORB_GOLDEN_UPDATE");
  if (update && std::string(update) == "1") {
    std::ofstream(file, std::ios::binary) << now;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "no golden screen " << file << "; the screen is:\n" << now;
    return;
  }
  const std::string golden(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(now, golden) << "screen " << name;
}

Script& Script::key(std::uint16_t code) {
  return call([code] { headless::key(code); });
}
Script& Script::type(const std::string& text) {
  return call([text] { headless::type(text); });
}
Script& Script::click(int col, int row, int button) {
  return call([=] { headless::click(col, row, button); });
}
Script& Script::move(int col, int row) {
  return call([=] { headless::move(col, row); });
}
Script& Script::shot(const std::string& name) {
  return call([name] { expect_screen(name); });
}
Script& Script::call(std::function<void()> f) {
  steps_.push_back([f = std::move(f)] {
    f();
    return true;
  });
  return *this;
}
// With pause(2) the step returns false at 2 and at 1, then true at 0, so the script goes on in the
// third pass. The shared pointer keeps one counter however often the std::function is copied.
Script& Script::pause(int passes) {
  auto left = std::make_shared<int>(passes);
  steps_.push_back([left] { return (*left)-- <= 0; });
  return *this;
}
// The hook keeps `this`, so the Script must outlive it. Steps that queue no input run on in the
// same pass; a queued key ends the loop until it is consumed.
void Script::start() {
  headless::on_idle([this] {
    while (next_ < steps_.size() && headless::steps_left() == 0) {
      if (!steps_[next_]()) break;
      ++next_;
    }
  });
}

// ---- drives ---------------------------------------------------------------

namespace {

std::map<std::string, long> g_fs_types;  // host root -> statfs magic

int fake_statfs(const char* path, struct statfs* st) {
  int rc = dos::sys::real_calls().statfs(path, st);
  if (rc != 0) return rc;
  st->f_type = 0xEF53;  // ext4 unless the test says otherwise
  const std::string p = path;
  for (const auto& [dir, magic] : g_fs_types)
    if (p.compare(0, dir.size(), dir) == 0) st->f_type = magic;
  return 0;
}

}  // namespace

// Packs date over time with seconds zero: 2000-01-02 03:04 gives 0x2822 and 0x1880, so 0x28221880.
// Years count from 1980 in seven bits.
std::uint32_t dos_stamp(int y, int mo, int d, int h, int mi) {
  const std::uint32_t date = static_cast<std::uint32_t>(((y - 1980) << 9) | (mo << 5) | d);
  const std::uint32_t time = static_cast<std::uint32_t>((h << 11) | (mi << 5));
  return date << 16 | time;
}

void DriveTest::SetUp() {
  UiTest::SetUp();
  old_cwd = fs::current_path();
  std::string tmpl = (fs::temp_directory_path() / "quorb-drives-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) FAIL() << "mkdtemp";
  // Symbolic links are resolved because fake_statfs compares path prefixes as plain text.
  root = fs::canonical(tmpl);
  const char* env = std::getenv("DOS_DRIVES");
  had_env = env != nullptr;
  if (env) old_env = env;
  g_fs_types.clear();
  dos::sys::calls().statfs = fake_statfs;
  ui::mouse_service(0);
}

void DriveTest::TearDown() {
  // Leaves the scratch directory before it is removed.
  fs::current_path(old_cwd);
  if (had_env)
    setenv("DOS_DRIVES", old_env.c_str(), 1);
  else
    unsetenv("DOS_DRIVES");
  // Must follow the environment's restoration, which it rereads.
  dos::reload_drive_map();
  dos::sys::calls().statfs = dos::sys::real_calls().statfs;
  g_fs_types.clear();
  std::error_code ec;
  fs::remove_all(root, ec);
  UiTest::TearDown();
}

fs::path DriveTest::drive_dir(char letter) const { return root / std::string(1, static_cast<char>(letter)); }

void DriveTest::drives(const std::vector<std::string>& letters) {
  std::string map;
  for (const std::string& l : letters) {
    const char letter = l[0];
    // "B=A" maps B: to A's directory; a plain "C" maps to its own.
    const char target = l.size() == 3 && l[1] == '=' ? l[2] : letter;
    fs::create_directories(drive_dir(target));
    if (!map.empty()) map += ';';
    map += std::string(1, letter) + "=" + drive_dir(target).string();
  }
  setenv("DOS_DRIVES", map.c_str(), 1);
  dos::reload_drive_map();
  // Throws unless C's directory exists, so the letters need to include C.
  fs::current_path(drive_dir('C'));
}

void DriveTest::fs_type(char letter, long magic) { g_fs_types[drive_dir(letter).string()] = magic; }

void DriveTest::date(const fs::path& p, int y, int mo, int d, int h, int mi) {
  ASSERT_EQ(dos::set_file_timestamp(p.string(), dos_stamp(y, mo, d, h, mi)), 0) << p;
}

void DriveTest::file(const fs::path& p, std::size_t size, int y, int mo, int d, int h, int mi) {
  std::ofstream(p, std::ios::binary) << std::string(size, 'x');
  // Dated last, since writing would renew the timestamp.
  date(p, y, mo, d, h, mi);
}

void DriveTest::dir(const fs::path& p, int y, int mo, int d, int h, int mi) {
  fs::create_directories(p);
  date(p, y, mo, d, h, mi);
}

}  // namespace screens
