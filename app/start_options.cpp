// The start options' table, their parser and the texts that list them.
#include "app/start_options.h"

#include "text/decimal_text.h"
#include "text/hidden_secret.h"
#include "text/text_conversions.h"
#include "trigger/listener_settings.h"

#include <algorithm>
#include <iterator>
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
     u"“名称”一栏的起始文字，代替示例文字。", u"Start text of the entry name field, instead of the example."},
    {u"user", OptionTarget::StartText, FormField::UserName, u"用户名", u"NAME",
     u"“用户”一栏的起始文字。", u"Start text of the user name field."},
    {u"password", OptionTarget::StartText, FormField::Password, u"密码", u"TEXT",
     u"“密码”一栏的起始文字。", u"Start text of the password field."},
    {u"connect", OptionTarget::Connect, {}, {}, {},
     u"窗口显示后运行一次“连接”，与点击该按钮相同。",
     u"Once the window is shown, run Connect once, exactly as its button does."},
    {u"log", OptionTarget::LogFile, {}, u"文件", u"FILE",
     u"每个任务在文件末尾追加一行（文件不存在时新建）。",
     u"Append one line per task to the file (created if missing)."},
    {u"status", OptionTarget::Status, {}, u"地址:端口", u"ADDRESS:PORT",
     u"在该地址和端口上提供只读的状态应答：/status 为 JSON，/metrics 为 Prometheus 指标。",
     u"Serve a read-only status answer there: /status in JSON, /metrics for Prometheus."},
    {u"listen", OptionTarget::Listen, {}, u"地址", u"ADDRESS",
     u"触发端口只在本机的这个地址上监听（不再监听其他地址）；监听不成功时每 3 秒再试，直到成功。",
     u"Listen for triggers on this local address only; a listen that fails is tried again every 3 seconds "
     u"until it holds."},
    {u"allow", OptionTarget::Allow, {}, u"地址[/位数][,…]", u"ADDRESS[/BITS][,...]",
     u"只接受来自这些地址（或地址段）的触发连接，其他连接一接受就关闭，不显示也不引起任务。",
     u"Take trigger connections only from these addresses (or ranges); any other is closed at once, "
     u"unseen, and runs nothing."},
    {u"keep-up", OptionTarget::KeepUp, {}, u"秒数", u"SECONDS",
     u"每隔这么多秒（1 到 86400）查看线路（以连接名称命名的网卡），断开时运行“连接”；"
     u"拨号失败后等待时间加倍，最长 5 分钟（秒数更长时为秒数）。",
     u"Look at the line (the adapter named after the entry) every SECONDS (1 to 86400) and run Connect "
     u"when it is down; after a failed dial the wait doubles, up to 5 minutes (or SECONDS if longer)."},
    {u"new-address", OptionTarget::NewAddress, {}, u"次数", u"TRIES",
     u"“重新连接”后，地址与之前相同或是 24 小时内用过的地址时，挂断再拨，最多再拨这么多次（1 到 10），"
     u"每次之前等待 2、4、8… 秒（最长 30 秒）。",
     u"When a Reconnect leaves the line on the address it had, or on one it held in the last 24 hours, hang up "
     u"and dial again, up to TRIES more times (1 to 10), waiting 2, 4, 8... s first (at most 30 s)."},
    {u"redis", OptionTarget::Redis, {}, u"redis://[[用户]:密码@]主机[:端口][/库]",
     u"redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]",
     u"代理池的 Redis（端口默认 6379，库默认 0；用户为 Redis 6 以上的 ACL 用户）：挂断之前从池中删除本服务器的条目，"
     u"拨通且代理应答后写回“地址:端口”。须同时给出 --proxy-port。",
     u"The pool's Redis (port 6379 and database 0 by default; USER for a Redis 6+ ACL user): this server's entry "
     u"is taken out of the pool before each hang-up and written back as ADDRESS:PORT once the line is up and the "
     u"proxy answers. Needs --proxy-port."},
    {u"proxy-port", OptionTarget::ProxyPort, {}, u"端口", u"PORT",
     u"本服务器上代理的端口（1 到 65535）；单独给出时在状态端口的 /proxy 上提供“地址:端口”。",
     u"The port of the proxy on this server (1 to 65535); alone, /proxy on the status port serves ADDRESS:PORT."},
    {u"proxy-login", OptionTarget::ProxyLogin, {}, u"用户:密码", u"USER:PASSWORD",
     u"代理的登录名和密码，写入条目为“用户:密码@地址:端口”。", u"The proxy's login, written into the entry as "
     u"USER:PASSWORD@ADDRESS:PORT."},
    {u"redis-key", OptionTarget::RedisKey, {}, u"键", u"KEY",
     u"代理池的哈希表，默认 adsl。", u"The pool's hash, adsl by default."},
    {u"server-name", OptionTarget::ServerName, {}, u"名称", u"NAME",
     u"本服务器在哈希表中的字段，默认为计算机名。", u"This server's field in it, the computer's name by default."},
    {u"drain", OptionTarget::Drain, {}, u"秒数", u"SECONDS",
     u"条目删除后等待这么多秒（0 到 60，默认 0）再挂断，让进行中的请求结束。",
     u"After the entry is taken out, wait this long (0 to 60, 0 by default) before the hang-up, so that requests "
     u"in flight can end."},
    {u"help", OptionTarget::Help, {}, {}, {},
     u"显示本说明。", u"Show this help."},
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
    {OptionProblemKind::TlsNotSupported, u"不支持 TLS（rediss://），请用 redis://：",
     u"TLS (rediss://) is not supported, use redis://: "},
    {OptionProblemKind::NeedsAnother, u"选项须与另一个选项一同给出：", u"An option that needs another: "},
};
// clang-format on
static_assert(std::size(kProblemWords) == static_cast<std::size_t>(OptionProblemKind::NeedsAnother) + 1,
              "one row for each kind of problem");

constexpr std::u16string_view kOptionPrefix = u"--";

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
    static constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
    std::u16string digits;
    for (int shift = character > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4) {
        digits += kHexDigits[(character >> shift) & 0xF];
    }
    return u"U+" + digits;
}

}  // namespace

ParsedStartOptions ParseStartOptions(std::span<const std::u16string> arguments)
{
    ParsedStartOptions parsed;
    bool given[std::size(kOptionForms)] = {};
    const auto fail = [&parsed](OptionProblem problem) {
        parsed.problem = std::move(problem);
        return parsed;
    };
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::u16string_view argument = arguments[index];
        if (!argument.starts_with(kOptionPrefix)) continue;
        const std::size_t equals = argument.find(u'=');
        const std::u16string_view name = argument.substr(kOptionPrefix.size(), equals - kOptionPrefix.size());
        const OptionForm* form = FindForm(name);
        if (!form) return fail({OptionProblemKind::UnknownOption, std::u16string(argument)});
        bool& alreadyGiven = given[form - kOptionForms];
        if (alreadyGiven) return fail({OptionProblemKind::GivenTwice, OptionName(*form)});
        alreadyGiven = true;

        std::u16string_view value;
        if (equals != std::u16string_view::npos) {
            if (!TakesValue(form->target)) return fail({OptionProblemKind::TakesNoValue, std::u16string(argument)});
            value = argument.substr(equals + 1);
        } else if (TakesValue(form->target)) {
            if (index + 1 == arguments.size()) return fail({OptionProblemKind::MissingValue, OptionName(*form)});
            value = arguments[++index];
        }
        if (std::optional<OptionProblem> problem = Take(*form, value, parsed.options)) return fail(*problem);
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
    std::u16string text = u"拨号服务端的启动选项\nDialServer start options\n\n";
    for (const OptionForm& form : kOptionForms) {
        text += OptionName(form);
        if (TakesValue(form.target)) {
            text += u" ";
            text += form.valueChinese;
            text += u" / ";
            text += form.valueEnglish;
        }
        text += u"\n    ";
        text += form.meaningChinese;
        text += u"\n    ";
        text += form.meaningEnglish;
        text += u"\n";
    }
    text +=
        u"\n值写在选项之后，或写作 --entry=值；选项后面的参数总是它的值。"
        u"每个选项只能给一次。文字必须是代码页 936 能表示的字符。不以 -- 开头的参数不起作用。\n"
        u"A value follows its option, or is written --entry=VALUE; the argument after an option is always its "
        u"value. Each option may be given once. Texts must be characters that code page 936 has. Arguments that "
        u"do not begin with -- are ignored.";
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
    return named(words.chinese) + named(words.english) + u"\n" + StartOptionsHelpText();
}

void ApplyStartTexts(DialForm& form, const StartOptions& options)
{
    for (const auto& [field, text] : options.startTexts) form.SetText(field, text);
}
