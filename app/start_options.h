// Start options: what the command line and an options file ask of a run,
// read from one table of option forms, and the texts of the help and of a
// problem, made from the same table.
#pragma once

#include "form/dial_form.h"
#include "ipv4/ipv4_text.h"
#include "pool/redis_url.h"
#include "text/text_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct StartOptions {
    // Start texts given for EntryName, UserName and Password, in TextCodePage.
    std::vector<std::pair<FormField, AnsiText>> startTexts;
    // Run Connect once, as its button does, when the window is shown.
    bool connect = false;
    // Where each task's line goes, as given.
    std::optional<std::u16string> logFile;
    bool help = false;
    // Where the status answer is served; none without --status.
    std::optional<Ipv4Endpoint> status = {};
    // The one local address the trigger listens on; every one without it.
    std::optional<AddressV4> listen = {};
    // The addresses whose connections the trigger takes; anyone's without it.
    std::optional<std::vector<Ipv4Range>> allow = {};
    // Seconds between two looks at the line; no looks without it.
    std::optional<std::uint32_t> keepUpSeconds = {};
    // How many more times a Reconnect may dial for a new address; none
    // without --new-address.
    std::optional<std::uint32_t> newAddressTries = {};
    // The pool's Redis; no pool without --redis.
    std::optional<RedisUrl> redis = {};
    // The port of the proxy on this server: written into the pool, and
    // served on /proxy.
    std::optional<std::uint16_t> proxyPort = {};
    // USER:PASSWORD of the proxy, in UTF-8.
    std::optional<std::string> proxyLogin = {};
    // The pool's hash and this server's field in it, in UTF-8; the defaults
    // (adsl, the computer's name) without them.
    std::optional<std::string> redisKey = {};
    std::optional<std::string> serverName = {};
    // Seconds between taking the entry out and the hang-up.
    std::optional<std::uint32_t> drainSeconds = {};
};

// The longest --drain: a minute.
inline constexpr std::uint32_t kLongestDrainSeconds = 60;

// The most --new-address: ten more dials.
inline constexpr std::uint32_t kMostNewAddressTries = 10;

// The longest --keep-up: a look a day.
inline constexpr std::uint32_t kLongestKeepUpSeconds = 86400;

enum class OptionProblemKind {
    UnknownOption,
    MissingValue,
    GivenTwice,
    TakesNoValue,
    NotInCodePage,
    LogFileNotOpened,
    // A value that is not of the option's form (an address, a number).
    BadValue,
    // A value of the option's form that can never work: an address no peer
    // or socket can have, or the trigger's own port.
    NeverWorks,
    // The options file could not be read; the subject is its path.
    OptionsFileNotRead,
    // The options file is larger than kLargestOptionsFile; the subject is
    // its path.
    OptionsFileTooLarge,
    // A line of the options file that is not UTF-8 text.
    NotUtf8,
    // An "@" inside the options file: one file does not name another.
    OptionsFileInOptionsFile,
    // A rediss:// URL: the program does not speak TLS.
    TlsNotSupported,
    // An option that does nothing without another; the subject names both.
    NeedsAnother,
};

struct OptionProblem {
    OptionProblemKind kind;
    // The option as it was written, or the log file's path, or for
    // BadValue and NeverWorks the option's name, a blank and the value (a
    // password or login in it hidden).
    std::u16string subject;
    // For NotInCodePage: the first character that the code page lacks.
    char32_t character = 0;
    // For a problem on a line of the options file: the file's path and the
    // line's number, counted from 1; empty and 0 for the command line.
    std::u16string file = {};
    std::size_t line = 0;

    bool operator==(const OptionProblem&) const = default;
};

struct ParsedStartOptions {
    StartOptions options;
    // The first problem found; the options are not to be used then.
    std::optional<OptionProblem> problem;
};

// The largest options file read, in bytes.
inline constexpr std::size_t kLargestOptionsFile = 64 * 1024;

// What reading an options file gave.
struct OptionsFileContent {
    // The file's full path, as a problem names it.
    std::u16string path;
    // Its bytes: at most kLargestOptionsFile + 1, so that a larger file is
    // known as one.
    std::string bytes;
    // The system's error when it could not be read; 0 when it was.
    std::uint32_t error = 0;
};

// Reads the options file named after "@" on the command line.
using OptionsFileReader = std::function<OptionsFileContent(std::u16string_view given)>;

// The arguments after the program's own name. Those that do not begin with
// "--" or "@" are ignored. A value follows its option as the next argument,
// whatever it begins with, or after "=" in the same one. One argument "@FILE"
// reads more options from FILE, one a line: "--name value", the value being
// everything after the name and one blank (or "="), taken whole; blank lines
// and lines that begin with "#" are skipped; UTF-8, with or without a byte
// order mark, lines ended by CRLF or LF. An option given both in the file
// and on the command line takes the command line's value.
ParsedStartOptions ParseStartOptions(std::span<const std::u16string> arguments,
                                     const OptionsFileReader& readOptionsFile = {});

// Every option with what it does, in Chinese and in English.
std::u16string StartOptionsHelpText();
// The problem in both languages, where it was found, and where the options
// are described: short enough for a box on any screen.
std::u16string StartOptionsProblemText(const OptionProblem& problem);

// Puts the given start texts into their fields.
void ApplyStartTexts(DialForm& form, const StartOptions& options);
