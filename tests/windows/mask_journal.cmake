# The two fields of a journal that are the machine's own, masked so that the
# journals of two builds (or two machines) can be compared byte for byte:
#   - argument 8 of CorvanePIPInitializeW, the module directory (a path of
#     the build directory, in each platform's form);
#   - the values of RealMemoryUsed, VirtualMemoryUsed and their Percent
#     keys, made from the host process's own resident and virtual size, which
#     differ from run to run already.
# mask_journal(TEXT OUT_VARIABLE) sets OUT_VARIABLE to TEXT with both masked.
function(mask_journal text out)
    # CMake's regular expressions know no {7}: seven arguments spelled out.
    string(REPEAT "[^,]*," 7 seven_arguments)
    string(REGEX REPLACE "(\"fn\":\"CorvanePIPInitializeW\",\"args\":\\[${seven_arguments})\"[^\"]*\""
           "\\1\"<module directory>\"" text "${text}")
    string(REGEX REPLACE "(\"key\":\"(Real|Virtual)MemoryUsed(Percent)?\",\"value\":)\"[^\"]*\""
           "\\1\"<process memory>\"" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
