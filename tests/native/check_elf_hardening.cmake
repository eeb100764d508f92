# Fails unless the ELF shared object LIBRARY (the POSIX Waymark.dll) is
# hardened as the build means it to be, read from `readelf`:
#   - no executable stack (a GNU_STACK program header without E);
#   - full RELRO (a GNU_RELRO segment, and BIND_NOW so that it covers the
#     resolved function pointers);
#   - position-independent code (a shared object without text relocations);
#   - the stack protector in its code (__stack_chk_fail imported).
#   cmake -DREADELF=readelf -DLIBRARY=Waymark.dll -P check_elf_hardening.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${READELF} -W --file-header --program-headers --dynamic --dyn-syms ${LIBRARY}
                OUTPUT_VARIABLE elf RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${LIBRARY}")
endif()
set(failures "")
if(NOT elf MATCHES "\n  Type: +DYN ")
    list(APPEND failures "not a shared object (ELF type DYN)")
endif()
if(NOT elf MATCHES "\n  GNU_STACK [^\n]* RW  ")
    list(APPEND failures "its stack is executable, or it has no GNU_STACK header")
endif()
if(NOT elf MATCHES "\n  GNU_RELRO ")
    list(APPEND failures "no GNU_RELRO segment")
endif()
if(NOT elf MATCHES "\\(FLAGS\\) +[^\n]*BIND_NOW" AND NOT elf MATCHES "\\(FLAGS_1\\) +Flags: [^\n]*NOW")
    list(APPEND failures "relocations are resolved lazily (no BIND_NOW): RELRO is partial")
endif()
if(elf MATCHES "\\(TEXTREL\\)" OR elf MATCHES "\\(FLAGS\\) +[^\n]*TEXTREL")
    list(APPEND failures "text relocations: code that is not position-independent")
endif()
if(NOT elf MATCHES " UND __stack_chk_fail")
    list(APPEND failures "no stack protector (__stack_chk_fail is not imported)")
endif()
if(failures)
    list(JOIN failures "\n  " message)
    message(FATAL_ERROR "${LIBRARY}:\n  ${message}")
endif()
message(STATUS "${LIBRARY}: no executable stack, full RELRO, no text relocations, stack protector")
