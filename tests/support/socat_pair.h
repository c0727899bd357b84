// A pair of ptys joined by socat, standing in for a serial device and the
// far side of its cable: a test gives `device` to the terminal and talks on
// `peer`; stopping socat hangs the device up, starting it again brings the
// same paths back.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace termcmd::test {

inline bool HaveSocat() {
    return std::system("command -v socat >/dev/null 2>&1") == 0;
}

class SocatPair {
  public:
    explicit SocatPair(const std::string& dir) : device(dir + "/dev"), peer(dir + "/peer") {}
    ~SocatPair() { stop(); }
    SocatPair(const SocatPair&) = delete;
    SocatPair& operator=(const SocatPair&) = delete;

    // False when socat did not make both links within five seconds.
    bool start() {
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execlp("socat", "socat", ("pty,raw,echo=0,link=" + device).c_str(),
                   ("pty,raw,echo=0,link=" + peer).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500; ++i) {
            if (access(device.c_str(), F_OK) == 0 && access(peer.c_str(), F_OK) == 0) return true;
            usleep(10000);
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The peer side opened raw; -1 when it cannot be opened.
    int openPeer() const {
        int fd = open(peer.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
        }
        return fd;
    }

    const std::string device;
    const std::string peer;

  private:
    pid_t pid_ = -1;
};

}  // namespace termcmd::test
