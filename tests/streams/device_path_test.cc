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
    EXPECT_EQ(streams::device_path(c.path), c.expected)
        << "KAV_DEVDIR=" << (c.devdir ? c.devdir : "(unset)") << " path " << c.path;
  }
  unsetenv("KAV_DEVDIR");
}

}  // namespace
