// A console program for the command runner's tests that writes what a shell
// script cannot: a zero byte, megabytes, the two streams in quick turns, and
// output that goes on after the shell has ended.
//   output_writer zero         "before", a zero byte, "after"
//   output_writer long BYTES   BYTES bytes of LongOutputByte
//   output_writer turns COUNT  "out N\n" and "err N\n" to stdout and stderr in turn
//   output_writer hold FILE    "held\n", then keeps its output open until FILE
//                              exists (at most 30 s)
//   output_writer after EVENT FILE
//                              creates FILE once it waits for the named EVENT,
//                              and writes "late\n" the moment EVENT is set
//                              (at most 30 s)
//   output_writer await FILE   returns once FILE exists (at most 30 s)
//   output_writer ticks WRITING ENDED
//                              "tick\n" every 100 ms, creating WRITING after the
//                              first, until a write fails (then it creates
//                              ENDED) or ENDED exists (at most 60 s)
#include "tests/runner/output_pattern.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// False when a write failed.
bool Write(HANDLE to, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool Exists(const char* name)
{
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

// Polls for the file for at most 30 s.
void AwaitFile(const char* name)
{
    for (int poll = 0; poll < 1500 && !Exists(name); ++poll) Sleep(20);
}

void CreateMark(const char* name)
{
    const HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace

int main(int argc, char** argv)
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const std::size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;

    if (mode == "zero") {
        Write(out, std::string_view("before\0after", 12));
    } else if (mode == "long") {
        std::string block;
        for (std::size_t at = 0; at < count; ++at) {
            block += LongOutputByte(at);
            if (block.size() == 65536 || at + 1 == count) {
                Write(out, block);
                block.clear();
            }
        }
    } else if (mode == "turns") {
        for (std::size_t turn = 1; turn <= count; ++turn) {
            Write(out, "out " + std::to_string(turn) + "\n");
            Write(err, "err " + std::to_string(turn) + "\n");
        }
    } else if (mode == "hold" && argc > 2) {
        Write(out, "held\n");
        AwaitFile(argv[2]);
    } else if (mode == "after" && argc > 3) {
        const HANDLE told = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
        if (!told) {
            Write(out, "no event\n");
            return 3;
        }
        CreateMark(argv[3]);
        const bool set = WaitForSingleObject(told, 30000) == WAIT_OBJECT_0;
        Write(out, set ? "late\n" : "never told\n");
        CloseHandle(told);
    } else if (mode == "await" && argc > 2) {
        AwaitFile(argv[2]);
    } else if (mode == "ticks" && argc > 3) {
        const ULONGLONG end = GetTickCount64() + 60000;
        while (GetTickCount64() < end && !Exists(argv[3])) {
            if (!Write(out, "tick\n")) {
                CreateMark(argv[3]);
                break;
            }
            if (!Exists(argv[2])) CreateMark(argv[2]);
            Sleep(100);
        }
    } else {
        return 2;
    }
    return 0;
}
