// DOS dates and times: packing in local time, file timestamps, the clock.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "tests/support/testsupport.h"

using testsupport::write_file;

namespace {

// Sets TZ for the length of a test; POSIX rules need no zone files.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. had_
    // tells an unset TZ from an empty one.
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read the changed TZ now; not every local time function does so by
    // itself.
    tzset();
  }
  ~LocalZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

constexpr const char* kUtc = "UTC0";
// POSIX counts hours west of Greenwich, so CET-1 is one hour ahead of UTC. Summer time runs from
// the last Sunday in March to the last Sunday in October.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

struct StampCase {
  const char* name;
  const char* tz;
  // Date in the high 16 bits, time in the low 16, both as local time; epoch is the same moment in
  // UTC seconds.
  std::uint32_t stamp;
  std::time_t epoch;
};

class Stamps : public ::testing::TestWithParam<StampCase> {};

TEST_P(Stamps, PackAndUnpackInLocalTime) {
  const StampCase& c = GetParam();
  LocalZone zone(c.tz);
  EXPECT_EQ(dos::time_from_timestamp(c.stamp), c.epoch);
  EXPECT_EQ(dos::timestamp_from_time(c.epoch), c.stamp);
  // Two-second resolution: the odd second packs to the same stamp.
  EXPECT_EQ(dos::timestamp_from_time(c.epoch + 1), c.stamp);
}

// In 0x1A2B3C4D the year field is 13, for 1980 + 13 = 1993, and the seconds field is 13, for 26
// seconds. Berlin's clock is ahead, so the same wall time comes 3600 seconds earlier in winter and
// 7200 in summer.
INSTANTIATE_TEST_SUITE_P(Cases, Stamps,
                         ::testing::Values(
                             // 11 Jan 1993 07:34:26
                             StampCase{"known_utc", kUtc, 0x1A2B3C4D, 726737666},
                             StampCase{"known_berlin_winter", kBerlin, 0x1A2B3C4D, 726737666 - 3600},
                             // 1 Jul 2024 12:00:00, daylight saving time
                             StampCase{"summer_utc", kUtc, 0x58E16000, 1719835200},
                             StampCase{"summer_berlin", kBerlin, 0x58E16000, 1719835200 - 7200},
                             StampCase{"first_dos_day", kUtc, 0x00210000, 315532800},
                             StampCase{"last_dos_second", kUtc, 0xFF9FBF7D, 4354819198}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(StampLimits, OutsideTheDosRangeIsClamped) {
  LocalZone zone(kUtc);
  EXPECT_EQ(dos::timestamp_from_time(0), 0x00210000u);          // 1970: 1 Jan 1980
  EXPECT_EQ(dos::timestamp_from_time(315532799), 0x00210000u);  // 31 Dec 1979 23:59:59
  EXPECT_EQ(dos::timestamp_from_time(4354819198 + 86400), 0xFF9FBF7Du);
  // Zero has month 0 and day 0, so it is no DOS date. It gives time 0, which packs to 1 Jan 1980
  // and not back to zero.
  EXPECT_EQ(dos::time_from_timestamp(0), 0);
}

TEST(StampFields, FieldsAreWhereDosPutsThem) {
  LocalZone zone(kUtc);
  struct tm tm {};
  tm.tm_year = 2001 - 1900;
  tm.tm_mon = 11;  // December
  tm.tm_mday = 24;
  tm.tm_hour = 18;
  tm.tm_min = 5;
  tm.tm_sec = 59;
  // timegm reads the fields as UTC, which is also the local zone here, so packing gives the same
  // fields back.
  std::uint32_t stamp = dos::timestamp_from_time(timegm(&tm));
  EXPECT_EQ(stamp >> 25, 21u);
  EXPECT_EQ((stamp >> 21) & 15, 12u);
  EXPECT_EQ((stamp >> 16) & 31, 24u);
  EXPECT_EQ((stamp >> 11) & 31, 18u);
  EXPECT_EQ((stamp >> 5) & 63, 5u);
  // Seconds are stored halved and rounded down: 59 becomes 29.
  EXPECT_EQ(stamp & 31, 29u);
}

class FileStamps : public testsupport::ScratchDir {};

TEST_F(FileStamps, SetAndGetThroughAnyCase) {
  LocalZone zone(kBerlin);
  write_file("PROG.P01", "x");
  ASSERT_EQ(dos::set_file_timestamp("prog.p01", 0x1A2B3C4D), 0);
  EXPECT_EQ(dos::get_file_timestamp("Prog.P01"), 0x1A2B3C4Du);
  struct stat st;
  ASSERT_EQ(::stat("PROG.P01", &st), 0);
  EXPECT_EQ(st.st_mtime, 726737666 - 3600);
  // The modification time, not the access time, is what counts.
  struct timespec keep_mtime[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
  // The first entry sets the access time and UTIME_OMIT leaves the modification time alone, so the
  // stamp must not move.
  ASSERT_EQ(utimensat(AT_FDCWD, "PROG.P01", keep_mtime, 0), 0);
  EXPECT_EQ(dos::get_file_timestamp("PROG.P01"), 0x1A2B3C4Du);
}

TEST_F(FileStamps, MissingFilesAndFailedCalls) {
  // A missing file is reported as stamp 0, not as a negative value.
  EXPECT_EQ(dos::get_file_timestamp("missing"), 0u);
  EXPECT_EQ(dos::set_file_timestamp("missing", 0x1A2B3C4D), -1);
  EXPECT_EQ(errno, ENOENT);
  write_file("f", "x");
  // The first utimensat call fails with EPERM. The error must reach the caller in errno, and a
  // count of 1 shows that the call was not tried again.
  dos::sys::FailNth fail("utimensat", 1, EPERM);
  EXPECT_EQ(dos::set_file_timestamp("F", 0x1A2B3C4D), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(fail.calls_seen(), 1);
}

TEST(Clock, FixedTimeDrivesNowAndToday) {
  LocalZone zone(kUtc);
  dos::sys::set_fixed_time(726737666);
  EXPECT_EQ(dos::now(), 726737666);
  dos::Date d = dos::today();
  EXPECT_EQ(d.year, 1993);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 11);
  // Zero switches back to the real clock, so the epoch itself cannot be used as a fixed time.
  // Without this, later tests in the process would still see 1993.
  dos::sys::set_fixed_time(0);
  std::time_t real = std::time(nullptr);
  // The two clocks are read one after the other, so a few seconds of difference are allowed.
  EXPECT_LE(std::abs(dos::now() - real), 5);
}

}  // namespace
