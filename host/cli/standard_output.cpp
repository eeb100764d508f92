#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <streambuf>

namespace waymark::host::cli {

namespace {

// Unbuffered itself: every piece goes to stdout's own buffer at once, as
// the C++ library's stream synchronised with stdio does.
class StandardOutputBuffer : public std::streambuf {
public:
    int firstError() const { return error_; }
    void note() {
        if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    }

protected:
    int overflow(int c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        errno = 0;
        if (std::fputc(c, stdout) == EOF) {
            note();
            return traits_type::eof();
        }
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        errno = 0;
        const size_t written = std::fwrite(text, 1, static_cast<size_t>(size), stdout);
        if (written != static_cast<size_t>(size)) note();
        return static_cast<std::streamsize>(written);
    }
    int sync() override {
        errno = 0;
        if (std::fflush(stdout) == 0) return 0;
        note();
        return -1;
    }

private:
    int error_ = 0;
};

// Never destroyed: the C++ library flushes std::cout as the process exits,
// after the program's own statics are gone.
StandardOutputBuffer& buffer() {
    alignas(StandardOutputBuffer) static unsigned char storage[sizeof(StandardOutputBuffer)];
    static StandardOutputBuffer* const instance = new (storage) StandardOutputBuffer();
    return *instance;
}

}  // namespace

void keepStandardOutputFailures() { std::cout.rdbuf(&buffer()); }

std::string flushStandardOutput() {
    std::cout.flush();
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) buffer().note();
    if (buffer().firstError() == 0 && std::cout) return {};
    return std::strerror(buffer().firstError() != 0 ? buffer().firstError() : EIO);
}

}  // namespace waymark::host::cli
