// The host's validation files: one accepted number per line in files of
// one directory.
#pragma once

#include <cstdint>
#include <string>

namespace termcmd::sim {

class ValidationFiles {
  public:
    // An empty directory name means there are no validation files; a
    // directory that cannot be opened throws ConfigError.
    explicit ValidationFiles(const std::string& directory);
    ~ValidationFiles();
    ValidationFiles(const ValidationFiles&) = delete;
    ValidationFiles& operator=(const ValidationFiles&) = delete;

    // 0 listed, 10 not listed, 1 no such file (or a name that is not a
    // plain file name), 12 the file exists but cannot be read.
    uint16_t check(const std::string& fileName, const std::string& number) const;

  private:
    int directory_ = -1;
};

}  // namespace termcmd::sim
