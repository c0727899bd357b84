// Helpers for driving the simulated terminal the way the module does: fill
// a Registers, call the handler, look at what came back.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "termcmd/host_protocol.h"
#include "termcmd/sim/terminal.h"

namespace termcmd::sim::test {

// Registers as the binding loads them: AH the function, AL a byte argument.
inline Registers In(uint8_t function, uint8_t al = 0) {
    Registers r{};
    r.ax = uint16_t(function << 8 | al);
    return r;
}

inline Registers Serve(Terminal& terminal, uint8_t vector, Registers r) {
    Terminal::Handler(&terminal, vector, &r);
    return r;
}

// Registers for `service` with AL `al`, and the call of it.
inline Registers In(HostService service, uint8_t al = 0) {
    return In(HostServiceFunction(service), al);
}
inline Registers Serve(Terminal& terminal, HostService service, Registers r) {
    return Serve(terminal, HostServiceVector(service), r);
}

// One HostDelay(units).
inline void Delay(Terminal& terminal, uint16_t units) {
    Registers r = In(HOST_DELAY);
    r.cx = units;
    Serve(terminal, HOST_DELAY, r);
}

// HostGetKey: the status, and the key word through `key` on status 0.
inline uint16_t GetKey(Terminal& terminal, uint16_t* key = nullptr) {
    Registers r = Serve(terminal, HOST_GET_KEY, In(HOST_GET_KEY));
    if (r.ax == HOST_STATUS_OK && key) *key = r.bx;
    return r.ax;
}

inline uint16_t WriteText(Terminal& terminal, int row, int column, const std::string& text,
                          uint8_t mode = 0, uint16_t* countBack = nullptr) {
    Registers r = In(HOST_WRITE_TEXT, mode);
    r.es_bx = const_cast<char*>(text.data());
    r.cx = uint16_t(text.size());
    r.dx = uint16_t(row << 8 | column);
    r = Serve(terminal, HOST_WRITE_TEXT, r);
    if (countBack) *countBack = r.cx;
    return r.ax;
}

// A directory of its own under the system's temporary directory, removed
// with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/termcmd-sim-XXXXXX";
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::string path_;
};

}  // namespace termcmd::sim::test
