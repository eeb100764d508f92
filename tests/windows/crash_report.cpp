// A crash reporter in miniature, for the test that symbolises a crash in the
// shipped library: it loads Waymark.dll, calls its export without a Lua state
// and, when the host's libraries fault on that state, prints the stack as a
// crash report gives it, one frame a line: "frame N: MODULE+0xOFFSET", the
// offset from the module's base. Frame 0 is the faulting instruction; every
// other frame is its call, the return address less one.
//   crash_report WAYMARK_DLL
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

void printFrame(int index, DWORD64 address) {
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = L"?";
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(address), &module))
        GetModuleFileNameW(module, path, MAX_PATH);
    const wchar_t* name = std::wcsrchr(path, L'\\');
    name = name != nullptr ? name + 1 : path;
    std::printf("frame %d: %ls+0x%llx\n", index, name,
                static_cast<unsigned long long>(address - reinterpret_cast<DWORD64>(module)));
}

// Walks the stack of the fault with the unwind tables of each module, prints
// it and ends the process: nothing is to run after a crash.
LONG WINAPI report(EXCEPTION_POINTERS* exception) {
    std::printf("exception 0x%08lx\n", exception->ExceptionRecord->ExceptionCode);
    CONTEXT context = *exception->ContextRecord;
    for (int frame = 0; frame < 16 && context.Rip != 0; ++frame) {
        printFrame(frame, frame == 0 ? context.Rip : context.Rip - 1);
        DWORD64 imageBase = 0;
        RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (function == nullptr) {
            // A leaf function: its return address is on top of the stack.
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += sizeof(DWORD64);
        } else {
            void* handlerData = nullptr;
            DWORD64 establisherFrame = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                             &establisherFrame, nullptr);
        }
    }
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: crash_report WAYMARK_DLL\n");
        return 2;
    }
    HMODULE toolkit = LoadLibraryA(argv[1]);
    auto entry = toolkit == nullptr ? nullptr
                                    : reinterpret_cast<int (*)(void*)>(reinterpret_cast<void (*)()>(
                                          GetProcAddress(toolkit, "private_load_QxWaymark")));
    if (entry == nullptr) {
        std::fprintf(stderr, "crash_report: cannot load private_load_QxWaymark from %s\n", argv[1]);
        return 2;
    }
    AddVectoredExceptionHandler(1, report);
    entry(nullptr);
    std::fprintf(stderr, "crash_report: no crash\n");
    return 1;
}
