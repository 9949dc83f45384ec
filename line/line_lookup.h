// Finds the dial-up line among the system's network adapters. A dialed
// phonebook entry shows up as an adapter whose name is the entry's name
// ("PPP adapter NAME" in ipconfig); the line is up when that adapter is up
// and has an IPv4 address.
#pragma once

#include "ipv4/ipv4_text.h"
#include "text/text_types.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct LineState {
    // An adapter of the entry's name exists, up or not.
    bool found = false;
    // It is up and has an IPv4 address.
    bool up = false;
    // Its first IPv4 address while up; 0 otherwise.
    AddressV4 address = 0;

    bool operator==(const LineState&) const = default;
};

// The line's address as text while it was seen up; whenNot otherwise (down,
// not found, not looked at).
std::string LineAddressText(const std::optional<LineState>& line, std::string_view whenNot);

// One adapter as the system lists it.
struct AdapterView {
    std::u16string name;
    bool operational = false;
    std::vector<AddressV4> addresses;
};

// The entry's name as the dialer receives it from the entry field: the
// first argument of the field's text as a program's C runtime splits it
// after the shells, so "Broadband Connection" in quotes names the adapter
// Broadband Connection, and an unquoted text with a blank only its first
// word. Blanks around it are dropped; the shells' other rules (^, %) are not
// applied.
std::u16string AdapterNameOfEntry(const AnsiText& entryField);

// The line among the adapters: the first whose name equals the given one,
// letters A to Z compared without regard to case, as entry names are.
LineState FindLine(std::span<const AdapterView> adapters, std::u16string_view adapterName);
