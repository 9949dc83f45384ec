// Looks at and drives the program's window from a test outside Wine, one
// command a run: the tests that give the program a network of its own run
// in a Wine session of their own, where this finds the one window that
// carries the program's caption. Prints UTF-8; exit status 0 on success.
//
//   program_probe shown TIMEOUT_MS        waits until the window is shown
//   program_probe fields                  the eight fields as one JSON object
//   program_probe click connect|disconnect|reconnect
//                                          clicks and returns once handled
//   program_probe set FIELD TEXT          replaces a field's text
//   program_probe close                   asks the window to close
//   program_probe click-close             clicks its close box (real input)
//   program_probe caption-then-close      clicks its caption, then its close
//                                          box (real input)
//   program_probe alt-f4                  presses Alt+F4 (real input)
//   program_probe query-end-session       sends a shutdown's question; prints
//                                          the answer (1 lets it go on)
//   program_probe end-session             sends the shutdown's end; prints the
//                                          milliseconds until it was answered
#include "app/form_layout.h"
#include "app/form_text_win32.h"
#include "tests/support/program_window.h"
#include "tests/support/real_input.h"
#include "tests/support/recording_form.h"
#include "tests/support/wide_utf8.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Every message waits at most this long: far beyond any task of the tests.
constexpr DWORD kAnswerTimeoutMs = 120000;

HWND FindProgramWindow()
{
    const std::wstring caption = WindowTextOf(kWindowCaption);
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, nullptr, caption.c_str()))) {
        if (IsWindowVisible(window)) return window;
    }
    return nullptr;
}

std::string JsonString(std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string json = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            json += "\\u00";
            json += kHex[byte >> 4];
            json += kHex[byte & 0xF];
        } else {
            json += c;
        }
    }
    return json + "\"";
}

bool FieldNamed(std::wstring_view name, FormField& field)
{
    for (int index = 0; index <= static_cast<int>(FormField::ResultText); ++index) {
        const std::string known = FieldName(static_cast<FormField>(index));
        if (std::wstring(known.begin(), known.end()) == name) {
            field = static_cast<FormField>(index);
            return true;
        }
    }
    return false;
}

void Print(const std::string& text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int Fields(HWND window)
{
    std::string json = "{";
    for (int index = 0; index <= static_cast<int>(FormField::ResultText); ++index) {
        const auto field = static_cast<FormField>(index);
        const std::optional<std::wstring> text = FieldTextOf(window, field, kAnswerTimeoutMs);
        if (!text) return 1;
        json += (index ? ", " : "") + JsonString(FieldName(field)) + ": " + JsonString(Utf8(*text));
    }
    Print(json + "}\n");
    return 0;
}

int Click(HWND window, std::wstring_view button)
{
    const FormItem item = button == L"connect"      ? FormItem::ConnectButton
                          : button == L"disconnect" ? FormItem::DisconnectButton
                          : button == L"reconnect"  ? FormItem::ReconnectButton
                                                    : FormItem::TriggerServer;
    return item != FormItem::TriggerServer && ClickButton(window, item, kAnswerTimeoutMs) ? 0 : 1;
}

int Set(HWND window, std::wstring_view name, const wchar_t* text)
{
    FormField field{};
    if (!FieldNamed(name, field)) return 2;
    return SetFieldText(window, field, text, kAnswerTimeoutMs) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 2;
    const std::wstring_view command = argv[1];
    if (command == L"shown" && argc == 3) {
        const ULONGLONG deadline = GetTickCount64() + std::wcstoul(argv[2], nullptr, 10);
        while (!FindProgramWindow()) {
            if (GetTickCount64() > deadline) return 1;
            Sleep(50);
        }
        return 0;
    }
    const HWND window = FindProgramWindow();
    if (!window) return 3;
    if (command == L"fields" && argc == 2) return Fields(window);
    if (command == L"click" && argc == 3) return Click(window, argv[2]);
    if (command == L"set" && argc == 4) return Set(window, argv[2], argv[3]);
    if (command == L"close" && argc == 2) return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    // A person's click on the close box: real input, to the window in front.
    if (command == L"click-close" && argc == 2) {
        if (!BringForward(window, kAnswerTimeoutMs)) return 1;
        ClickAt(CloseBoxOf(window));
        return 0;
    }
    // Input that reaches the queue before the close: a click on the caption,
    // or Alt, which goes down before F4.
    if (command == L"caption-then-close" && argc == 2) {
        if (!BringForward(window, kAnswerTimeoutMs)) return 1;
        ClickAt(CaptionOf(window));
        ClickAt(CloseBoxOf(window));
        return 0;
    }
    if (command == L"alt-f4" && argc == 2) {
        if (!BringForward(window, kAnswerTimeoutMs)) return 1;
        PressKeys({VK_MENU, VK_F4});
        return 0;
    }
    // What the system sends at a shutdown, as it sends it.
    if ((command == L"query-end-session" || command == L"end-session") && argc == 2) {
        const bool query = command == L"query-end-session";
        DWORD_PTR answer = 0;
        const ULONGLONG began = GetTickCount64();
        if (!SendMessageTimeoutW(window, query ? WM_QUERYENDSESSION : WM_ENDSESSION, query ? 0 : TRUE, 0, SMTO_NORMAL,
                                 kAnswerTimeoutMs, &answer)) {
            return 1;
        }
        Print(std::to_string(query ? answer : GetTickCount64() - began) + "\n");
        return 0;
    }
    return 2;
}
