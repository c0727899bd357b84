#include "fmt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "input_error.h"
#include "layout.h"
#include "text.h"

namespace termsim {
namespace {

constexpr size_t kLongestBody = 99;

std::string Formatted(std::string_view line) {
    if (line.compare(0, 2, "**") == 0) {
        size_t body = line.size() - 2;
        if (body > kLongestBody)
            throw std::invalid_argument("the record has " + std::to_string(body) +
                                        " characters after its length digits; ** can stand "
                                        "for at most 99");
        std::string record(line);
        record[0] = char('0' + body / 10);
        record[1] = char('0' + body % 10);
        return record;
    }
    if (line.empty() || line.front() != '@') return std::string(line);
    std::string_view rest = line.substr(1);
    if (NextWord(rest) != "record") return std::string(line);
    return LayRecordDirective(rest);
}

}  // namespace

std::string FormatScript(std::string_view text, const std::string& file) {
    std::string out;
    out.reserve(text.size());
    int number = 1;
    for (size_t at = 0; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line =
            text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
        std::string_view ending = text.substr(at + line.size(), next - at - line.size());
        if (!line.empty() && line.back() == '\r' && !ending.empty()) {
            line.remove_suffix(1);
            ending = text.substr(at + line.size(), next - at - line.size());
        }
        try {
            out += Formatted(line);
        } catch (const std::invalid_argument& error) {
            throw InputError(file, number, error.what());
        }
        out += ending;
        at = next;
    }
    return out;
}

void ReplaceFile(const std::string& path, const std::string& contents) {
    std::string temporary = path + ".fmt-XXXXXX";
    int fd = mkstemp(temporary.data());
    auto fail = [&](const std::string& what) {
        std::string reason = std::strerror(errno);
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
        throw InputError(path, 0, what + ": " + reason);
    };
    if (fd < 0)
        throw InputError(path, 0, std::string("cannot write beside it: ") + std::strerror(errno));
    struct stat target {};
    if (stat(path.c_str(), &target) == 0 && fchmod(fd, target.st_mode & 07777) != 0)
        fail("cannot keep its permissions");
    for (size_t done = 0; done < contents.size();) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot write");
        done += size_t(n);
    }
    if (fsync(fd) != 0) fail("cannot sync");
    int closed = close(fd);
    fd = -1;
    if (closed != 0) fail("cannot write");
    if (rename(temporary.c_str(), path.c_str()) != 0) fail("cannot replace");
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || fsync(folderFd) != 0) {
        std::string reason = std::strerror(errno);
        if (folderFd >= 0) close(folderFd);
        throw InputError(path, 0, "cannot sync its folder: " + reason);
    }
    close(folderFd);
}

}  // namespace termsim
