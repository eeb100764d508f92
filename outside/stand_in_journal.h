// The one line writer of the stand-in outside libraries: each call they
// receive becomes one JSON object on one line of the journal named by the
// environment variable names::kJournalVariable (include/waymark/shared_names.h).
//
// Values are built as JSON text. A null text is `null`; a text that is not
// valid UTF-8 (or UTF-16) still gives valid JSON, each bad byte (or lone
// surrogate) becoming U+FFFD. Keys keep the order in which they are added.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#if defined(_WIN32)
#define WAYMARK_STAND_IN_EXPORT __declspec(dllexport)
#else
#define WAYMARK_STAND_IN_EXPORT __attribute__((visibility("default")))
#endif

namespace waymark::stand_in {

std::string jsonText(const char* utf8);
std::string jsonText(const char16_t* utf16);
std::string jsonNumber(int64_t number);
// A handle, window or other pointer-sized value, as an unsigned number (0 for
// null).
std::string jsonHandle(const void* handle);
std::string jsonBoolean(bool value);
std::string jsonArray(std::initializer_list<std::string> values);

// Whether the journal is on: the variable set and not empty, as it is at
// this call (environment.h says how that is known without a look-up). The entry points called on every report ask it first, so that with
// the journal off such a call builds no line at all.
bool enabled();

// Closes the journal file; the next line opens it again. Called when the
// library is unloaded.
void closeJournal() noexcept;

// {"lib":LIB,"fn":FN, ...fields}
class Line {
public:
    Line(const char* lib, const char* fn);
    // Adds a field whose value is JSON text made by the functions above.
    Line& field(const char* key, const std::string& value);
    // The object followed by a newline.
    std::string text() const;
    // Appends text() to the journal with one write on an O_APPEND descriptor,
    // so that lines of several writers interleave whole and a crash loses no
    // earlier line. The journal stays open from the first line on (until
    // closeJournal()). Does nothing when the variable is unset or empty. A
    // write cut short is trimmed back, so no partial line stays; a line that
    // cannot be written is lost and noted in the environment
    // (names::kJournalFailedVariable) for the host to report, a line that
    // finds no memory to be made in too.
    void append() const noexcept;

private:
    std::string body_;
};

// Records the load and the unload of a stand-in: one static instance per
// library, made when the library is loaded and destroyed when it is unloaded.
// Neither may throw (nothing catches there), and the destructor allocates
// nothing: the unload line is made with the load line. Without the memory
// for them, the lines are lost and noted as append() notes them.
class LoadRecorder {
public:
    explicit LoadRecorder(const char* lib) noexcept;
    // Writes the unload line made at load, then closes the journal.
    ~LoadRecorder();
    LoadRecorder(const LoadRecorder&) = delete;
    LoadRecorder& operator=(const LoadRecorder&) = delete;

private:
    std::string unload_;
};

}  // namespace waymark::stand_in
