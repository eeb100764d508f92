// How the host speaks, decided once for every layer (the runtime, the test
// runner, the journal commands, the report and the command-line front): a
// message is one line on standard error that starts "waymark-host: ", with
// every control character of its text escaped (file names, script errors
// and SQLite's texts come from outside and must not drive the terminal);
// and a command ends with one of three exit statuses.
#pragma once
#include <iosfwd>
#include <string_view>

namespace waymark::host {

// Exit statuses, the same for every command.
inline constexpr int kSucceeded = 0;
inline constexpr int kFoundSomething = 1;  // ran, and found what the command reports (a failed test, ...)
inline constexpr int kFailed = 2;          // bad input, usage errors included, or the job could not be done

// What starts every line the host writes on standard error.
inline constexpr std::string_view kMessagePrefix = "waymark-host: ";

// Says `text` in one line on `err` (standard error unless given).
void say(std::string_view text);
void say(std::ostream& err, std::string_view text);

// Says `text` as a warning: "waymark-host: warning: TEXT".
void warn(std::string_view text);
void warn(std::ostream& err, std::string_view text);

// Says `text` on standard error only when it is a terminal: a notice for a
// person who would otherwise think the command hangs (a wait for a lock),
// which a script reading standard error for its one line does not get.
void tellPerson(std::string_view text);

// Says what failed and why; returns kFailed.
int fail(std::string_view text);
int fail(std::ostream& err, std::string_view text);

// Says the fixed `text` (of at most 200 bytes, with no control character)
// with one write(2) and nothing else: for where nothing may allocate or throw
// (a signal handler, before main, a terminate handler).
void sayFixed(std::string_view text) noexcept;

// Says that memory ran out, as sayFixed does.
void sayOutOfMemory() noexcept;

}  // namespace waymark::host
