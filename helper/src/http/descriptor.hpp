#pragma once
// Writing to a descriptor without tying up a thread: bytes wait, on the I/O threads,
// until the descriptor accepts them. The terminal writes the page's keystrokes this way,
// so a shell that stops reading never blocks a worker.
#include <functional>
#include <memory>
#include <string>

namespace http {

class DescriptorWriter {
public:
    // Takes ownership of fd (made non-blocking); it is closed by close() or with the writer.
    // Nothing (and fd closed) when the descriptor cannot be watched.
    static std::shared_ptr<DescriptorWriter> make(int fd);
    virtual ~DescriptorWriter() = default;
    // Writes all the bytes after those queued before them; `done` gets true once they are
    // written, false when writing failed or the writer was closed first. `done` runs on an
    // I/O thread and must not block. Callable from any thread.
    virtual void write(std::string bytes, std::function<void(bool ok)> done) = 0;
    // Fails what is queued and closes the descriptor. Callable from any thread.
    virtual void close() = 0;
};

}  // namespace http
