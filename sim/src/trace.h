// The text of the trace: one line per service call or memory access. Built
// only while tracing is on.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace termcmd::sim {

// "0x" and `digits` lower-case hexadecimal digits.
std::string Hex(unsigned value, int digits);

// One service call: its decoded arguments, then its results.
class TraceLine {
  public:
    void arg(const char* name, long value) { add(args_, name, std::to_string(value)); }
    void argText(const char* name, std::string_view text) { add(args_, name, Quote(text)); }
    void argRaw(const char* name, const std::string& text) { add(args_, name, text); }
    void result(const char* name, long value) { add(results_, name, std::to_string(value)); }
    void resultText(const char* name, std::string_view text) { add(results_, name, Quote(text)); }
    void resultRaw(const char* name, const std::string& text) { add(results_, name, text); }

    // "[seconds.ms] Service args -> status results" and a line end.
    void write(std::ostream& out, uint64_t nowMs, const std::string& service,
               uint16_t status) const;

  private:
    static std::string Quote(std::string_view text);
    static void add(std::string& to, const char* name, const std::string& value);

    std::string args_;
    std::string results_;
};

// "[seconds.ms] RealModeRead 0xSSSS:0xOOOO -> 0xVV" (a read) or
// "... RealModeWrite 0xSSSS:0xOOOO = 0xVV" (a write), and a line end.
void TraceMemory(std::ostream& out, uint64_t nowMs, bool write, uint16_t segment, uint16_t offset,
                 uint8_t value);

}  // namespace termcmd::sim
