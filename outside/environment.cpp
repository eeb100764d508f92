#include "environment.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "journal_writer.h"
#include "shared_names.h"

#if defined(__GLIBC__)
#include <unistd.h>  // environ
#endif

namespace waymark::stand_in {

namespace {

#if defined(__GLIBC__)
// The list as it was when the variable was last looked up. With GNU libc
// the list changes only through setenv, putenv and unsetenv, and a string
// that setenv made is never freed, so a string's address names its text:
//   - present: the entry still at its index means the same value (a new
//     value is a new string, a removal moves the later entries down);
//   - absent: a variable is added at the end of the list, so the same
//     list, as long as before and with the same last entry, has none added.
// A changed list (a new array, another length, another entry there) is read
// again, once.
struct Lookup {
    char** list = nullptr;
    bool looked = false;
    size_t index = 0;            // present: where its entry is
    const char* entry = nullptr;  // present: the entry, NAME=VALUE
    const char* value = nullptr;  // present and not empty: its value
    size_t count = 0;            // absent: the list's length
    const char* last = nullptr;   // absent: its last entry
};
// One for each name of the journal variable, in the order they are read.
Lookup journal[std::size(names::kJournalVariables)];

bool stillValid(const Lookup& lookup, char** list) {
    if (!lookup.looked || list != lookup.list || list == nullptr) return false;
    if (lookup.entry != nullptr) return list[lookup.index] == lookup.entry;
    return list[lookup.count] == nullptr && (lookup.count == 0 || list[lookup.count - 1] == lookup.last);
}

void lookUp(Lookup& lookup, char** list, const char* name) {
    const size_t length = std::strlen(name);
    lookup = Lookup{list, true};
    if (list == nullptr) return;
    size_t i = 0;
    for (; list[i] != nullptr; ++i) {
        const char* entry = list[i];
        if (std::strncmp(entry, name, length) == 0 && entry[length] == '=') {
            lookup.index = i;
            lookup.entry = entry;
            lookup.value = entry[length + 1] != '\0' ? entry + length + 1 : nullptr;
            return;
        }
    }
    lookup.count = i;
    lookup.last = i > 0 ? list[i - 1] : nullptr;
}
#endif

}  // namespace

const char* journalVariable() noexcept {
#if defined(__GLIBC__)
    char** list = environ;
    for (size_t i = 0; i < std::size(names::kJournalVariables); ++i) {
        if (!stillValid(journal[i], list)) lookUp(journal[i], list, names::kJournalVariables[i]);
        if (journal[i].value != nullptr) return journal[i].value;
    }
    return nullptr;
#else
    // Windows' C runtime frees the string a variable's new value replaces,
    // so an address there does not name a text: the variables are read at
    // each call.
    return journal::journalPathFromEnvironment();
#endif
}

}  // namespace waymark::stand_in
