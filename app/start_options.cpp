// The start options' table, their parser and the texts that list them.
#include "app/start_options.h"

#include "text/ascii_text.h"
#include "text/decimal_text.h"
#include "text/hidden_secret.h"
#include "text/text_conversions.h"
#include "trigger/listener_settings.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

namespace {

enum class OptionTarget {
    StartText,
    Connect,
    LogFile,
    Help,
    Status,
    Listen,
    Allow,
    KeepUp,
    NewAddress,
    Redis,
    ProxyPort,
    ProxyLogin,
    RedisKey,
    ServerName,
    Drain,
};

constexpr bool TakesValue(OptionTarget target)
{
    return target != OptionTarget::Connect && target != OptionTarget::Help;
}

// One row per option. Each may be given once; value names are empty for an
// option without a value.
struct OptionForm {
    std::u16string_view name;
    OptionTarget target;
    FormField field;  // for StartText
    std::u16string_view valueChinese;
    std::u16string_view valueEnglish;
    std::u16string_view meaningChinese;
    std::u16string_view meaningEnglish;
};

// clang-format off
constexpr OptionForm kOptionForms[] = {
    {u"entry", OptionTarget::StartText, FormField::EntryName, u"名称", u"NAME",
     u"“名称”一栏的起始文字", u"start text of the entry name field"},
    {u"user", OptionTarget::StartText, FormField::UserName, u"用户名", u"NAME",
     u"“用户”一栏的起始文字", u"start text of the user name field"},
    {u"password", OptionTarget::StartText, FormField::Password, u"密码", u"TEXT",
     u"“密码”一栏的起始文字", u"start text of the password field"},
    {u"connect", OptionTarget::Connect, {}, {}, {},
     u"窗口显示后运行一次“连接”", u"run Connect once the window is shown"},
    {u"log", OptionTarget::LogFile, {}, u"文件", u"FILE",
     u"每个任务在文件末尾追加一行", u"append a line per task to FILE"},
    {u"status", OptionTarget::Status, {}, u"地址:端口", u"ADDRESS:PORT",
     u"在此提供状态应答（/status、/metrics）", u"serve the status answer (/status, /metrics) there"},
    {u"listen", OptionTarget::Listen, {}, u"地址", u"ADDRESS",
     u"触发端口只在本机此地址上监听", u"listen for triggers on this local address only"},
    {u"allow", OptionTarget::Allow, {}, u"地址[/位数][,…]", u"ADDRESS[/BITS][,...]",
     u"只接受这些地址的触发", u"take triggers only from these addresses"},
    {u"keep-up", OptionTarget::KeepUp, {}, u"秒数", u"SECONDS",
     u"每隔这么多秒（1–86400）查看线路，断开时连接", u"look at the line every SECONDS (1-86400), Connect when down"},
    {u"new-address", OptionTarget::NewAddress, {}, u"次数", u"TRIES",
     u"重连拿到用过的地址时最多再拨这么多次（1–10）", u"redial up to TRIES (1-10) times for an unused address"},
    {u"redis", OptionTarget::Redis, {}, u"URL", u"redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]",
     u"代理池的 Redis", u"the pool's Redis"},
    {u"proxy-port", OptionTarget::ProxyPort, {}, u"端口", u"PORT",
     u"本机代理的端口", u"this server's proxy port"},
    {u"proxy-login", OptionTarget::ProxyLogin, {}, u"用户:密码", u"USER:PASSWORD",
     u"代理的登录", u"the proxy's login"},
    {u"redis-key", OptionTarget::RedisKey, {}, u"键", u"KEY",
     u"池的哈希表，默认 adsl", u"the pool's hash, adsl"},
    {u"server-name", OptionTarget::ServerName, {}, u"名称", u"NAME",
     u"本机的字段，默认计算机名", u"this server's field"},
    {u"drain", OptionTarget::Drain, {}, u"秒数", u"SECONDS",
     u"删除条目后等待再挂断（0–60）", u"wait before the hang-up (0-60)"},
    {u"help", OptionTarget::Help, {}, {}, {},
     u"显示本说明", u"show this help"},
};
// clang-format on

// How each problem is named, before its subject; {} stands for the character.
struct ProblemWords {
    OptionProblemKind kind;
    std::u16string_view chinese;
    std::u16string_view english;
};

// clang-format off
constexpr ProblemWords kProblemWords[] = {
    {OptionProblemKind::UnknownOption, u"未知的选项：", u"Unknown option: "},
    {OptionProblemKind::MissingValue, u"选项缺少值：", u"Option without its value: "},
    {OptionProblemKind::GivenTwice, u"选项给了两次：", u"Option given twice: "},
    {OptionProblemKind::TakesNoValue, u"选项不带值：", u"Option takes no value: "},
    {OptionProblemKind::NotInCodePage, u"文字含有代码页 936 没有的字符 {}：", u"The text holds {}, which code page 936 lacks: "},
    {OptionProblemKind::LogFileNotOpened, u"无法打开日志文件：", u"Cannot open the log file: "},
    {OptionProblemKind::BadValue, u"选项的值不合格式：", u"Not a value of the option's form: "},
    {OptionProblemKind::NeverWorks, u"选项的值永远不能生效：", u"A value that can never work: "},
    {OptionProblemKind::OptionsFileNotRead, u"无法读取选项文件：", u"Cannot read the options file: "},
    {OptionProblemKind::OptionsFileTooLarge, u"选项文件超过 64 KiB：", u"The options file is larger than 64 KiB: "},
    {OptionProblemKind::NotUtf8, u"这一行不是 UTF-8 文字，请以 UTF-8 保存选项文件", u"This line is not UTF-8 text; save the options file as UTF-8"},
    {OptionProblemKind::OptionsFileInOptionsFile, u"选项文件中不能再用 @：", u"No @ inside an options file: "},
    {OptionProblemKind::TlsNotSupported, u"不支持 TLS（rediss://），请用 redis://：",
     u"TLS (rediss://) is not supported, use redis://: "},
    {OptionProblemKind::NeedsAnother, u"选项须与另一个选项一同给出：", u"An option that needs another: "},
};
// clang-format on
static_assert(std::size(kProblemWords) == static_cast<std::size_t>(OptionProblemKind::NeedsAnother) + 1,
              "one row for each kind of problem");

constexpr std::u16string_view kOptionPrefix = u"--";
constexpr char16_t kOptionsFileMark = u'@';

const OptionForm* FindForm(std::u16string_view name)
{
    const auto found = std::ranges::find(kOptionForms, name, &OptionForm::name);
    return found == std::end(kOptionForms) ? nullptr : found;
}

std::u16string OptionName(const OptionForm& form)
{
    return std::u16string(kOptionPrefix) + std::u16string(form.name);
}

// The first character, a surrogate pair taken whole, that has no form in
// TextCodePage.
char32_t FirstCharacterNotHeld(std::u16string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const bool pair = at + 1 < text.size() && text[at] >= 0xD800 && text[at] <= 0xDBFF && text[at + 1] >= 0xDC00 &&
                          text[at + 1] <= 0xDFFF;
        const std::size_t length = pair ? 2 : 1;
        if (!WideToText(text.substr(at, length))) {
            return pair ? 0x10000 + ((char32_t{text[at]} - 0xD800) << 10) + (char32_t{text[at + 1]} - 0xDC00)
                        : char32_t{text[at]};
        }
        at += length;
    }
    return 0;
}

// The value as ASCII, or nothing when it holds any other character: no
// address or number does.
std::optional<std::string> AsciiOf(std::u16string_view value)
{
    std::string ascii;
    for (const char16_t unit : value) {
        if (unit == 0 || unit >= 0x80) return std::nullopt;
        ascii += static_cast<char>(unit);
    }
    return ascii;
}

// A whole number of seconds from 1 to kLongestKeepUpSeconds, in plain digits.
std::optional<std::uint32_t> KeepUpSecondsOf(std::string_view text)
{
    const std::optional<std::uint32_t> seconds = ParsePlainDecimal(text, 5);
    if (!seconds || *seconds == 0 || *seconds > kLongestKeepUpSeconds) return std::nullopt;
    return seconds;
}

// A whole number of tries from 1 to kMostNewAddressTries, in plain digits.
std::optional<std::uint32_t> NewAddressTriesOf(std::string_view text)
{
    const std::optional<std::uint32_t> tries = ParsePlainDecimal(text, 2);
    if (!tries || *tries == 0 || *tries > kMostNewAddressTries) return std::nullopt;
    return tries;
}

// A port from 1 to 65535, in plain digits.
std::optional<std::uint16_t> PortOf(std::string_view text)
{
    const std::optional<std::uint32_t> port = ParsePlainDecimal(text, 5);
    if (!port || *port == 0 || *port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

// A whole number of seconds from 0 to kLongestDrainSeconds, in plain digits.
std::optional<std::uint32_t> DrainSecondsOf(std::string_view text)
{
    const std::optional<std::uint32_t> seconds = ParsePlainDecimal(text, 2);
    if (!seconds || *seconds > kLongestDrainSeconds) return std::nullopt;
    return seconds;
}

bool HasControlCharacter(std::u16string_view text)
{
    return std::ranges::any_of(text, [](char16_t unit) { return unit < 0x20 || unit == 0x7F; });
}

// A key or a name: not empty, no control characters; in UTF-8.
std::optional<std::string> NameOf(std::u16string_view value)
{
    if (value.empty() || HasControlCharacter(value)) return std::nullopt;
    return Utf16ToUtf8(value);
}

// USER:PASSWORD, the user not empty, printable ASCII.
std::optional<std::string> ProxyLoginOf(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    if (std::ranges::any_of(text, [](char c) { return c < 0x20 || c == 0x7F; })) return std::nullopt;
    return std::string(text);
}

// The value as a box may show it: a URL's login and a proxy's login hidden.
std::u16string ShownValue(OptionTarget target, std::u16string_view value)
{
    if (target == OptionTarget::ProxyLogin) {
        return std::u16string(kSecretMark.begin(), kSecretMark.end());
    }
    if (target == OptionTarget::Redis) {
        const std::size_t scheme = value.find(u"://");
        const std::size_t at = value.rfind(u'@');
        if (scheme != std::u16string_view::npos && at != std::u16string_view::npos && at > scheme) {
            return std::u16string(value.substr(0, scheme + 3)) +
                   std::u16string(kSecretMark.begin(), kSecretMark.end()) + std::u16string(value.substr(at));
        }
    }
    return std::u16string(value);
}

// Blocks and addresses that are no single host's own.
constexpr Ipv4Range kThisNetwork = {0x00000000, 8};  // 0.0.0.0/8: "this host", never a peer
constexpr Ipv4Range kMulticast = {0xE0000000, 4};    // 224.0.0.0/4: groups, never one host
constexpr AddressV4 kLimitedBroadcast = 0xFFFFFFFF;  // 255.255.255.255
constexpr AddressV4 kAnyAddress = 0;

bool Within(const Ipv4Range& range, const Ipv4Range& block)
{
    return range.bits >= block.bits && block.Contains(range.network);
}

// An address no socket can be bound to: a group or the broadcast.
bool NeverLocal(AddressV4 address)
{
    return address == kLimitedBroadcast || kMulticast.Contains(address);
}

// A range none of whose addresses can open a TCP connection: it lies within
// "this network", the groups, or is the broadcast. 0.0.0.0/0 holds everyone
// and is kept.
bool NeverAPeer(const Ipv4Range& range)
{
    return Within(range, kThisNetwork) || Within(range, kMulticast) || Within(range, {kLimitedBroadcast, 32});
}

// Whether the status answer would want the trigger's own socket: the same
// port on an address the trigger also listens on (every one without
// --listen).
bool TakesTheTriggersPort(const Ipv4Endpoint& status, const std::optional<AddressV4>& listen)
{
    if (status.port != kDefaultTriggerPort) return false;
    const AddressV4 trigger = listen.value_or(kAnyAddress);
    return status.address == kAnyAddress || trigger == kAnyAddress || status.address == trigger;
}

// Reads a value of the given form into the slot; false when it is not one.
template <typename Value, typename Reader>
bool Read(std::u16string_view value, Reader reader, std::optional<Value>& slot)
{
    const std::optional<std::string> ascii = AsciiOf(value);
    if (!ascii) return false;
    auto read = reader(*ascii);
    if (!read) return false;
    slot = std::move(*read);
    return true;
}

// Takes one option's value into the options; the problem when it cannot.
std::optional<OptionProblem> Take(const OptionForm& form, std::u16string_view value, StartOptions& options)
{
    const auto named = [&](OptionProblemKind kind) {
        return OptionProblem{kind, OptionName(form) + u" " + ShownValue(form.target, value)};
    };
    const auto badValue = [&] { return named(OptionProblemKind::BadValue); };
    const auto neverWorks = [&] { return named(OptionProblemKind::NeverWorks); };
    switch (form.target) {
    case OptionTarget::StartText: {
        std::optional<AnsiText> text = WideToText(value);
        if (!text)
            return OptionProblem{OptionProblemKind::NotInCodePage, OptionName(form), FirstCharacterNotHeld(value)};
        options.startTexts.emplace_back(form.field, std::move(*text));
        break;
    }
    case OptionTarget::Connect: options.connect = true; break;
    case OptionTarget::LogFile: options.logFile = std::u16string(value); break;
    case OptionTarget::Help: options.help = true; break;
    case OptionTarget::Status:
        if (!Read(value, ParseIpv4Endpoint, options.status)) return badValue();
        if (NeverLocal(options.status->address)) return neverWorks();
        break;
    case OptionTarget::Listen:
        if (!Read(value, ParseIpv4, options.listen)) return badValue();
        if (NeverLocal(*options.listen)) return neverWorks();
        break;
    case OptionTarget::Allow:
        if (!Read(value, ParseIpv4Ranges, options.allow)) return badValue();
        if (std::ranges::any_of(*options.allow, NeverAPeer)) return neverWorks();
        break;
    case OptionTarget::KeepUp:
        if (!Read(value, KeepUpSecondsOf, options.keepUpSeconds)) return badValue();
        break;
    case OptionTarget::NewAddress:
        if (!Read(value, NewAddressTriesOf, options.newAddressTries)) return badValue();
        break;
    case OptionTarget::Redis: {
        const std::optional<std::string> ascii = AsciiOf(value);
        if (!ascii) return badValue();
        const auto url = ParseRedisUrl(*ascii);
        if (const RedisUrlProblem* problem = std::get_if<RedisUrlProblem>(&url)) {
            return named(*problem == RedisUrlProblem::TlsNotSupported ? OptionProblemKind::TlsNotSupported
                                                                      : OptionProblemKind::BadValue);
        }
        options.redis = std::get<RedisUrl>(url);
        break;
    }
    case OptionTarget::ProxyPort:
        if (!Read(value, PortOf, options.proxyPort)) return badValue();
        break;
    case OptionTarget::ProxyLogin:
        if (!Read(value, ProxyLoginOf, options.proxyLogin)) return badValue();
        break;
    case OptionTarget::RedisKey:
        if (!(options.redisKey = NameOf(value))) return badValue();
        break;
    case OptionTarget::ServerName:
        if (!(options.serverName = NameOf(value))) return badValue();
        break;
    case OptionTarget::Drain:
        if (!Read(value, DrainSecondsOf, options.drainSeconds)) return badValue();
        break;
    }
    return std::nullopt;
}

std::u16string CodePointText(char32_t character)
{
    std::u16string text = u"U+";
    for (const char digit : HexDigits(character, character > 0xFFFF ? 5 : 4, HexCase::Upper)) text += digit;
    return text;
}

// One option as given, before its value is taken.
struct GivenOption {
    const OptionForm* form;
    std::u16string value;
    // The line of the options file it stands on; 0 on the command line.
    std::size_t line = 0;
};

// The options given in one place (the command line or the options file),
// each once, and the options file the command line names.
struct GivenOptions {
    std::vector<GivenOption> options;
    std::optional<std::u16string> optionsFile;
    // The options file's full path, for the options read from it.
    std::u16string path;
    std::optional<OptionProblem> problem;

    bool Has(const OptionForm* form) const
    {
        return std::ranges::find(options, form, &GivenOption::form) != options.end();
    }
};

// The option's name as written, without what follows "=": a misspelled
// --password=VALUE must not show its value.
std::u16string WrittenName(std::u16string_view written)
{
    return std::u16string(written.substr(0, written.find(u'=')));
}

// Notes one option, or the problem with it.
bool Note(GivenOptions& given, const OptionForm& form, std::u16string value, std::size_t line)
{
    if (given.Has(&form)) {
        given.problem = OptionProblem{OptionProblemKind::GivenTwice, OptionName(form)};
        return false;
    }
    given.options.push_back({&form, std::move(value), line});
    return true;
}

GivenOptions ScanArguments(std::span<const std::u16string> arguments)
{
    GivenOptions given;
    const auto fail = [&given](OptionProblem problem) {
        given.problem = std::move(problem);
        return given;
    };
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::u16string_view argument = arguments[index];
        if (argument.starts_with(kOptionsFileMark)) {
            if (given.optionsFile) return fail({OptionProblemKind::GivenTwice, u"@"});
            given.optionsFile = std::u16string(argument.substr(1));
            continue;
        }
        if (!argument.starts_with(kOptionPrefix)) continue;
        const std::size_t equals = argument.find(u'=');
        const std::u16string_view name = argument.substr(kOptionPrefix.size(), equals - kOptionPrefix.size());
        const OptionForm* form = FindForm(name);
        if (!form) return fail({OptionProblemKind::UnknownOption, WrittenName(argument)});

        std::u16string_view value;
        if (equals != std::u16string_view::npos) {
            if (!TakesValue(form->target)) return fail({OptionProblemKind::TakesNoValue, std::u16string(argument)});
            value = argument.substr(equals + 1);
        } else if (TakesValue(form->target)) {
            if (index + 1 == arguments.size()) return fail({OptionProblemKind::MissingValue, OptionName(*form)});
            value = arguments[++index];
        }
        if (!Note(given, *form, std::u16string(value), 0)) return given;
    }
    return given;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char16_t unit)
{
    return unit == u' ' || unit == u'\t';
}

// The options on the lines of an options file's text.
GivenOptions ScanOptionsFile(std::string_view bytes)
{
    GivenOptions given;
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    std::size_t number = 0;
    while (!bytes.empty() && !given.problem) {
        ++number;
        const std::size_t end = bytes.find('\n');
        std::string_view raw = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (raw.ends_with('\r')) raw.remove_suffix(1);

        const auto fail = [&](OptionProblem problem) {
            problem.line = number;
            given.problem = std::move(problem);
        };
        const std::optional<std::u16string> decoded = Utf8ToUtf16(raw);
        if (!decoded) {
            fail({OptionProblemKind::NotUtf8, u""});
            break;
        }
        std::u16string_view line = *decoded;
        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == u'#') continue;
        // The name ends at the first blank or "="; that one character parts
        // it from the value, which is the rest of the line, whole.
        const std::size_t split = std::min(line.find(u' '), line.find(u'='));
        const std::u16string_view written = line.substr(0, split);
        if (line.front() == kOptionsFileMark) {
            fail({OptionProblemKind::OptionsFileInOptionsFile, std::u16string(written)});
            break;
        }
        const OptionForm* form =
            written.starts_with(kOptionPrefix) ? FindForm(written.substr(kOptionPrefix.size())) : nullptr;
        if (!form) {
            fail({OptionProblemKind::UnknownOption, std::u16string(written)});
            break;
        }
        std::u16string_view value;
        if (split != std::u16string_view::npos) value = line.substr(split + 1);
        if (TakesValue(form->target)) {
            if (split == std::u16string_view::npos) {
                fail({OptionProblemKind::MissingValue, OptionName(*form)});
                break;
            }
        } else if (split != std::u16string_view::npos &&
                   (line[split] == u'=' || !std::ranges::all_of(value, IsBlank))) {
            // Blanks left at the end of the line are not a value.
            fail({OptionProblemKind::TakesNoValue, std::u16string(line)});
            break;
        }
        if (!Note(given, *form, std::u16string(value), number)) given.problem->line = number;
    }
    return given;
}

// The options file's options, or its problem, naming the file.
GivenOptions ReadOptionsFile(std::u16string_view named, const OptionsFileReader& readOptionsFile)
{
    GivenOptions given;
    const OptionsFileContent content =
        readOptionsFile ? readOptionsFile(named) : OptionsFileContent{std::u16string(named), {}, 1};
    if (content.error != 0) {
        given.problem = OptionProblem{OptionProblemKind::OptionsFileNotRead, content.path};
    } else if (content.bytes.size() > kLargestOptionsFile) {
        given.problem = OptionProblem{OptionProblemKind::OptionsFileTooLarge, content.path};
    } else {
        given = ScanOptionsFile(content.bytes);
        if (given.problem) given.problem->file = content.path;
    }
    given.path = content.path;
    return given;
}

// Clears what an earlier Take of the option put in: the command line's
// value then stands alone.
void Forget(const OptionForm& form, StartOptions& options)
{
    if (form.target == OptionTarget::StartText) {
        std::erase_if(options.startTexts, [&form](const auto& text) { return text.first == form.field; });
    }
}

}  // namespace

ParsedStartOptions ParseStartOptions(std::span<const std::u16string> arguments,
                                     const OptionsFileReader& readOptionsFile)
{
    ParsedStartOptions parsed;
    const auto fail = [&parsed](OptionProblem problem) {
        parsed.problem = std::move(problem);
        return parsed;
    };
    const GivenOptions commandLine = ScanArguments(arguments);
    if (commandLine.problem) return fail(*commandLine.problem);
    GivenOptions file;
    if (commandLine.optionsFile) {
        file = ReadOptionsFile(*commandLine.optionsFile, readOptionsFile);
        if (file.problem) return fail(*file.problem);
    }
    // The file's options first, each then replaced by the command line's
    // own: one start can change an option without editing the file.
    for (const GivenOption& option : file.options) {
        if (std::optional<OptionProblem> problem = Take(*option.form, option.value, parsed.options)) {
            problem->file = file.path;
            problem->line = option.line;
            return fail(*problem);
        }
    }
    for (const GivenOption& option : commandLine.options) {
        if (file.Has(option.form)) Forget(*option.form, parsed.options);
        if (std::optional<OptionProblem> problem = Take(*option.form, option.value, parsed.options)) {
            return fail(*problem);
        }
    }
    // Only once all are read: --listen may come after --status, --proxy-port
    // after --redis.
    const StartOptions& options = parsed.options;
    if (options.redis && !options.proxyPort) return fail({OptionProblemKind::NeedsAnother, u"--redis --proxy-port"});
    const std::pair<bool, std::u16string_view> needRedis[] = {
        {options.proxyLogin.has_value(), u"--proxy-login"},
        {options.redisKey.has_value(), u"--redis-key"},
        {options.serverName.has_value(), u"--server-name"},
        {options.drainSeconds.has_value(), u"--drain"},
    };
    for (const auto& [given, name] : needRedis) {
        if (given && !options.redis) return fail({OptionProblemKind::NeedsAnother, std::u16string(name) + u" --redis"});
    }
    if (options.status && TakesTheTriggersPort(*options.status, options.listen)) {
        const std::string endpoint = Ipv4EndpointText(*options.status);
        return fail({OptionProblemKind::NeverWorks, u"--status " + std::u16string(endpoint.begin(), endpoint.end())});
    }
    return parsed;
}

std::u16string StartOptionsHelpText()
{
    // One line an option: the box must fit a small screen, however many
    // options there are; the guide's options page says the rest.
    std::u16string text = u"拨号服务端的启动选项 DialServer start options\n\n";
    for (const OptionForm& form : kOptionForms) {
        text += OptionName(form);
        if (TakesValue(form.target)) {
            text += u" ";
            text += form.valueChinese;
            text += u" / ";
            text += form.valueEnglish;
        }
        text += u" — ";
        text += form.meaningChinese;
        text += u" / ";
        text += form.meaningEnglish;
        text += u"\n";
    }
    text +=
        u"@文件 / @FILE — 从文件读取选项，一行一个 / read options from FILE, one a line\n\n"
        u"值跟在选项之后，或写作 --entry=值；每个选项只给一次。详见 docs/options.md。\n"
        u"A value follows its option, or is written --entry=VALUE; each option once. More: docs/options.md.";
    return text;
}

std::u16string StartOptionsProblemText(const OptionProblem& problem)
{
    const ProblemWords& words = *std::ranges::find(kProblemWords, problem.kind, &ProblemWords::kind);
    const auto named = [&problem](std::u16string_view text) {
        std::u16string named(text);
        if (const std::size_t mark = named.find(u"{}"); mark != std::u16string::npos) {
            named.replace(mark, 2, CodePointText(problem.character));
        }
        return named + problem.subject + u"\n";
    };
    std::u16string text = named(words.chinese) + named(words.english);
    if (problem.line != 0) {
        const std::string number = std::to_string(problem.line);
        const std::u16string line(number.begin(), number.end());
        text += u"选项文件 " + problem.file + u" 第 " + line + u" 行\n";
        text += u"Options file " + problem.file + u", line " + line + u"\n";
    }
    // Not the whole help: with it the box grew taller than a small screen,
    // its first line and its button out of sight.
    text +=
        u"\n启动选项见 DialServer.exe --help，或指南的“选项、引号和日志”（docs/options.md）。\n"
        u"The start options: DialServer.exe --help, or the guide's \"Options, quoting and the log\" "
        u"(docs/options.md).";
    return text;
}

void ApplyStartTexts(DialForm& form, const StartOptions& options)
{
    for (const auto& [field, text] : options.startTexts) form.SetText(field, text);
}
