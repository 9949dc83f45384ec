// Start options: what the command line asks of a run, read from one table of
// option forms, and the texts of the help and of a problem, made from the
// same table.
#pragma once

#include "form/dial_form.h"
#include "ipv4/ipv4_text.h"
#include "pool/redis_url.h"
#include "text/text_types.h"

#include <cstdint>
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

    bool operator==(const OptionProblem&) const = default;
};

struct ParsedStartOptions {
    StartOptions options;
    // The first problem found; the options are not to be used then.
    std::optional<OptionProblem> problem;
};

// The arguments after the program's own name. Those that do not begin with
// "--" are ignored. A value follows its option as the next argument, whatever
// it begins with, or after "=" in the same one.
ParsedStartOptions ParseStartOptions(std::span<const std::u16string> arguments);

// Every option with what it does, in Chinese and in English.
std::u16string StartOptionsHelpText();
// The problem in both languages, then the help.
std::u16string StartOptionsProblemText(const OptionProblem& problem);

// Puts the given start texts into their fields.
void ApplyStartTexts(DialForm& form, const StartOptions& options);
