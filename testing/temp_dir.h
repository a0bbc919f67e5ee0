// A temporary folder for one test, removed with everything in it when the object goes away.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace korvane::test {

class TempDir {
 public:
  // Creates a fresh folder under $TMPDIR (or /tmp) named "korvane-test-XXXXXX". Aborts the
  // test program when that fails.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

  // path() joined with a relative path ("" gives path()).
  std::string file(std::string_view rel) const;

  // Writes a file below the folder, creating missing parent folders (0755). Aborts on failure.
  void write(std::string_view rel, std::string_view content, mode_t mode = 0644) const;

  // Whole content of a file below the folder; aborts when it cannot be read.
  std::string read(std::string_view rel) const;

  // True when the relative path exists (a dangling symbolic link counts).
  bool exists(std::string_view rel) const;

 private:
  std::string path_;
};

}  // namespace korvane::test
