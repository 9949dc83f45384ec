// The start options' table, their parser and the texts that list them.
#include "app/start_options.h"

#include "text/ascii_text.h"
#include "text/decimal_text.h"
#include "text/text_conversions.h"
#include "trigger/listener_settings.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

enum class OptionTarget { StartText, Connect, LogFile, Help, Status, Listen, Allow, KeepUp, NewAddress };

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
};
// clang-format on
static_assert(std::size(kProblemWords) == static_cast<std::size_t>(OptionProblemKind::NeverWorks) + 1,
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
    const auto badValue = [&] {
        return OptionProblem{OptionProblemKind::BadValue, OptionName(form) + u" " + std::u16string(value)};
    };
    const auto neverWorks = [&] {
        return OptionProblem{OptionProblemKind::NeverWorks, OptionName(form) + u" " + std::u16string(value)};
    };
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
    }
    return std::nullopt;
}

std::u16string CodePointText(char32_t character)
{
    std::u16string text = u"U+";
    for (const char digit : HexDigits(character, character > 0xFFFF ? 5 : 4, HexCase::Upper)) text += digit;
    return text;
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
    // Only once both are read: --listen may come after --status.
    const StartOptions& options = parsed.options;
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
