#include "streams/device_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct PathCase {
  const char* devdir;  // nullptr: KAV_DEVDIR unset
  const char* path;
  const char* expected;
};

constexpr PathCase kPathCases[] = {
    {nullptr, "/dev/kav", "/dev/kav"},
    {nullptr, "/dev/kav0", "/dev/kav0"},
    {"/tmp/d", "/dev/kav", "/tmp/d/kav"},
    {"/tmp/d", "/dev/kav12", "/tmp/d/kav12"},
    {"/tmp/d", "/dev/", "/tmp/d/"},
    {"/tmp/d", "/dev", "/dev"},
    {"/tmp/d", "/devkav", "/devkav"},
    {"/tmp/d", "/tmp/other/kav", "/tmp/other/kav"},
    {"/tmp/d", "kav0", "kav0"},
    {"/tmp/d", "/x/dev/kav", "/x/dev/kav"},
    {"", "/dev/kav", "/dev/kav"},
};

TEST(DevicePath, MapsOnlyPathsUnderDev) {
  for (const PathCase& c : kPathCases) {
    if (c.devdir)
      setenv("KAV_DEVDIR", c.devdir, 1);
    else
      unsetenv("KAV_DEVDIR");
    char room[64];
    const char* const mapped = streams::device_path(c.path, room);
    ASSERT_NE(mapped, nullptr) << c.path;
    EXPECT_STREQ(mapped, c.expected)
        << "KAV_DEVDIR=" << (c.devdir ? c.devdir : "(unset)") << " path " << c.path;
  }
  unsetenv("KAV_DEVDIR");
}

// The mapped path goes into the caller's room, and only when it fits there
// with its terminating zero; a path left as it is needs no room.
TEST(DevicePath, MappedPathMustFitItsRoom) {
  setenv("KAV_DEVDIR", "/d", 1);
  char room[8];
  EXPECT_STREQ(streams::device_path("/dev/kav", std::span(room, 7)), "/d/kav");  // 6 and the zero
  EXPECT_EQ(streams::device_path("/dev/kav0", std::span(room, 7)), nullptr);
  const char* const other = "/tmp/a-path-longer-than-the-room";
  EXPECT_EQ(streams::device_path(other, std::span(room, 7)), other);
  unsetenv("KAV_DEVDIR");
}

}  // namespace
