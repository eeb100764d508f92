#include "parted_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "journal_file.h"


namespace waymark::journal {

namespace {

// How much of the file counting reads at a time: little enough to be
// counted from the processor's cache as it arrives.
constexpr std::size_t kScanBytes = std::size_t{128} << 10;

// The newlines in `size` bytes, a word at a time: the high bit of each byte
// of `t` is set where the byte is not a newline.
std::size_t countNewlines(const char* bytes, std::size_t size) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    std::size_t count = 0, i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        const std::uint64_t x = word ^ (kOnes * '\n');
        const std::uint64_t t = ((x & ~kHigh) + ~kHigh) | x;
        count += static_cast<std::size_t>(std::popcount(~t & kHigh));
    }
    for (; i < size; ++i) count += bytes[i] == '\n';
    return count;
}

// A file open for reading, closed with its scope.
class InputFile {
public:
    explicit InputFile(const std::string& path) : fd_(openForReading(path.c_str())) {}
    ~InputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    bool isOpen() const { return fd_ >= 0; }

    // Reads up to `size` bytes at `offset`; the bytes read, 0 at the end, -1
    // on a failure.
    long long readAt(std::uint64_t offset, char* into, std::size_t size) {
#if defined(_WIN32)
        if (!seekTo(fd_, offset)) return -1;
        while (true) {
            const auto got = ::read(fd_, into, static_cast<unsigned>(size));
            if (got >= 0 || errno != EINTR) return got;
        }
#else
        while (true) {
            const auto got = ::pread(fd_, into, size, static_cast<off_t>(offset));
            if (got >= 0 || errno != EINTR) return got;
        }
#endif
    }

private:
    int fd_;
};

// The offset just past the first newline at or after `from`, or `size`
// when there is none before the end; nullopt when the file cannot be read.
std::optional<std::uint64_t> lineEndFrom(InputFile& file, std::uint64_t from, std::uint64_t size, std::vector<char>& scratch) {
    while (from < size) {
        const auto got = file.readAt(from, scratch.data(), static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), size - from)));
        if (got < 0) return std::nullopt;
        if (got == 0) return size;
        const auto* start = scratch.data();
        const auto* newline = std::find(start, start + got, '\n');
        if (newline != start + got) return from + static_cast<std::uint64_t>(newline - start) + 1;
        from += static_cast<std::uint64_t>(got);
    }
    return size;
}

}  // namespace

unsigned usableThreads() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<std::vector<Reader::Part>> cutParts(const std::string& path, unsigned threads) {
    if (threads < 2 || path == kStandardInput) return std::nullopt;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    InputFile file(path);
    if (!file.isOpen()) return std::nullopt;

    // Each cut just past the first newline at or after its even share.
    const std::uint64_t wanted =
        std::max<std::uint64_t>(std::uint64_t{threads} * kPartsPerThread, (size + kPartBytes - 1) / kPartBytes);
    std::vector<char> scratch(std::size_t{64} << 10);
    std::vector<Reader::Part> parts;
    std::uint64_t begin = 0;
    for (std::uint64_t i = 1; i <= wanted && begin < size; ++i) {
        std::uint64_t cut = size;
        if (i < wanted) {
            const std::uint64_t share = size / wanted * i + size % wanted * i / wanted;
            if (share <= begin) continue;
            const auto found = lineEndFrom(file, share - 1, size, scratch);
            if (!found) return std::nullopt;
            cut = *found;
        }
        parts.push_back({begin, cut, 0, parts.empty()});
        begin = cut;
    }
    if (parts.size() < 2) return std::nullopt;
    return parts;
}

std::optional<std::size_t> countLines(const std::string& path, const Reader::Part& part) {
    InputFile file(path);
    if (!file.isOpen()) return std::nullopt;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kScanBytes);
    std::size_t count = 0;
    for (std::uint64_t at = part.begin; at < part.end;) {
        const auto got =
            file.readAt(at, buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kScanBytes, part.end - at)));
        if (got <= 0) return std::nullopt;
        count += countNewlines(buffer.get(), static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
    }
    return count;
}

std::optional<std::vector<Reader::Part>> planParts(const std::string& path, unsigned threads) {
    auto parts = cutParts(path, threads);
    if (!parts) return std::nullopt;
    detail::PartNumbering numbering(parts->size());
    bool readable = true;
    runInOrder(
        parts->size(), threads, [&](std::size_t i) { static_cast<void>(numbering.count(path, (*parts)[i], i)); },
        [&](std::size_t i) {
            const auto before = numbering.count(path, (*parts)[i], i);  // counted: only waits
            if (!before) return readable = false;
            (*parts)[i].linesBefore = *before;
            return true;
        });
    // A file that cannot be read now is the one-thread reading's to report.
    if (!readable) return std::nullopt;
    return parts;
}

bool runInOrder(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
                const std::function<bool(std::size_t)>& merge) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> done(count, 0);
    std::size_t next = 0, merged = 0;
    bool stop = false;
    std::exception_ptr failure;
    // Parts read ahead of the merging wait with their partials: a few a
    // thread keep every thread busy while bounding their memory.
    const std::size_t ahead = std::size_t{std::max(1u, threads)} * 2;

    const auto worker = [&] {
        while (true) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || next >= count || next < merged + ahead; });
                if (stop || next >= count) return;
                i = next++;
            }
            try {
                work(i);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
                stop = true;
                changed.notify_all();
                return;
            }
            {
                std::lock_guard lock(mutex);
                done[i] = 1;
            }
            changed.notify_all();
        }
    };

    std::vector<std::thread> pool;
    const std::size_t wantedThreads = std::min<std::size_t>(std::max(1u, threads), count);
    for (std::size_t t = 0; t < wantedThreads; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (...) {
            break;  // as many threads as the system (or its memory) gives
        }
    }

    bool whole = true;
    for (std::size_t i = 0; i < count && whole; ++i) {
        if (pool.empty()) {
            work(i);  // no thread at all: the work is this thread's
        } else {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return done[i] || failure; });
            if (failure) break;
        }
        try {
            whole = merge(i);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            whole = false;
        }
        {
            std::lock_guard lock(mutex);
            merged = i + 1;
            if (!whole) stop = true;
        }
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    for (std::thread& thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);
    return whole;
}

namespace detail {

std::optional<std::size_t> PartNumbering::count(const std::string& path, const Reader::Part& part, std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!taken_[index]) {
        taken_[index] = 1;
        lock.unlock();
        std::optional<std::size_t> lines;
        try {
            lines = countLines(path, part);
        } catch (...) {
            lock.lock();
            failed_ = true;
            changed_.notify_all();
            throw;
        }
        lock.lock();
        if (!lines) failed_ = true;
        lines_[index] = lines.value_or(0);
        counted_[index] = 1;
        // The parts counted from the start on have their numbers.
        while (numbered_ < lines_.size() && counted_[numbered_]) {
            if (numbered_ + 1 < before_.size()) before_[numbered_ + 1] = before_[numbered_] + lines_[numbered_];
            ++numbered_;
        }
        changed_.notify_all();
    }
    // Every part before this one was taken before it, and is counted by
    // whoever took it without waiting for another.
    changed_.wait(lock, [&] { return failed_ || numbered_ > index; });
    if (failed_) return std::nullopt;
    return before_[index];
}

PartedEnding::Step PartedEnding::take(std::size_t index, PartOutcome& outcome, PartedEnd& end) {
    if (outcome.unnumbered) return Step::GiveUp;  // a part could not be counted: the one thread says why
    // The file's first line that is not blank decides whether it is a
    // journal at all, which only the first part was told to judge.
    if (index == 0 && parts_ > 1 && !outcome.stopped && outcome.records == 0 && outcome.skipped == 0) {
        return Step::GiveUp;
    }
    // Each part names its first skipped lines; the file names its first.
    for (std::string& warning : outcome.warnings) {
        if (end.warnings.size() >= kWarningsNamed) break;
        end.warnings.push_back(std::move(warning));
    }
    end.skipped += outcome.skipped;
    end.records += outcome.records;
    end.lines = outcome.lines;
    outcome.warnings.clear();
    if (!outcome.stopped) return Step::GoOn;
    end.stopped = true;
    end.error = outcome.error;
    return Step::Stop;
}

void PartedEnding::finish(PartedEnd& end) const {
    if (end.skipped > kWarningsNamed) end.warnings.push_back(Reader::skippedInAll(name_, end.skipped));
    if (!end.stopped && end.records == 0) end.error = Reader::noRecord(name_, end.skipped);
}

}  // namespace detail

}  // namespace waymark::journal
