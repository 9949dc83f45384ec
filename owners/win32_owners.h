// Owners for Win32 handles, sockets and the Winsock session: movable, not
// copyable, and closed on destruction, so every early return is leak-free by
// construction.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <utility>

// An owned value of type T released by Close(value) unless it equals Invalid.
template <typename T, typename Traits>
class UniqueOwner {
public:
    UniqueOwner() noexcept = default;
    explicit UniqueOwner(T value) noexcept : value_(value) {}
    UniqueOwner(UniqueOwner&& other) noexcept : value_(other.Detach()) {}
    UniqueOwner& operator=(UniqueOwner&& other) noexcept
    {
        if (this != &other) Attach(other.Detach());
        return *this;
    }
    UniqueOwner(const UniqueOwner&) = delete;
    UniqueOwner& operator=(const UniqueOwner&) = delete;
    ~UniqueOwner() { Reset(); }

    T Get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::Invalid(); }

    // Takes ownership of value, releasing what was held before.
    void Attach(T value) noexcept
    {
        Reset();
        value_ = value;
    }
    // Gives up ownership without releasing.
    T Detach() noexcept { return std::exchange(value_, Traits::Invalid()); }
    void Reset() noexcept
    {
        if (value_ != Traits::Invalid()) Traits::Close(std::exchange(value_, Traits::Invalid()));
    }
    // For out-parameters of platform calls: releases, then exposes the slot.
    T* Receive() noexcept
    {
        Reset();
        return &value_;
    }

private:
    T value_ = Traits::Invalid();
};

struct HandleTraits {
    static HANDLE Invalid() noexcept { return nullptr; }
    static void Close(HANDLE handle) noexcept { CloseHandle(handle); }
};
// Handles that report failure as INVALID_HANDLE_VALUE (CreateFileW) are
// normalised to null by the caller before they are owned.
using UniqueHandle = UniqueOwner<HANDLE, HandleTraits>;

// Memory the system allocated for its caller to free with LocalFree
// (CommandLineToArgvW's array).
struct LocalMemoryTraits {
    static HLOCAL Invalid() noexcept { return nullptr; }
    static void Close(HLOCAL memory) noexcept { LocalFree(memory); }
};
using UniqueLocalMemory = UniqueOwner<HLOCAL, LocalMemoryTraits>;

struct SocketTraits {
    static SOCKET Invalid() noexcept { return INVALID_SOCKET; }
    static void Close(SOCKET socket) noexcept { closesocket(socket); }
};
using UniqueSocket = UniqueOwner<SOCKET, SocketTraits>;

// One started Winsock library; stopped again on destruction if it started.
class WinsockSession {
public:
    explicit WinsockSession(WORD version) noexcept
    {
        WSADATA data;
        ready_ = WSAStartup(version, &data) == 0;
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    ~WinsockSession()
    {
        if (ready_) WSACleanup();
    }
    bool Ready() const noexcept { return ready_; }

private:
    bool ready_ = false;
};

// A view of a file mapping, unmapped on destruction.
struct MappedViewTraits {
    static void* Invalid() noexcept { return nullptr; }
    static void Close(void* view) noexcept { UnmapViewOfFile(view); }
};
using UniqueMappedView = UniqueOwner<void*, MappedViewTraits>;
