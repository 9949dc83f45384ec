// The start options read from argument lists as the system splits a command
// line, and the texts of the help and of a problem.
#include "app/start_options.h"

#include "text/text_conversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::u16string>;
using StartTexts = std::vector<std::pair<FormField, AnsiText>>;

std::string Printable(const Arguments& arguments)
{
    std::string shown;
    for (const std::u16string& argument : arguments) {
        shown += shown.empty() ? "[" : " [";
        for (const char16_t unit : argument) shown += unit < 0x80 ? static_cast<char>(unit) : '#';
        shown += "]";
    }
    return shown;
}

StartOptions Options(StartTexts startTexts, bool connect = false, std::optional<std::u16string> logFile = {},
                     bool help = false)
{
    return {std::move(startTexts), connect, std::move(logFile), help};
}

void ExpectOptions(const StartOptions& got, const StartOptions& expected)
{
    EXPECT_EQ(got.startTexts, expected.startTexts);
    EXPECT_EQ(got.connect, expected.connect);
    EXPECT_EQ(got.logFile, expected.logFile);
    EXPECT_EQ(got.help, expected.help);
}

TEST(StartOptions, ReadWhatTheArgumentsAskFor)
{
    const struct {
        Arguments arguments;
        StartOptions expected;
    } cases[] = {
        {{}, Options({})},
        // Arguments that do not begin with "--" are ignored, as before.
        {{u"Velstrom", u"/connect", u"-entry", u"x", u"-"}, Options({})},
        {{u"--entry", u"宽带 连接", u"--user", u"用户甲", u"--password", u"密码"},
         Options({{FormField::EntryName, "\xbf\xed\xb4\xf8 \xc1\xac\xbd\xd3"},
                  {FormField::UserName, "\xd3\xc3\xbb\xa7\xbc\xd7"},
                  {FormField::Password, "\xc3\xdc\xc2\xeb"}})},
        // The texts go into the fields as given: quotes, blanks and the
        // shell's operators included.
        {{u"--entry=\"My Line\"", u"--user=", u"--password", u" p&w|d^% "},
         Options(
             {{FormField::EntryName, "\"My Line\""}, {FormField::UserName, ""}, {FormField::Password, " p&w|d^% "}})},
        {{u"--entry=a=b", u"--user==c"}, Options({{FormField::EntryName, "a=b"}, {FormField::UserName, "=c"}})},
        // The argument after a value option is its value, whatever it is.
        {{u"--password", u"--connect", u"--user", u"--"},
         Options({{FormField::Password, "--connect"}, {FormField::UserName, "--"}})},
        {{u"--connect", u"--log", u"logs\\task log.txt"}, Options({}, true, u"logs\\task log.txt")},
        {{u"--log=C:\\任务.log"}, Options({}, false, u"C:\\任务.log")},
        {{u"--log="}, Options({}, false, u"")},
        {{u"--help", u"--entry", u"x"}, Options({{FormField::EntryName, "x"}}, false, {}, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.arguments));
        const ParsedStartOptions parsed = ParseStartOptions(c.arguments);
        EXPECT_FALSE(parsed.problem.has_value());
        ExpectOptions(parsed.options, c.expected);
    }
}

TEST(StartOptions, NameTheFirstProblem)
{
    using enum OptionProblemKind;
    const struct {
        Arguments arguments;
        OptionProblemKind kind;
        const char16_t* subject;
        char32_t character = 0;
    } cases[] = {
        {{u"--"}, UnknownOption, u"--"},
        // A misspelled option's value is not shown: it may be the password.
        {{u"--=x"}, UnknownOption, u"--"},
        {{u"--Entry", u"x"}, UnknownOption, u"--Entry"},
        {{u"--entries=x"}, UnknownOption, u"--entries"},
        {{u"--pasword=Secret"}, UnknownOption, u"--pasword"},
        {{u"--pasword=a=b"}, UnknownOption, u"--pasword"},
        {{u"--entry"}, MissingValue, u"--entry"},
        {{u"--connect", u"--log"}, MissingValue, u"--log"},
        {{u"--entry", u"a", u"--entry=b"}, GivenTwice, u"--entry"},
        {{u"--connect", u"x", u"--connect"}, GivenTwice, u"--connect"},
        {{u"--connect=yes"}, TakesNoValue, u"--connect=yes"},
        {{u"--help="}, TakesNoValue, u"--help="},
        {{u"--user", u"한"}, NotInCodePage, u"--user", 0xD55C},
        {{u"--entry=abÀ"}, NotInCodePage, u"--entry", 0xC0},
        {{u"--password", u"ab\U0001F600c"}, NotInCodePage, u"--password", 0x1F600},
        {{u"--password", std::u16string(1, u'\xdc00')}, NotInCodePage, u"--password", 0xDC00},
        // The first one found counts.
        {{u"--bogus", u"--entry"}, UnknownOption, u"--bogus"},
        {{u"x", u"--entry", u"a", u"--connect", u"--nope", u"--connect"}, UnknownOption, u"--nope"},
        // One options file; without a reader it cannot be read.
        {{u"@a", u"@b"}, GivenTwice, u"@"},
        {{u"@a"}, OptionsFileNotRead, u"a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.arguments));
        const ParsedStartOptions parsed = ParseStartOptions(c.arguments);
        EXPECT_EQ(parsed.problem, (OptionProblem{c.kind, c.subject, c.character}));
    }
}

const std::u16string kWhereTheOptionsAre =
    u"启动选项见 DialServer.exe --help，或指南的“选项、引号和日志”（docs/options.md）。\n"
    u"The start options: DialServer.exe --help, or the guide's \"Options, quoting and the log\" (docs/options.md).";

std::u16string FirstLines(const std::u16string& text, int count)
{
    std::size_t end = 0;
    for (int line = 0; line < count && end != std::u16string::npos; ++line) end = text.find(u'\n', end + 1);
    return text.substr(0, end);
}

TEST(StartOptions, ProblemTextNamesTheProblemInBothLanguagesAndWhereTheOptionsAreDescribed)
{
    using enum OptionProblemKind;
    const struct {
        OptionProblemKind kind;
        const char16_t* subject;
        char32_t character;
        const char16_t* lines;
    } cases[] = {
        {UnknownOption, u"--x=1", 0, u"未知的选项：--x=1\nUnknown option: --x=1"},
        {MissingValue, u"--log", 0, u"选项缺少值：--log\nOption without its value: --log"},
        {GivenTwice, u"--entry", 0, u"选项给了两次：--entry\nOption given twice: --entry"},
        {TakesNoValue, u"--help=1", 0, u"选项不带值：--help=1\nOption takes no value: --help=1"},
        {NotInCodePage, u"--user", 0xC0,
         u"文字含有代码页 936 没有的字符 U+00C0：--user\nThe text holds U+00C0, which code page 936 lacks: --user"},
        {NotInCodePage, u"--user", 0x1F600,
         u"文字含有代码页 936 没有的字符 U+1F600：--user\n"
         u"The text holds U+1F600, which code page 936 lacks: --user"},
        {LogFileNotOpened, u"C:\\日志\\task.log", 0,
         u"无法打开日志文件：C:\\日志\\task.log\nCannot open the log file: C:\\日志\\task.log"},
    };
    for (const auto& c : cases) {
        const std::u16string text = StartOptionsProblemText({c.kind, c.subject, c.character});
        EXPECT_EQ(FirstLines(text, 2), c.lines);
        // Where to read about the options, not the whole list: the box must
        // fit a small screen.
        EXPECT_TRUE(text.ends_with(u"\n\n" + kWhereTheOptionsAre)) << Utf16ToUtf8(text);
        EXPECT_EQ(text.find(u"--keep-up"), std::u16string::npos);
    }
}

TEST(StartOptions, ProblemTextNamesTheOptionsFileAndTheLine)
{
    const std::u16string text = StartOptionsProblemText(
        {OptionProblemKind::UnknownOption, u"--pasword", 0, u"C:\\Program Data\\server.options", 12});
    EXPECT_EQ(text,
              u"未知的选项：--pasword\nUnknown option: --pasword\n"
              u"选项文件 C:\\Program Data\\server.options 第 12 行\n"
              u"Options file C:\\Program Data\\server.options, line 12\n\n" +
                  kWhereTheOptionsAre);
}

}  // namespace

namespace {

TEST(StartOptions, ReadTheAddressesAndTheKeepUpSeconds)
{
    const ParsedStartOptions none = ParseStartOptions(Arguments{u"--connect"});
    EXPECT_FALSE(none.options.status || none.options.listen || none.options.allow || none.options.keepUpSeconds);

    const ParsedStartOptions all =
        ParseStartOptions(Arguments{u"--status", u"127.0.0.1:19731", u"--listen=192.168.1.2", u"--allow",
                                    u"192.168.1.10,10.8.0.0/16", u"--keep-up", u"30"});
    ASSERT_FALSE(all.problem.has_value());
    EXPECT_EQ(all.options.status, (Ipv4Endpoint{0x7F000001, 19731}));
    EXPECT_EQ(all.options.listen, AddressV4{0xC0A80102});
    EXPECT_EQ(all.options.allow, (std::vector<Ipv4Range>{{0xC0A8010A, 32}, {0x0A080000, 16}}));
    EXPECT_EQ(all.options.keepUpSeconds, 30u);

    for (const auto& [text, seconds] : {std::pair{u"1", 1u}, {u"86400", 86400u}, {u"300", 300u}}) {
        EXPECT_EQ(ParseStartOptions(Arguments{u"--keep-up", text}).options.keepUpSeconds, seconds);
    }
    EXPECT_FALSE(none.options.newAddressTries);
    for (const auto& [text, tries] : {std::pair{u"1", 1u}, {u"10", 10u}, {u"3", 3u}}) {
        EXPECT_EQ(ParseStartOptions(Arguments{u"--new-address", text}).options.newAddressTries, tries);
    }
}

TEST(StartOptions, AValueNotOfTheOptionsFormIsAProblem)
{
    const struct {
        Arguments arguments;
        const char16_t* subject;
    } cases[] = {
        {{u"--status", u"127.0.0.1"}, u"--status 127.0.0.1"},
        {{u"--status=localhost:19731"}, u"--status localhost:19731"},
        {{u"--status", u"127.0.0.1:0"}, u"--status 127.0.0.1:0"},
        {{u"--status", u"１２７.0.0.1:19731"}, u"--status １２７.0.0.1:19731"},
        {{u"--listen", u"0.0.0.0:19730"}, u"--listen 0.0.0.0:19730"},
        {{u"--listen="}, u"--listen "},
        {{u"--allow", u"10.0.0.1, 10.0.0.2"}, u"--allow 10.0.0.1, 10.0.0.2"},
        {{u"--allow", u"10.0.0.0/33"}, u"--allow 10.0.0.0/33"},
        {{u"--keep-up", u"0"}, u"--keep-up 0"},
        {{u"--keep-up", u"86401"}, u"--keep-up 86401"},
        {{u"--keep-up", u"1.5"}, u"--keep-up 1.5"},
        {{u"--keep-up", u"-5"}, u"--keep-up -5"},
        {{u"--keep-up", u"030"}, u"--keep-up 030"},
        {{u"--keep-up", u"10s"}, u"--keep-up 10s"},
        {{u"--keep-up", u"99999999999"}, u"--keep-up 99999999999"},
        {{u"--new-address", u"0"}, u"--new-address 0"},
        {{u"--new-address", u"11"}, u"--new-address 11"},
        {{u"--new-address", u"three"}, u"--new-address three"},
        {{u"--new-address", u"03"}, u"--new-address 03"},
        {{u"--new-address", u"2.0"}, u"--new-address 2.0"},
        {{u"--new-address="}, u"--new-address "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.arguments));
        EXPECT_EQ(ParseStartOptions(c.arguments).problem, (OptionProblem{OptionProblemKind::BadValue, c.subject}));
    }
    const std::u16string text = StartOptionsProblemText({OptionProblemKind::BadValue, u"--keep-up 0"});
    EXPECT_EQ(FirstLines(text, 2), u"选项的值不合格式：--keep-up 0\nNot a value of the option's form: --keep-up 0");
}

TEST(StartOptions, AValueThatCanNeverWorkIsAProblem)
{
    const struct {
        Arguments arguments;
        const char16_t* subject;
    } cases[] = {
        // No connection comes from 0.0.0.0, a group or the broadcast.
        {{u"--allow", u"0.0.0.0"}, u"--allow 0.0.0.0"},
        {{u"--allow", u"0.0.0.0/32"}, u"--allow 0.0.0.0/32"},
        {{u"--allow", u"0.1.2.0/24"}, u"--allow 0.1.2.0/24"},
        {{u"--allow", u"10.0.0.0/8,0.0.0.0"}, u"--allow 10.0.0.0/8,0.0.0.0"},
        {{u"--allow", u"224.0.0.1"}, u"--allow 224.0.0.1"},
        {{u"--allow", u"239.0.0.0/8"}, u"--allow 239.0.0.0/8"},
        {{u"--allow", u"255.255.255.255"}, u"--allow 255.255.255.255"},
        // No socket is bound to the broadcast or to a group.
        {{u"--listen", u"255.255.255.255"}, u"--listen 255.255.255.255"},
        {{u"--listen", u"224.0.0.1"}, u"--listen 224.0.0.1"},
        {{u"--listen=239.255.255.250"}, u"--listen 239.255.255.250"},
        {{u"--status", u"255.255.255.255:19731"}, u"--status 255.255.255.255:19731"},
        {{u"--status", u"224.0.0.251:19731"}, u"--status 224.0.0.251:19731"},
        // The trigger's own port, on an address the trigger listens on.
        {{u"--status", u"0.0.0.0:19730"}, u"--status 0.0.0.0:19730"},
        {{u"--status", u"127.0.0.1:19730"}, u"--status 127.0.0.1:19730"},
        {{u"--status", u"127.0.0.1:19730", u"--listen", u"127.0.0.1"}, u"--status 127.0.0.1:19730"},
        {{u"--listen", u"192.168.1.2", u"--status", u"192.168.1.2:19730"}, u"--status 192.168.1.2:19730"},
        {{u"--listen", u"192.168.1.2", u"--status", u"0.0.0.0:19730"}, u"--status 0.0.0.0:19730"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.arguments));
        EXPECT_EQ(ParseStartOptions(c.arguments).problem, (OptionProblem{OptionProblemKind::NeverWorks, c.subject}));
    }
    const std::u16string text = StartOptionsProblemText({OptionProblemKind::NeverWorks, u"--listen 224.0.0.1"});
    EXPECT_EQ(FirstLines(text, 2),
              u"选项的值永远不能生效：--listen 224.0.0.1\nA value that can never work: --listen 224.0.0.1");
}

TEST(StartOptions, ValuesNextToThoseThatCanNeverWorkAreTaken)
{
    const Arguments cases[] = {
        // /0 holds everyone; the blocks' neighbours are ordinary addresses.
        {u"--allow", u"0.0.0.0/0"},
        {u"--allow", u"1.0.0.0/8,223.255.255.255,240.0.0.1"},
        {u"--allow", u"192.0.0.0/2"},
        {u"--listen", u"0.0.0.0"},
        {u"--listen", u"223.255.255.255"},
        {u"--status", u"0.0.0.0:19731"},
        {u"--status", u"127.0.0.1:19731"},
        // Apart from the trigger's address, the same port is another socket.
        {u"--listen", u"127.0.0.1", u"--status", u"127.0.0.2:19730"},
        {u"--status", u"192.168.1.5:19730", u"--listen=192.168.1.2"},
    };
    for (const Arguments& arguments : cases) {
        SCOPED_TRACE(Printable(arguments));
        EXPECT_FALSE(ParseStartOptions(arguments).problem.has_value());
    }
}

TEST(StartOptions, ReadThePoolsOptions)
{
    const ParsedStartOptions none = ParseStartOptions(Arguments{u"--connect"});
    EXPECT_FALSE(none.options.redis || none.options.proxyPort || none.options.proxyLogin || none.options.redisKey ||
                 none.options.serverName || none.options.drainSeconds);

    const ParsedStartOptions all = ParseStartOptions(
        Arguments{u"--redis", u"redis://dialer:s3cret@10.0.0.5:6380/3", u"--proxy-port=3128", u"--proxy-login",
                  u"crawler:pw", u"--redis-key", u"pool:adsl", u"--server-name", u"机房-7", u"--drain", u"60"});
    ASSERT_FALSE(all.problem.has_value());
    EXPECT_EQ(all.options.redis, (RedisUrl{"dialer", "s3cret", "10.0.0.5", 6380, 3}));
    EXPECT_EQ(all.options.proxyPort, 3128);
    EXPECT_EQ(all.options.proxyLogin, "crawler:pw");
    EXPECT_EQ(all.options.redisKey, "pool:adsl");
    EXPECT_EQ(all.options.serverName, "\xE6\x9C\xBA\xE6\x88\xBF-7");
    EXPECT_EQ(all.options.drainSeconds, 60u);

    // --proxy-port alone serves /proxy.
    const ParsedStartOptions proxyOnly = ParseStartOptions(Arguments{u"--proxy-port", u"65535"});
    ASSERT_FALSE(proxyOnly.problem.has_value());
    EXPECT_EQ(proxyOnly.options.proxyPort, 65535);
    EXPECT_EQ(ParseStartOptions(Arguments{u"--redis=redis://h", u"--proxy-port=1", u"--drain=0"}).options.drainSeconds,
              0u);
}

TEST(StartOptions, ABadValueOfThePoolsOptionsIsAProblemAndHidesItsSecrets)
{
    const struct {
        Arguments arguments;
        OptionProblemKind kind;
        const char16_t* subject;
    } cases[] = {
        {{u"--redis", u"http://10.0.0.5"}, OptionProblemKind::BadValue, u"--redis http://10.0.0.5"},
        {{u"--redis", u"10.0.0.5:6379"}, OptionProblemKind::BadValue, u"--redis 10.0.0.5:6379"},
        {{u"--redis", u"redis://:s3cret@h:70000"}, OptionProblemKind::BadValue, u"--redis redis://***@h:70000"},
        {{u"--redis", u"redis://u:s3cret@h/2147483648"},
         OptionProblemKind::BadValue,
         u"--redis redis://***@h/2147483648"},
        {{u"--redis", u"redis://h:0"}, OptionProblemKind::BadValue, u"--redis redis://h:0"},
        {{u"--redis", u"redis://主机"}, OptionProblemKind::BadValue, u"--redis redis://主机"},
        {{u"--redis", u"rediss://:s3cret@h:6380"}, OptionProblemKind::TlsNotSupported, u"--redis rediss://***@h:6380"},
        {{u"--proxy-port", u"0"}, OptionProblemKind::BadValue, u"--proxy-port 0"},
        {{u"--proxy-port", u"65536"}, OptionProblemKind::BadValue, u"--proxy-port 65536"},
        {{u"--proxy-port", u"squid"}, OptionProblemKind::BadValue, u"--proxy-port squid"},
        {{u"--proxy-port="}, OptionProblemKind::BadValue, u"--proxy-port "},
        {{u"--drain", u"61"}, OptionProblemKind::BadValue, u"--drain 61"},
        {{u"--drain", u"five"}, OptionProblemKind::BadValue, u"--drain five"},
        {{u"--drain", u"-1"}, OptionProblemKind::BadValue, u"--drain -1"},
        {{u"--redis-key="}, OptionProblemKind::BadValue, u"--redis-key "},
        {{u"--redis-key", u"a\tb"}, OptionProblemKind::BadValue, u"--redis-key a\tb"},
        {{u"--server-name", u""}, OptionProblemKind::BadValue, u"--server-name "},
        {{u"--server-name", u"a\nb"}, OptionProblemKind::BadValue, u"--server-name a\nb"},
        {{u"--server-name", u"a\x7F"}, OptionProblemKind::BadValue, u"--server-name a\x7F"},
        {{u"--proxy-login", u"crawler"}, OptionProblemKind::BadValue, u"--proxy-login ***"},
        {{u"--proxy-login", u":pw"}, OptionProblemKind::BadValue, u"--proxy-login ***"},
        {{u"--redis", u"redis://h"}, OptionProblemKind::NeedsAnother, u"--redis --proxy-port"},
        {{u"--drain", u"5", u"--proxy-port", u"3128"}, OptionProblemKind::NeedsAnother, u"--drain --redis"},
        {{u"--proxy-login", u"u:p", u"--proxy-port", u"3128"},
         OptionProblemKind::NeedsAnother,
         u"--proxy-login --redis"},
        {{u"--redis-key", u"k"}, OptionProblemKind::NeedsAnother, u"--redis-key --redis"},
        {{u"--server-name", u"n"}, OptionProblemKind::NeedsAnother, u"--server-name --redis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.arguments));
        EXPECT_EQ(ParseStartOptions(c.arguments).problem, (OptionProblem{c.kind, c.subject}));
    }
    const std::u16string text =
        StartOptionsProblemText({OptionProblemKind::TlsNotSupported, u"--redis rediss://***@h:6380"});
    EXPECT_EQ(FirstLines(text, 2),
              u"不支持 TLS（rediss://），请用 redis://：--redis rediss://***@h:6380\n"
              u"TLS (rediss://) is not supported, use redis://: --redis rediss://***@h:6380");
}

TEST(StartOptions, TheHelpNamesEveryOption)
{
    const std::u16string help = StartOptionsHelpText();
    for (const char16_t* line :
         {u"\n--status 地址:端口 / ADDRESS:PORT — ", u"\n--listen 地址 / ADDRESS — ",
          u"\n--allow 地址[/位数][,…] / ADDRESS[/BITS][,...] — ", u"\n--keep-up 秒数 / SECONDS — ",
          u"\n--new-address 次数 / TRIES — ", u"\n--redis URL / redis://[[USER]:PASSWORD@]HOST[:PORT][/DB] — ",
          u"\n--proxy-port 端口 / PORT — ", u"\n--proxy-login 用户:密码 / USER:PASSWORD — ",
          u"\n--redis-key 键 / KEY — ", u"\n--server-name 名称 / NAME — ", u"\n--drain 秒数 / SECONDS — ",
          u"\n--connect — ", u"\n--help — "}) {
        EXPECT_NE(help.find(line), std::u16string::npos) << Utf16ToUtf8(line);
    }
}

}  // namespace

namespace {

// An options file with the given bytes, read from the path it is given by.
OptionsFileReader FileHolding(std::string bytes)
{
    return [bytes = std::move(bytes)](std::u16string_view given) {
        return OptionsFileContent{u"C:\\opts\\" + std::u16string(given), bytes};
    };
}

constexpr char kBom[] = "\xEF\xBB\xBF";

TEST(StartOptions, ReadTheOptionsFile)
{
    const struct {
        const char* what;
        std::string bytes;
        StartTexts texts;
        bool connect = false;
        std::optional<std::u16string> logFile = {};
    } cases[] = {
        {"empty", "", {}},
        {"LF, comments and blank lines",
         "# the line\n\n--entry PPPoE\n   \n\t# indented comment\n--connect\n--log C:\\logs\\dial log.txt\n",
         {{FormField::EntryName, "PPPoE"}},
         true,
         u"C:\\logs\\dial log.txt"},
        {"CRLF with a byte order mark, no end of line at the end",
         std::string(kBom) + "--user u1\r\n--password s3cret\r\n--connect",
         {{FormField::UserName, "u1"}, {FormField::Password, "s3cret"}},
         true},
        // The value is the rest of the line, whole: no quoting, no escapes.
        {"blanks, shell characters and quotes",
         "--password p&ss w%x\"q^|<>\n--entry \"My Line\"\n--user  two leading, one trailing \r\n",
         {{FormField::Password, "p&ss w%x\"q^|<>"},
          {FormField::EntryName, "\"My Line\""},
          {FormField::UserName, " two leading, one trailing "}}},
        {"a value that looks like an option or a comment",
         "--password --connect\n--user #1\n",
         {{FormField::Password, "--connect"}, {FormField::UserName, "#1"}}},
        {"the = form", "--entry=a b=c\n--user=\n", {{FormField::EntryName, "a b=c"}, {FormField::UserName, ""}}},
        {"an empty value", "--password \n", {{FormField::Password, ""}}},
        // 宽带连接 in UTF-8 reaches the field in code page 936.
        {"Chinese text", "--entry 宽带连接\n", {{FormField::EntryName, "\xbf\xed\xb4\xf8\xc1\xac\xbd\xd3"}}},
        {"blanks after an option without a value", "--connect  \t\n", {}, true},
        {"exactly 64 KiB",
         "--entry " + std::string(kLargestOptionsFile - 9, 'x') + "\n",
         {{FormField::EntryName, AnsiText(kLargestOptionsFile - 9, 'x')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedStartOptions parsed = ParseStartOptions(Arguments{u"@server.options"}, FileHolding(c.bytes));
        ASSERT_FALSE(parsed.problem.has_value()) << Utf16ToUtf8(StartOptionsProblemText(*parsed.problem));
        ExpectOptions(parsed.options, Options(c.texts, c.connect, c.logFile));
    }
    // The other options' values, from a file.
    const ParsedStartOptions all = ParseStartOptions(
        Arguments{u"@s"}, FileHolding("--keep-up 60\n--new-address 3\n--listen 192.168.1.2\n--allow 192.168.1.0/24\n"
                                      "--status 192.168.1.2:19731\n"));
    ASSERT_FALSE(all.problem.has_value());
    EXPECT_EQ(all.options.keepUpSeconds, 60u);
    EXPECT_EQ(all.options.newAddressTries, 3u);
    EXPECT_EQ(all.options.listen, AddressV4{0xC0A80102});
    EXPECT_EQ(all.options.allow, (std::vector<Ipv4Range>{{0xC0A80100, 24}}));
    EXPECT_EQ(all.options.status, (Ipv4Endpoint{0xC0A80102, 19731}));
}

TEST(StartOptions, TheCommandLineWinsOverTheOptionsFile)
{
    const OptionsFileReader file =
        FileHolding("--entry FromFile\n--password FromFile\n--keep-up 60\n--log C:\\a.log\n");
    const struct {
        Arguments arguments;
        StartTexts texts;
        std::optional<std::uint32_t> keepUp;
        std::optional<std::u16string> logFile;
    } cases[] = {
        {{u"@s"}, {{FormField::EntryName, "FromFile"}, {FormField::Password, "FromFile"}}, 60, u"C:\\a.log"},
        // Wherever the file is named among them.
        {{u"--password", u"Typed", u"@s", u"--keep-up=5"},
         {{FormField::EntryName, "FromFile"}, {FormField::Password, "Typed"}},
         5,
         u"C:\\a.log"},
        {{u"@s", u"--log", u"D:\\b.log", u"--entry", u"Typed"},
         {{FormField::Password, "FromFile"}, {FormField::EntryName, "Typed"}},
         60,
         u"D:\\b.log"},
        // A value that is "@..." is a value, not a file.
        {{u"--password", u"@home"}, {{FormField::Password, "@home"}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.arguments));
        const ParsedStartOptions parsed = ParseStartOptions(c.arguments, file);
        ASSERT_FALSE(parsed.problem.has_value()) << Utf16ToUtf8(StartOptionsProblemText(*parsed.problem));
        EXPECT_EQ(parsed.options.startTexts, c.texts);
        EXPECT_EQ(parsed.options.keepUpSeconds, c.keepUp);
        EXPECT_EQ(parsed.options.logFile, c.logFile);
    }
}

TEST(StartOptions, AFaultInTheOptionsFileNamesTheFileAndTheLine)
{
    using enum OptionProblemKind;
    const std::u16string path = u"C:\\opts\\server.options";
    const struct {
        const char* what;
        std::string bytes;
        OptionProblem problem;
    } cases[] = {
        {"unknown option", "# c\n--entry a\n--pasword Secret\n", {UnknownOption, u"--pasword", 0, path, 3}},
        {"unknown option with =", "--pasword=Secret x\n", {UnknownOption, u"--pasword", 0, path, 1}},
        {"no dashes", "\npassword Secret\n", {UnknownOption, u"password", 0, path, 2}},
        {"a line without a value", "--connect\r\n--password\r\n", {MissingValue, u"--password", 0, path, 2}},
        {"a value where none is taken", "--connect yes\n", {TakesNoValue, u"--connect yes", 0, path, 1}},
        {"twice in the file", "--user a\n--user b\n", {GivenTwice, u"--user", 0, path, 2}},
        {"a bad value", "--keep-up 60\n--new-address 11\n", {BadValue, u"--new-address 11", 0, path, 2}},
        // Blanks are part of a value: a number does not end in one.
        {"a number with a blank after it", "--keep-up 60 \n", {BadValue, u"--keep-up 60 ", 0, path, 1}},
        {"a character code page 936 lacks", "--user ab\xc3\x80\n", {NotInCodePage, u"--user", 0xC0, path, 1}},
        // 宽带 saved in code page 936, not UTF-8.
        {"code page 936 bytes", "--entry a\n--user \xbf\xed\xb4\xf8\n", {NotUtf8, u"", 0, path, 2}},
        {"an @ inside", "--entry a\n@other.options\n", {OptionsFileInOptionsFile, u"@other.options", 0, path, 2}},
        {"one byte more than 64 KiB",
         "--entry " + std::string(kLargestOptionsFile - 8, 'x') + "\n",
         {OptionsFileTooLarge, path}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseStartOptions(Arguments{u"server.options", u"@server.options"}, FileHolding(c.bytes)).problem,
                  c.problem);
    }
    const OptionsFileReader missing = [](std::u16string_view) {
        return OptionsFileContent{u"C:\\opts\\missing.options", {}, 2};
    };
    EXPECT_EQ(ParseStartOptions(Arguments{u"@missing.options"}, missing).problem,
              (OptionProblem{OptionsFileNotRead, u"C:\\opts\\missing.options"}));
    // The file's fault is found even when the command line gives the option.
    EXPECT_EQ(ParseStartOptions(Arguments{u"@s", u"--keep-up", u"5"}, FileHolding("--keep-up 0\n")).problem,
              (OptionProblem{BadValue, u"--keep-up 0", 0, u"C:\\opts\\s", 1}));
    // The command line's own faults name no file.
    EXPECT_EQ(ParseStartOptions(Arguments{u"@s", u"--keep-up", u"0"}, FileHolding("--keep-up 5\n")).problem,
              (OptionProblem{BadValue, u"--keep-up 0"}));
}

}  // namespace
