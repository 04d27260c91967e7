#pragma once
// A descriptor joined to one WebSocket connection (the terminal's pseudo-terminal), served
// on the connection's own I/O thread without a thread of its own: what the descriptor gives
// goes to the page as binary messages, read only as fast as the page takes them, and what
// the page sends is written to it as the descriptor accepts it. Made by WsConn::pipe.
#include <functional>
#include <string>

namespace http {

class DescriptorPipe {
public:
    virtual ~DescriptorPipe() = default;
    // Writes the bytes after those queued before them; `done` runs on the connection's thread
    // with true once they are written, false when writing failed or the pipe was closed first.
    // Call on the connection's thread.
    virtual void write(std::string bytes, std::function<void(bool ok)> done) = 0;
    // Bytes queued by write and not yet taken by the descriptor. Call on the connection's thread.
    virtual size_t backlog() const = 0;
    // Stops reading, fails what is queued and closes the descriptor. Callable from any thread.
    virtual void close() = 0;
};

}  // namespace http
