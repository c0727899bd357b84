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

    // HOST_STATUS_OK listed, HOST_STATUS_NOT_AUTHORIZED not listed,
    // HOST_STATUS_NO_FILE no such file (or a name that is not a plain file
    // name), HOST_STATUS_CHECK_LATER the file exists but cannot be read.
    uint16_t check(const std::string& fileName, const std::string& number) const;

  private:
    int directory_ = -1;
};

}  // namespace termcmd::sim
