// What the studio's session needs of the page's connection: the messages
// that came in, in order, and a way to send its own. The server implements
// it over WebSockets; tests implement it in memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace termsim {

struct StudioIncoming {
    enum class Kind { Opened, Message, Closed };
    Kind kind = Kind::Message;
    int connection = 0;  // a number the channel gives each page, never reused
    std::string text;    // Message: the frame's text as it came
};

class StudioChannel {
  public:
    virtual ~StudioChannel() = default;
    // Readable (for poll) while something waits to be taken.
    virtual int inboxFd() const = 0;
    // Cheap enough for every service call: true while something waits.
    virtual bool HasIncoming() const = 0;
    // Takes what waits, without blocking; the fd is no longer readable
    // when nothing is left.
    virtual std::vector<StudioIncoming> Take() = 0;
    // Queue a text frame for one page, or for every page open; never
    // blocks the caller. A connection that has closed is skipped.
    virtual void Send(int connection, std::string text) = 0;
    virtual void Broadcast(std::string text) = 0;
    virtual size_t connections() const = 0;
};

}  // namespace termsim
