// End to end: each row of the guide's table of field texts and what the dialer
// receives, typed into the real program and dialed with Connect, through the
// real shell; a fixture rasdial.exe beside the program prints its arguments
// as the C runtime splits them. The Chinese page must give the same rows.
#include "app/form_layout.h"
#include "form/dial_form.h"
#include "tests/support/program_under_test.h"
#include "tests/support/wide_utf8.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bounds every wait on the program; far beyond what any step takes.
constexpr DWORD kReplyTimeoutMs = 120000;
// The table on each page of the guide: its file, its section and its names of the
// three fields.
struct Readme {
    const wchar_t* file;
    const wchar_t* section;
    const wchar_t* fieldNames[3];
};
constexpr Readme kEnglish{
    L"docs/options.md", L"## Quoting in the three fields", {L"entry name", L"user name", L"password"}};
constexpr Readme kChinese{L"docs/zh-CN/options.md", L"## 三个输入框中的引号", {L"名称", L"用户名", L"密码"}};
// What the two fields that a row leaves alone hold: words no shell changes.
constexpr const wchar_t* kPlainTexts[] = {L"Line", L"USER", L"PASSWORD"};
constexpr FormField kDialFields[] = {FormField::EntryName, FormField::UserName, FormField::Password};

struct Row {
    std::wstring line;
    FormField field;
    std::wstring typed;
    std::vector<std::wstring> received;
    // The shell ended the dialer's command inside this field's text, so no
    // later field reaches the dialer.
    bool endsCommand;
};

std::wstring FromUtf8(const std::string& bytes)
{
    if (bytes.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
    return wide;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The table's cells, split at the pipes that are not escaped, each with
// "\|" read as "|".
std::vector<std::wstring> Cells(const std::wstring& line)
{
    std::vector<std::wstring> cells;
    std::wstring cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == L'\\' && i + 1 < line.size() && line[i + 1] == L'|') {
            cell += L'|';
            ++i;
        } else if (line[i] == L'|') {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

std::vector<std::wstring> CodeSpans(const std::wstring& text)
{
    static const std::wregex span(L"`([^`]*)`");
    std::vector<std::wstring> spans;
    for (std::wsregex_iterator it(text.begin(), text.end(), span), end; it != end; ++it) spans.push_back((*it)[1]);
    return spans;
}

std::wstring Trimmed(const std::wstring& text)
{
    const std::size_t first = text.find_first_not_of(L' ');
    return first == std::wstring::npos ? std::wstring() : text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

std::optional<FormField> FieldNamed(const Readme& readme, const std::wstring& name)
{
    for (std::size_t i = 0; i < std::size(kDialFields); ++i) {
        if (name == readme.fieldNames[i]) return kDialFields[i];
    }
    return std::nullopt;
}

// The table's rows, below its header; a row that cannot be read fails.
std::vector<Row> ReadmeRows(const Readme& readme)
{
    std::wistringstream text(FromUtf8(ReadFile(fs::path(DIAL_WIN_SOURCE_DIR) / readme.file)));
    std::vector<Row> rows;
    bool inside = false;
    int tableLine = 0;
    for (std::wstring line; std::getline(text, line);) {
        if (line.rfind(L"#", 0) == 0) inside = line == readme.section;
        if (!inside || line.rfind(L"|", 0) != 0 || ++tableLine <= 2) continue;
        const std::vector<std::wstring> cells = Cells(line);
        if (cells.size() != 3) {
            ADD_FAILURE() << "a row without three cells: " << Utf8(line);
            continue;
        }
        const std::optional<FormField> field = FieldNamed(readme, Trimmed(cells[0]));
        const std::vector<std::wstring> typed = CodeSpans(cells[1]);
        if (!field || typed.size() != 1) {
            ADD_FAILURE() << "a row that is not <field> | `typed` | `received`...: " << Utf8(line);
            continue;
        }
        const std::size_t dash = cells[2].find(L" — ");
        rows.push_back({line, *field, typed[0], CodeSpans(cells[2].substr(0, dash)), dash != std::wstring::npos});
    }
    return rows;
}

// The arguments the fixture printed, one "[argument]" a line.
std::vector<std::wstring> PrintedArguments(const std::wstring& output)
{
    std::vector<std::wstring> arguments;
    std::wistringstream lines(output);
    for (std::wstring line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.size() >= 2 && line.front() == L'[' && line.back() == L']') {
            arguments.push_back(line.substr(1, line.size() - 2));
        }
    }
    return arguments;
}

std::string Listed(const std::vector<std::wstring>& arguments)
{
    std::string listed;
    for (const std::wstring& argument : arguments) listed.append("[").append(Utf8(argument)).append("] ");
    return listed;
}

TEST(ReadmeQuoting, EachRowReachesTheDialerAsReadmeSays)
{
    const std::vector<Row> rows = ReadmeRows(kEnglish);
    ASSERT_GE(rows.size(), 5u) << "the guide's section \"" << Utf8(kEnglish.section) << "\" lost its table";

    ProgramFolder folder(L"readme-quoting", fs::path(L"" DIAL_WIN_BINARY_DIR));
    folder.Write(L"rasdial.exe",
                 ReadFile(fs::path(L"" DIAL_WIN_BINARY_DIR) / L"tests" / L"dial" / L"print_arguments.exe"));
    RunningProgram program(folder);
    ASSERT_TRUE(program.Shown()) << "the program's window did not show";

    for (const Row& row : rows) {
        SCOPED_TRACE(Utf8(row.line));
        std::vector<std::wstring> expected;
        for (std::size_t i = 0; i < std::size(kDialFields); ++i) {
            const bool typedHere = kDialFields[i] == row.field;
            ASSERT_TRUE(program.SetText(kDialFields[i], typedHere ? row.typed : kPlainTexts[i], kReplyTimeoutMs));
            if (!typedHere) {
                expected.push_back(kPlainTexts[i]);
                continue;
            }
            expected.insert(expected.end(), row.received.begin(), row.received.end());
            if (row.endsCommand) break;
        }
        ASSERT_TRUE(program.Click(FormItem::ConnectButton, kReplyTimeoutMs)) << "Connect did not end";

        const std::wstring result = program.Text(FormField::ResultText, kReplyTimeoutMs).value_or(L"");
        EXPECT_EQ(Listed(PrintedArguments(result)), Listed(expected)) << "the dialer printed:\n" << Utf8(result);
    }
}

// The Chinese page gives the same rows: what was checked above holds there.
TEST(ReadmeQuoting, TheChineseTableGivesTheSameRows)
{
    const std::vector<Row> english = ReadmeRows(kEnglish);
    const std::vector<Row> chinese = ReadmeRows(kChinese);
    ASSERT_EQ(chinese.size(), english.size()) << "the two tables have different numbers of rows";
    for (std::size_t i = 0; i < english.size(); ++i) {
        SCOPED_TRACE(Utf8(english[i].line) + "\n" + Utf8(chinese[i].line));
        EXPECT_EQ(chinese[i].field, english[i].field);
        EXPECT_EQ(Utf8(chinese[i].typed), Utf8(english[i].typed));
        EXPECT_EQ(Listed(chinese[i].received), Listed(english[i].received));
        EXPECT_EQ(chinese[i].endsCommand, english[i].endsCommand);
    }
}

}  // namespace
