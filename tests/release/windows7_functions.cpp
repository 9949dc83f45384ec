// The checked list of system functions the program may import. An entry is
// added only after checking that 64-bit Windows 7 SP1 exports it from that
// DLL: Wine exports nearly everything, so nothing else here would notice a
// function of Windows 8 or later, and the program would then not start on
// Windows 7 at all. API set DLLs (api-ms-win-*) are for the same reason
// never listed: Windows 7 lacks most of them.
#include "tests/release/windows7_functions.h"

#include <algorithm>
#include <array>

namespace {

using namespace std::string_view_literals;

// One entry a line, each a deliberate one.
// clang-format off
// Present since the first Windows NT unless noted.
constexpr std::array kKernel32 = {
    "AddVectoredExceptionHandler"sv,  // XP
    "AssignProcessToJobObject"sv,  // 2000
    "CloseHandle"sv,
    "CreateEventA"sv,
    "CreateEventW"sv,
    "CreateFileMappingW"sv,
    "CreateFileW"sv,
    "CreateJobObjectW"sv,  // 2000
    "CreatePipe"sv,
    "CreateProcessW"sv,
    "CreateSemaphoreA"sv,
    "DeleteCriticalSection"sv,
    "DeleteProcThreadAttributeList"sv,  // Vista
    "DuplicateHandle"sv,
    "EnterCriticalSection"sv,
    "FileTimeToLocalFileTime"sv,
    "FileTimeToSystemTime"sv,
    "FormatMessageA"sv,
    "GetCurrentProcess"sv,
    "GetCurrentProcessId"sv,
    "GetCurrentThread"sv,
    "GetCurrentThreadId"sv,
    "GetCommandLineW"sv,
    "GetComputerNameW"sv,
    "GetExitCodeProcess"sv,
    "GetFileSizeEx"sv,  // 2000
    "GetFullPathNameW"sv,
    "GetHandleInformation"sv,  // NT 3.51
    "GetLastError"sv,
    "GetLocalTime"sv,
    "GetModuleFileNameW"sv,
    "GetModuleHandleA"sv,
    "GetModuleHandleW"sv,
    "GetProcAddress"sv,
    "GetProcessAffinityMask"sv,
    "GetProcessTimes"sv,  // NT 3.5
    "GetStartupInfoW"sv,
    "GetSystemTimeAsFileTime"sv,
    "GetSystemTimeAdjustment"sv,  // NT 3.5
    "GetThreadContext"sv,
    "GetThreadPriority"sv,
    "GetThreadTimes"sv,  // NT 3.5
    "GetTickCount64"sv,  // Vista
    "InitializeCriticalSection"sv,
    "InitializeProcThreadAttributeList"sv,  // Vista
    "IsDBCSLeadByteEx"sv,   // 2000
    "IsDebuggerPresent"sv,  // NT 4
    "LeaveCriticalSection"sv,
    "LoadLibraryW"sv,
    "LocalFree"sv,
    "LockFileEx"sv,
    "MapViewOfFile"sv,
    "MultiByteToWideChar"sv,
    "OpenProcess"sv,
    "OutputDebugStringA"sv,
    "PeekNamedPipe"sv,
    "QueryPerformanceCounter"sv,
    "QueryPerformanceFrequency"sv,
    "RaiseException"sv,
    "ReadFile"sv,
    "ReleaseSemaphore"sv,
    "RemoveVectoredExceptionHandler"sv,  // XP
    "ResetEvent"sv,
    "ResumeThread"sv,
    // Unwinding exports of every 64-bit kernel32 (XP x64 on), some
    // forwarded to ntdll.
    "RtlCaptureContext"sv,
    "RtlLookupFunctionEntry"sv,
    "RtlUnwindEx"sv,
    "RtlVirtualUnwind"sv,
    "SetCurrentDirectoryW"sv,
    "SetEvent"sv,
    "SetFilePointerEx"sv,  // 2000
    "SetHandleInformation"sv,  // NT 3.51
    "SetLastError"sv,
    "SetProcessAffinityMask"sv,
    "SetSystemTime"sv,
    "SetThreadContext"sv,
    "SetThreadPriority"sv,
    "SetUnhandledExceptionFilter"sv,
    "Sleep"sv,
    "SuspendThread"sv,
    "TerminateJobObject"sv,  // 2000
    "TerminateProcess"sv,
    "TlsAlloc"sv,
    "TlsGetValue"sv,
    "TlsSetValue"sv,
    "TryEnterCriticalSection"sv,  // NT 4
    "UnlockFileEx"sv,
    "UnmapViewOfFile"sv,
    "UpdateProcThreadAttribute"sv,  // Vista
    "VirtualProtect"sv,
    "VirtualQuery"sv,
    "WaitForMultipleObjects"sv,
    "WaitForSingleObject"sv,
    "WideCharToMultiByte"sv,
    "WriteFile"sv,
    "__C_specific_handler"sv,  // 64-bit kernel32 only, forwarded to ntdll
};

// The system's C runtime as Windows 7 ships it (msvcrt 7.0); the static
// C++ runtime and the start-up code import these.
constexpr std::array kMsvcrt = {
    "___lc_codepage_func"sv,  // XP
    "___mb_cur_max_func"sv,   // XP
    "__iob_func"sv,
    "__set_app_type"sv,
    "__setusermatherr"sv,
    "__wgetmainargs"sv,
    "__winitenv"sv,
    "_amsg_exit"sv,
    "_beginthreadex"sv,
    "_cexit"sv,
    "_close"sv,
    "_commode"sv,
    "_endthreadex"sv,
    "_errno"sv,
    "_fmode"sv,
    "_initterm"sv,
    "_onexit"sv,
    "_read"sv,
    "_setjmp"sv,
    "_strdup"sv,
    "_ultoa"sv,
    "_wcmdln"sv,
    "abort"sv,
    "calloc"sv,
    "exit"sv,
    "fprintf"sv,
    "fputc"sv,
    "fputs"sv,
    "free"sv,
    "fwrite"sv,
    "localeconv"sv,
    "longjmp"sv,
    "malloc"sv,
    "memchr"sv,
    "memcmp"sv,
    "memcpy"sv,
    "memmove"sv,
    "memset"sv,
    "printf"sv,
    "realloc"sv,
    "signal"sv,
    "strcmp"sv,
    "strerror"sv,
    "strlen"sv,
    "strncmp"sv,
    "vfprintf"sv,
    "wcslen"sv,
};

constexpr std::array kUser32 = {
    "CallNextHookEx"sv,
    "CreateWindowExW"sv,
    "DefWindowProcW"sv,
    "DestroyWindow"sv,
    "DispatchMessageW"sv,
    "GetAncestor"sv,  // 2000
    "GetClassInfoExW"sv,
    "GetClassNameW"sv,
    "GetDC"sv,
    "GetFocus"sv,
    "GetKeyState"sv,
    "GetKeyboardState"sv,
    "GetMessageW"sv,
    "GetQueueStatus"sv,
    "GetSysColor"sv,
    "GetSysColorBrush"sv,
    "GetSystemMetrics"sv,
    "GetWindowLongPtrW"sv,  // a real export in 64-bit user32 (XP x64 on)
    "GetWindowTextLengthW"sv,
    "GetWindowTextW"sv,
    "IsChild"sv,
    "IsWindow"sv,
    "KillTimer"sv,
    "LoadCursorW"sv,
    "LoadImageW"sv,
    "MessageBoxW"sv,
    "MsgWaitForMultipleObjectsEx"sv,  // 2000, with MWMO_INPUTAVAILABLE
    "PeekMessageW"sv,  // its PM_QS_* kinds of message: 2000
    "PostMessageW"sv,
    "PostQuitMessage"sv,
    "RedrawWindow"sv,
    "RegisterClassExW"sv,
    "ReleaseDC"sv,
    "SendMessageW"sv,
    "SetFocus"sv,
    "SetForegroundWindow"sv,
    "SetKeyboardState"sv,
    "SetTimer"sv,
    "SetWindowLongPtrW"sv,  // as GetWindowLongPtrW
    "SetWindowPos"sv,
    "SetWindowTextW"sv,
    "SetWindowsHookExW"sv,
    "ShowWindow"sv,
    "ShutdownBlockReasonCreate"sv,   // Vista
    "ShutdownBlockReasonDestroy"sv,  // Vista
    "TranslateMessage"sv,
    "UnhookWindowsHookEx"sv,
    "WaitForInputIdle"sv,
};

constexpr std::array kGdi32 = {
    "GetStockObject"sv,
    "GetTextMetricsW"sv,
    "SelectObject"sv,
    "SetBkColor"sv,
    "SetTextColor"sv,
};

constexpr std::array kShell32 = {
    "CommandLineToArgvW"sv,       // 2000
    "SHGetSpecialFolderPathW"sv,  // shell32 4.71 (2000)
};

// Windows Sockets 1.1 and 2.
constexpr std::array kWs2_32 = {
    "WSAAsyncSelect"sv,
    "WSACleanup"sv,
    "WSAEventSelect"sv,
    "WSAGetLastError"sv,
    "WSAPoll"sv,  // Vista
    "WSASocketW"sv,  // 2000; WSA_FLAG_NO_HANDLE_INHERIT from 7 SP1
    "WSAStartup"sv,
    "__WSAFDIsSet"sv,  // what FD_ISSET calls
    "accept"sv,
    "bind"sv,
    "closesocket"sv,
    "connect"sv,
    "freeaddrinfo"sv,  // XP
    "getaddrinfo"sv,  // XP
    "getpeername"sv,
    "getsockname"sv,
    "getsockopt"sv,
    "htonl"sv,
    "htons"sv,
    "inet_ntoa"sv,
    "ioctlsocket"sv,
    "listen"sv,
    "ntohl"sv,
    "ntohs"sv,
    "recv"sv,
    "select"sv,
    "send"sv,
    "sendto"sv,
    "setsockopt"sv,
    "shutdown"sv,
    "socket"sv,
};

// IP Helper.
constexpr std::array kIphlpapi = {
    "GetAdaptersAddresses"sv,  // XP
};

constexpr std::array kWindows7 = {
    SystemDll{"KERNEL32.dll", kKernel32},
    SystemDll{"msvcrt.dll", kMsvcrt},
    SystemDll{"USER32.dll", kUser32},
    SystemDll{"GDI32.dll", kGdi32},
    SystemDll{"SHELL32.dll", kShell32},
    SystemDll{"WS2_32.dll", kWs2_32},
    SystemDll{"IPHLPAPI.DLL", kIphlpapi},
};
// clang-format on

bool SameDllName(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::span<const SystemDll> Windows7Functions()
{
    return kWindows7;
}

std::vector<std::string> ImportsOutside(std::span<const SystemDll> list, std::span<const PeImport> imports)
{
    std::vector<std::string> outside;
    for (const PeImport& import : imports) {
        const auto dll =
            std::ranges::find_if(list, [&](const SystemDll& d) { return SameDllName(d.name, import.dll); });
        const bool listed =
            dll != list.end() && std::ranges::find(dll->functions, import.function) != dll->functions.end();
        if (!listed) outside.push_back(import.dll + "!" + import.function);
    }
    return outside;
}
